/*
 * Figures from raw PCM, the decoder's line or ffmpeg's report all end in probe_json, which writes
 * them as one line of JSON. A figure nobody could read travels as an empty optional and is printed
 * as null. probe_without_tools answers for PCM alone; its empty result tells the caller that a
 * tool's output is needed.
 */
#include "conversion/probe_answer.hpp"

#include "conversion/convert_options.hpp"
#include "conversion/problem.hpp"
#include "conversion/silk_probe.hpp"

#include <fmt/format.h>

#include <cstdio>
#include <regex>

namespace silk::conversion {
namespace {

// The object stays open until the return so that the variant can be appended; without one the key
// is left out, not written as null.
std::string probe_json(std::string_view format, std::optional<std::uint64_t> duration_ms, std::optional<int> rate,
                       std::optional<int> channels, std::optional<SilkVariant> variant = std::nullopt) {
  const auto number = [](const auto& value) { return value ? fmt::format("{}", *value) : std::string("null"); };
  std::string json = fmt::format(R"({{"format":{},"duration_ms":{},"sample_rate":{},"channels":{})",
                                 json_quoted(format), number(duration_ms), number(rate), number(channels));
  if (variant) json += fmt::format(R"(,"variant":"{}")", variant_name(*variant));
  return json + "}\n";
}

std::optional<int> channel_count(const std::string& layout) {
  if (layout == "mono") return 1;
  if (layout == "stereo") return 2;
  int count = 0;
  if (std::sscanf(layout.c_str(), "%d channels", &count) == 1) return count;
  if (layout.starts_with("5.1")) return 6;
  return std::nullopt;
}

}  // namespace

std::optional<std::string> probe_without_tools(const InputAudio& input, const UploadFile& upload) {
  if (const auto* pcm = std::get_if<PcmInput>(&input)) {
    const std::uint64_t frame_bytes = 2ull * static_cast<std::uint64_t>(pcm->channels);
    // Dividing by the frame size first drops a trailing partial frame: 96,002 bytes of stereo at
    // 24,000 Hz hold 24,000 frames, so 1000 ms. Channels and rate are divisors and must not be
    // zero.
    const std::uint64_t ms = upload.size() / frame_bytes * 1000 / static_cast<std::uint64_t>(pcm->rate);
    return probe_json("pcm", ms, pcm->rate, pcm->channels);
  }
  return std::nullopt;
}

std::string probe_json_from_decoder(std::string_view output) {
  const std::optional<SilkProbe> probe = read_decoder_probe(output);
  // An unreadable line still reports the default rate and one channel; only the duration becomes
  // null.
  if (!probe) return probe_json("silk", std::nullopt, default_rate, 1);
  return probe_json("silk", probe->duration_ms, default_rate, 1, probe->variant);
}

std::string probe_json_from_ffmpeg(std::string_view output) {
  const std::string text(output);
  std::smatch match;
  std::string format;
  if (std::regex_search(text, match, std::regex(R"(Input #0, ([^,]+)(,[^ ]*)?, from)"))) format = match[1];
  if (format == "mov") format = "mp4";
  std::optional<std::uint64_t> duration_ms;
  if (std::regex_search(text, match, std::regex(R"(Duration: (\d+):(\d\d):(\d\d)\.(\d\d))"))) {
    // "00:01:02.50" is 62 seconds, so 62,000 ms plus 50 hundredths at 10 ms each: 62,500.
    duration_ms = ((std::stoull(match[1]) * 60 + std::stoull(match[2])) * 60 + std::stoull(match[3])) * 1000 +
                  std::stoull(match[4]) * 10;
  }
  std::optional<int> rate;
  std::optional<int> channels;
  if (std::regex_search(text, match, std::regex(R"(Audio: [^\n]*?, (\d+) Hz, ([^,\n]+))"))) {
    rate = std::stoi(match[1]);
    channels = channel_count(match[2]);
  }
  return probe_json(format, duration_ms, rate, channels);
}

}  // namespace silk::conversion
