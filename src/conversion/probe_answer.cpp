#include "conversion/probe_answer.hpp"

#include "conversion/convert_options.hpp"
#include "conversion/problem.hpp"
#include "conversion/silk_probe.hpp"

#include <fmt/format.h>

#include <cstdio>
#include <memory>
#include <regex>
#include <span>
#include <vector>

namespace silk::conversion {
namespace {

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

// The SILK walk over the file, a piece at a time; nothing when it cannot be
// read or is not SILK after all.
std::optional<SilkProbe> walk_silk_file(const std::string& path) {
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
  if (!file) return std::nullopt;
  SilkContainerWalk walk;
  std::vector<std::uint8_t> piece(64 * 1024);
  for (std::size_t n; (n = std::fread(piece.data(), 1, piece.size(), file.get())) > 0;) {
    walk.feed(std::span(piece.data(), n));
  }
  const SilkProbeResult result = walk.finish();
  if (const auto* probe = std::get_if<SilkProbe>(&result)) return *probe;
  return std::nullopt;
}

}  // namespace

std::optional<std::string> probe_without_tools(const InputAudio& input, const UploadFile& upload) {
  if (const auto* silk = std::get_if<SilkInput>(&input)) {
    const std::optional<SilkProbe> probe = walk_silk_file(upload.path());
    return probe_json("silk", probe ? std::optional(probe->duration_ms) : std::nullopt, default_rate, 1,
                      silk->variant);
  }
  if (const auto* pcm = std::get_if<PcmInput>(&input)) {
    const std::uint64_t frame_bytes = 2ull * static_cast<std::uint64_t>(pcm->channels);
    const std::uint64_t ms = upload.size() / frame_bytes * 1000 / static_cast<std::uint64_t>(pcm->rate);
    return probe_json("pcm", ms, pcm->rate, pcm->channels);
  }
  return std::nullopt;
}

std::string probe_json_from_ffmpeg(std::string_view output) {
  const std::string text(output);
  std::smatch match;
  std::string format;
  if (std::regex_search(text, match, std::regex(R"(Input #0, ([^,]+)(,[^ ]*)?, from)"))) format = match[1];
  if (format == "mov") format = "mp4";
  std::optional<std::uint64_t> duration_ms;
  if (std::regex_search(text, match, std::regex(R"(Duration: (\d+):(\d\d):(\d\d)\.(\d\d))"))) {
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
