// Content-Type parameters read as RFC 9110 writes them: names without case,
// values bare or quoted, whitespace around the semicolons.
#include "conversion/input_audio.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <map>

namespace silk::conversion {
namespace {

// One magic number: `bytes` must stand at `offset`. "ftyp" stands at 4 because an MP4 file opens
// with a four-byte box size.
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
    // substr throws when its start lies past the end, so the offset is held to the size: a body of
    // 3 bytes gives an empty view for offset 4, which matches nothing.
    if (bytes.substr(std::min(signature.offset, bytes.size())).starts_with(signature.bytes)) return signature.format;
  }
  // An MPEG audio frame (MP3, MP2) or an ADTS AAC frame: eleven sync bits.
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xff &&
      (static_cast<unsigned char>(bytes[1]) & 0xe0) == 0xe0) {
    // The two layer bits are zero in ADTS: 0xf1 & 0x06 is 0, so ff f1 is "aac", while ff fb leaves
    // 2 and is "mp3". MP2 (ff fd) leaves 4 and is named "mp3" too.
    return (static_cast<unsigned char>(bytes[1]) & 0x06) == 0 ? "aac" : "mp3";
  }
  return {};
}

std::string lower(std::string_view text) {
  std::string out(text);
  // The lambda takes unsigned char because tolower is undefined for the negative values that bytes
  // above 0x7f have where char is signed.
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

std::string_view trimmed(std::string_view text) {
  const auto space = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return text;
}

std::string_view unquoted(std::string_view value) {
  // The size test keeps a lone quote, which is both front and back, from being taken for a pair.
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') return value.substr(1, value.size() - 2);
  return value;
}

struct MediaType {
  std::string type;                           // lower case
  std::map<std::string, std::string> params;  // names in lower case
};

// Nothing when a parameter has no "=" or comes twice.
std::optional<MediaType> parse_media_type(std::string_view text) {
  MediaType media;
  std::size_t semicolon = text.find(';');
  media.type = lower(trimmed(text.substr(0, semicolon)));
  while (semicolon != std::string_view::npos) {
    text.remove_prefix(semicolon + 1);
    semicolon = text.find(';');
    const std::string_view param = trimmed(text.substr(0, semicolon));
    // Lets empty parameters pass, as in "audio/L16;;rate=16000;". The next semicolon has been
    // looked up already, so `continue` moves on.
    if (param.empty()) continue;
    const std::size_t equals = param.find('=');
    if (equals == std::string_view::npos) return std::nullopt;
    const std::string name = lower(trimmed(param.substr(0, equals)));
    // emplace leaves an existing name alone and reports false, so "rate=8000;Rate=16000" is
    // refused rather than one of the two chosen.
    if (!media.params.emplace(name, unquoted(trimmed(param.substr(equals + 1)))).second) return std::nullopt;
  }
  return media;
}

std::optional<int> number_between(const std::string& text, int lowest, int highest) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars must use the whole text, so "16000.0" and "16000Hz" give nothing.
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  if (value < lowest || value > highest) return std::nullopt;
  return value;
}

// "audio/L16;rate=16000;channels=1" or "audio/pcm;rate=...": the parameters.
std::variant<InputAudio, std::string> pcm_input(const MediaType& media, bool big_endian) {
  // parse_media_type has lowered the names, so this finds "Rate" too. Parameters other than rate
  // and channels are ignored.
  const auto rate = media.params.find("rate");
  if (rate == media.params.end()) {
    return std::string("raw PCM needs its rate in the Content-Type: audio/L16;rate=R;channels=C");
  }
  const std::optional<int> sample_rate = number_between(rate->second, raw_pcm_lowest_rate, raw_pcm_highest_rate);
  if (!sample_rate) return std::string("the rate of raw PCM must be 8000 to 48000");
  // Mono when no count is given; a count that is given but invalid is refused, not replaced by 1.
  int channels = 1;
  if (const auto count = media.params.find("channels"); count != media.params.end()) {
    const std::optional<int> read = number_between(count->second, 1, raw_pcm_most_channels);
    if (!read) return std::string("the channels of raw PCM must be 1 or 2");
    channels = *read;
  }
  return InputAudio{PcmInput{*sample_rate, channels, big_endian}};
}

}  // namespace

std::variant<InputAudio, std::string> input_audio(std::string_view first_bytes, std::string_view content_type) {
  const std::string media_type = lower(trimmed(content_type.substr(0, content_type.find(';'))));
  const bool big_endian = media_type == "audio/l16";
  if (big_endian || media_type == "audio/pcm") {
    // Parsed only once the type is known to be raw PCM, so broken parameters of any other type
    // refuse nothing.
    const std::optional<MediaType> media = parse_media_type(content_type);
    if (!media) return "the parameters of raw PCM are unreadable: " + std::string(content_type);
    return pcm_input(*media, big_endian);
  }
  if (first_bytes.starts_with("#!SILK_V3")) return InputAudio{SilkInput{SilkVariant::sdk}};
  // The same marker behind one byte 0x02. The hex escape ends at "#", which is no hex digit.
  if (first_bytes.starts_with("\x02#!SILK_V3")) return InputAudio{SilkInput{SilkVariant::tencent}};
  return InputAudio{ContainerInput{container_format(first_bytes)}};
}

// Raw samples have no header, so everything is spelled out: 16000 Hz mono audio/pcm gives -f s16le
// -c:a pcm_s16le -ar 16000 -ac 1.
std::vector<std::string> ffmpeg_input_options(const PcmInput& raw) {
  // The served ffmpeg demuxes raw PCM as s16le only; big-endian samples
  // are read through that demuxer by the big-endian decoder.
  return {"-f", "s16le", "-c:a", raw.big_endian ? "pcm_s16be" : "pcm_s16le", "-ar", std::to_string(raw.rate),
          "-ac", std::to_string(raw.channels)};
}

}  // namespace silk::conversion
