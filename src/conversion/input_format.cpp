// Content-Type parameters read as RFC 9110 writes them: names without case,
// values bare or quoted, whitespace around the semicolons.
#include "conversion/input_format.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <map>
#include <optional>

namespace silk::conversion {
namespace {

constexpr std::string_view kRawPcmType = "audio/l16";

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

// Returns a view into the caller's text, so the result must not outlive it. Text of blanks alone
// becomes empty.
std::string_view trimmed(std::string_view text) {
  const auto space = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return text;
}

std::string_view unquoted(std::string_view value) {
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
    // Each round drops the text up to and including the last semicolon found, so `semicolon` is
    // then looked up in the shortened text. "audio/L16;rate=16000" takes one round, after which
    // none is left.
    text.remove_prefix(semicolon + 1);
    semicolon = text.find(';');
    const std::string_view param = trimmed(text.substr(0, semicolon));
    if (param.empty()) continue;
    const std::size_t equals = param.find('=');
    if (equals == std::string_view::npos) return std::nullopt;
    const std::string name = lower(trimmed(param.substr(0, equals)));
    // Blanks go before quotes, since unquoted needs the quotes at both ends: rate= "16000" is
    // stored as 16000.
    if (!media.params.emplace(name, unquoted(trimmed(param.substr(equals + 1)))).second) return std::nullopt;
  }
  return media;
}

std::optional<int> number_between(const std::string& text, int lowest, int highest) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // `error` covers numbers too large for int, and `end` catches trailing text such as "16000Hz".
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  if (value < lowest || value > highest) return std::nullopt;
  return value;
}

std::variant<InputFormat, InputFormatFault> raw_pcm_input(const MediaType& media) {
  RawPcmLayout layout;
  const auto rate = media.params.find("rate");
  if (rate == media.params.end()) return InputFormatFault{"audio/L16 needs its rate: audio/L16;rate=16000"};
  const std::optional<int> sample_rate = number_between(rate->second, raw_pcm_lowest_rate, raw_pcm_highest_rate);
  if (!sample_rate) {
    return InputFormatFault{"audio/L16 rate=" + rate->second + ": a whole number of Hz from " +
                            std::to_string(raw_pcm_lowest_rate) + " to " + std::to_string(raw_pcm_highest_rate)};
  }
  layout.sample_rate = *sample_rate;
  // Optional, unlike the rate: without it the layout keeps the channel count it was made with. A
  // count that is present but unreadable or out of range is a fault.
  if (const auto channels = media.params.find("channels"); channels != media.params.end()) {
    const std::optional<int> count = number_between(channels->second, 1, raw_pcm_most_channels);
    if (!count) {
      return InputFormatFault{"audio/L16 channels=" + channels->second + ": from 1 to " +
                              std::to_string(raw_pcm_most_channels)};
    }
    layout.channels = *count;
  }
  return InputFormat{RawPcmInput{layout}};
}

}  // namespace

std::variant<InputFormat, InputFormatFault> sniff_input(std::span<const std::uint8_t> head,
                                                        std::string_view content_type) {
  // A declared audio/L16 settles the matter before the bytes are looked at; a readable header of
  // another type leaves it to the bytes.
  if (const std::optional<MediaType> media = parse_media_type(content_type)) {
    if (media->type == kRawPcmType) return raw_pcm_input(*media);
  } else if (lower(trimmed(content_type.substr(0, content_type.find(';')))) == kRawPcmType) {
    // The parameters could not be parsed, so the type was read again by itself. Only audio/L16
    // needs them: "audio/ogg;x" fails to parse too, but goes on to the bytes.
    return InputFormatFault{"audio/L16 parameters unreadable: " + std::string(content_type)};
  }
  if (looks_like_silk(head)) {
    // head[0] is read only after looks_like_silk has said yes, so that function must say no to an
    // empty head.
    return InputFormat{SilkInput{head[0] == 0x02 ? SilkVariant::tencent : SilkVariant::sdk}};
  }
  return InputFormat{OtherInput{}};
}

// The sample format is fixed because audio/L16, the one raw type taken here, is 16-bit big-endian;
// only the rate and the channel count vary.
std::vector<std::string> ffmpeg_input_options(const RawPcmLayout& layout) {
  return {"-f", "s16be", "-ar", std::to_string(layout.sample_rate), "-ac", std::to_string(layout.channels)};
}

}  // namespace silk::conversion
