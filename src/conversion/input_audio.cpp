#include "conversion/input_audio.hpp"

#include <array>
#include <charconv>
#include <strings.h>

namespace silk::conversion {
namespace {

struct Signature {
  std::size_t offset;
  std::string_view bytes;
  std::string_view format;
};

// What the served ffmpeg's demuxers start with (README.md lists them).
constexpr std::array signatures = {
    Signature{0, "ID3", "mp3"},       Signature{0, "RIFF", "wav"},     Signature{0, "riff", "w64"},
    Signature{0, "OggS", "ogg"},      Signature{0, "fLaC", "flac"},    Signature{4, "ftyp", "mp4"},
    Signature{0, "#!AMR", "amr"},     Signature{0, "FORM", "aiff"},    Signature{0, "caff", "caf"},
    Signature{0, "\x1a\x45\xdf\xa3", "matroska"},
};

std::string_view container_format(std::string_view bytes) {
  for (const Signature& signature : signatures) {
    if (bytes.substr(std::min(signature.offset, bytes.size())).starts_with(signature.bytes)) return signature.format;
  }
  // An MPEG audio frame (MP3, MP2) or an ADTS AAC frame: eleven sync bits.
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xff &&
      (static_cast<unsigned char>(bytes[1]) & 0xe0) == 0xe0) {
    return (static_cast<unsigned char>(bytes[1]) & 0x06) == 0 ? "aac" : "mp3";
  }
  return {};
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

bool same_word(std::string_view a, std::string_view b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

std::optional<int> whole_number(std::string_view text) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// "audio/L16;rate=16000;channels=1" or "audio/pcm;rate=...": the parameters.
std::variant<InputAudio, std::string> pcm_input(std::string_view parameters, bool big_endian) {
  std::optional<int> rate;
  int channels = 1;
  while (!parameters.empty()) {
    const std::size_t end = std::min(parameters.find(';'), parameters.size());
    const std::string_view parameter = trimmed(parameters.substr(0, end));
    parameters.remove_prefix(std::min(end + 1, parameters.size()));
    const std::size_t equals = parameter.find('=');
    if (equals == std::string_view::npos) continue;
    const std::string_view name = trimmed(parameter.substr(0, equals));
    const std::string_view value = trimmed(parameter.substr(equals + 1));
    if (same_word(name, "rate")) {
      rate = whole_number(value);
      if (!rate || *rate < 8000 || *rate > 48000) return std::string("the rate of raw PCM must be 8000 to 48000");
    } else if (same_word(name, "channels")) {
      const std::optional<int> count = whole_number(value);
      if (!count || *count < 1 || *count > 2) return std::string("the channels of raw PCM must be 1 or 2");
      channels = *count;
    }
  }
  if (!rate) return std::string("raw PCM needs its rate in the Content-Type: audio/L16;rate=R;channels=C");
  return InputAudio{PcmInput{*rate, channels, big_endian}};
}

}  // namespace

std::variant<InputAudio, std::string> input_audio(std::string_view first_bytes, std::string_view content_type) {
  const std::size_t semicolon = std::min(content_type.find(';'), content_type.size());
  const std::string_view media_type = trimmed(content_type.substr(0, semicolon));
  const std::string_view parameters = content_type.substr(std::min(semicolon + 1, content_type.size()));
  if (same_word(media_type, "audio/L16")) return pcm_input(parameters, true);
  if (same_word(media_type, "audio/pcm")) return pcm_input(parameters, false);
  if (first_bytes.starts_with("#!SILK_V3")) return InputAudio{SilkInput{SilkVariant::sdk}};
  if (first_bytes.starts_with("\x02#!SILK_V3")) return InputAudio{SilkInput{SilkVariant::tencent}};
  return InputAudio{ContainerInput{container_format(first_bytes)}};
}

}  // namespace silk::conversion
