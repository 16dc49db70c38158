// Line-wise literal search standing in for the regular expression
// prefix(.*)suffix, where "." is any byte except a line feed.
#include "conversion/output_probe.hpp"

namespace silk::conversion {

std::optional<std::string_view> find_capture(std::string_view text, std::string_view prefix,
                                             std::string_view suffix) {
  const bool prefix_spans_lines = prefix.find('\n') != std::string_view::npos;
  std::size_t from = 0;
  while (from <= text.size()) {
    const std::size_t start = text.find(prefix, from);
    if (start == std::string_view::npos) return std::nullopt;
    const std::size_t group_begin = start + prefix.size();
    std::size_t line_end = text.find('\n', group_begin);
    if (line_end == std::string_view::npos) line_end = text.size();
    // The group is greedy: it runs to the last suffix the line still allows.
    // Only this line is searched, so that text with many prefixes and no
    // suffix costs one pass rather than one pass per line.
    const std::string_view rest_of_line = text.substr(group_begin, line_end - group_begin + suffix.size());
    const std::size_t group_size = rest_of_line.rfind(suffix);
    if (group_size != std::string_view::npos) return text.substr(group_begin, group_size);
    // A later prefix on this line would see even less of it, so unless the
    // prefix itself crosses lines the search resumes on the next line.
    from = prefix_spans_lines ? start + 1 : line_end + 1;
  }
  return std::nullopt;
}

ProbeValues probe_output(std::string_view ffmpeg_output) {
  return ProbeValues{
      .sample_rate = find_capture(ffmpeg_output, "pcm_s16le, ", " Hz"),
      .bit_rate = find_capture(ffmpeg_output, "s16, ", " kb"),
  };
}

}  // namespace silk::conversion
