/*
 * Turns a raw query into checked conversion options, or into the sentence that refuses it.
 * convert_options passes each parameter through take, which checks what can be judged alone, and
 * only then runs the checks that depend on the chosen output format. format_rows stands behind
 * both the parser and the format accessors, so a format's name, extension and bit rate range are
 * kept in one place. In the checks, an optional holding text means refused and an empty one means
 * go on.
 */
#include "conversion/convert_options.hpp"

#include "shell/request_target.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>

namespace silk::conversion {
namespace {

struct FormatRow {
  OutputFormat format;
  std::string_view name;
  std::string_view extension;
  std::string_view content_type;
  // The bit rates the format's encoder takes (bits per second); none: no
  // bit rate.
  std::optional<std::pair<int, int>> bitrates;
};

constexpr std::array format_rows = {
    FormatRow{OutputFormat::mp3, "mp3", "mp3", "audio/mpeg", std::pair{8000, 320000}},
    FormatRow{OutputFormat::wav, "wav", "wav", "audio/wav", std::nullopt},
    FormatRow{OutputFormat::pcm, "pcm", "pcm", "audio/pcm", std::nullopt},
    FormatRow{OutputFormat::ogg, "ogg", "ogg", "audio/ogg; codecs=opus", std::pair{6000, 510000}},
    FormatRow{OutputFormat::silk, "silk", "silk", "audio/silk", std::pair{5000, 100000}},
};

// Indexes by the enumerator's value, so format_rows must keep the order of OutputFormat: silk has
// the value 4 and is the fifth row. A format added in different places would get another format's
// row.
const FormatRow& row(OutputFormat format) { return format_rows[static_cast<std::size_t>(format)]; }

// The rates a SILK encoder codes at; any other output takes 8000 to 48000.
constexpr std::array silk_rates = {8000, 12000, 16000, 24000};
// The rates the Opus encoder takes.
constexpr std::array opus_rates = {8000, 12000, 16000, 24000, 48000};
constexpr std::uint64_t longest_max_ms = 24ull * 60 * 60 * 1000;

// Reads the text only if from_chars uses all of it: "24000" is taken, while "24000Hz", "+5", an
// empty text and a number too large for the type give nothing. For int a minus sign is read, so
// negative values are left to the range checks.
template <class Number>
std::optional<Number> whole_number(std::string_view text) {
  Number value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// An absent rate passes for every format. 11025 passes for mp3 but is refused for silk and ogg,
// which take only listed rates.
std::optional<std::string> check_rate(const ConvertOptions& options) {
  if (!options.rate) return std::nullopt;
  if (options.to == OutputFormat::silk) {
    if (std::find(silk_rates.begin(), silk_rates.end(), *options.rate) == silk_rates.end()) {
      return "rate for silk must be 8000, 12000, 16000 or 24000";
    }
  } else if (options.to == OutputFormat::ogg) {
    if (std::find(opus_rates.begin(), opus_rates.end(), *options.rate) == opus_rates.end()) {
      return "rate for ogg (Opus) must be 8000, 12000, 16000, 24000 or 48000";
    }
  } else if (*options.rate < 8000 || *options.rate > 48000) {
    return fmt::format("rate for {} must be 8000 to 48000", format_name(options.to));
  }
  return std::nullopt;
}

std::optional<std::string> check_bitrate(const ConvertOptions& options) {
  if (!options.bitrate) return std::nullopt;
  // Both ends are included: mp3 takes 320000 but not 320001. wav and pcm have no range and so
  // refuse any bit rate.
  const auto& range = row(options.to).bitrates;
  if (!range) return fmt::format("bitrate is not an option of {}", format_name(options.to));
  if (*options.bitrate < range->first || *options.bitrate > range->second) {
    return fmt::format("bitrate for {} must be {} to {} bits per second", format_name(options.to), range->first,
                       range->second);
  }
  return std::nullopt;
}

// One parameter into `options`; the refusal's text otherwise.
std::optional<std::string> take(const shell::QueryParameter& parameter, ConvertOptions& options, bool& has_to,
                                bool& has_silk) {
  // Each parameter is checked as it comes and overwrites what was there, so of two valid values
  // the last one counts.
  const std::string& value = parameter.value;
  if (parameter.name == "to") {
    const auto found = std::find_if(format_rows.begin(), format_rows.end(),
                                    [&](const FormatRow& format) { return format.name == value; });
    if (found == format_rows.end()) return "to must be one of mp3, wav, pcm, ogg, silk";
    options.to = found->format;
    has_to = true;
  } else if (parameter.name == "rate") {
    options.rate = whole_number<int>(value);
    if (!options.rate) return "rate must be a whole number of samples per second";
  } else if (parameter.name == "bitrate") {
    options.bitrate = whole_number<int>(value);
    if (!options.bitrate) return "bitrate must be a whole number of bits per second";
  } else if (parameter.name == "silk") {
    if (value != "tencent" && value != "sdk") return "silk must be tencent or sdk";
    options.silk = value == "tencent" ? SilkVariant::tencent : SilkVariant::sdk;
    // Kept apart from the value, since options.silk has a default and cannot show whether the
    // query named it.
    has_silk = true;
  } else if (parameter.name == "max_ms") {
    options.max_ms = whole_number<std::uint64_t>(value);
    // The test for an unread value must come first, as the two after it dereference the optional.
    // whole_number accepts 0, so it is refused here.
    if (!options.max_ms || *options.max_ms == 0 || *options.max_ms > longest_max_ms) {
      return fmt::format("max_ms must be a whole number of milliseconds from 1 to {}", longest_max_ms);
    }
  } else if (parameter.name == "name") {
    options.name = safe_file_name(value);
  } else {
    // The name is the client's own text: it is cut to 64 bytes, and {:?} quotes it and escapes
    // control characters, so the message stays short and on one line.
    return fmt::format("unknown parameter {:?}", parameter.name.substr(0, 64));
  }
  return std::nullopt;
}

}  // namespace

std::vector<OutputFormat> output_formats() {
  std::vector<OutputFormat> formats;
  for (const FormatRow& format : format_rows) formats.push_back(format.format);
  return formats;
}

std::string_view format_name(OutputFormat format) { return row(format).name; }
std::string_view format_extension(OutputFormat format) { return row(format).extension; }

std::string format_content_type(OutputFormat format, int rate) {
  // Raw PCM has no header to carry its rate, so the type does: 16000 gives
  // "audio/pcm;rate=16000;channels=1". The other formats ignore `rate`.
  if (format == OutputFormat::pcm) return fmt::format("audio/pcm;rate={};channels=1", rate);
  return std::string(row(format).content_type);
}

std::variant<ConvertOptions, std::string> convert_options(std::string_view raw_query) {
  const std::optional<std::vector<shell::QueryParameter>> parameters = shell::parse_query(raw_query);
  if (!parameters) return std::string("the query has a bad percent escape");
  ConvertOptions options;
  bool has_to = false;
  bool has_silk = false;
  for (const shell::QueryParameter& parameter : *parameters) {
    if (std::optional<std::string> refusal = take(parameter, options, has_to, has_silk)) return std::move(*refusal);
  }
  if (!has_to) return std::string("to is required: one of mp3, wav, pcm, ogg, silk");
  // This check and the next two wait for the end of the loop because parameters come in any order:
  // in silk=sdk&to=silk the format is not yet known when silk is read.
  if (has_silk && options.to != OutputFormat::silk) return std::string("silk is an option of to=silk only");
  if (std::optional<std::string> refusal = check_rate(options)) return std::move(*refusal);
  if (std::optional<std::string> refusal = check_bitrate(options)) return std::move(*refusal);
  return options;
}

std::optional<std::string> probe_options(std::string_view raw_query) {
  const std::optional<std::vector<shell::QueryParameter>> parameters = shell::parse_query(raw_query);
  if (!parameters) return std::string("the query has a bad percent escape");
  if (!parameters->empty()) return fmt::format("unknown parameter {:?}", parameters->front().name.substr(0, 64));
  return std::nullopt;
}

// For example, "C:\music\my.song?.mp3" loses its path, then ".mp3", and its "?" becomes "_", which
// leaves "my.song_". A multi-byte character becomes one "_" for each of its bytes.
std::string safe_file_name(std::string_view name) {
  const std::size_t slash = name.find_last_of("/\\");
  if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
  const std::size_t dot = name.rfind('.');
  // A dot in first place starts no extension: ".mp3" is kept whole here and becomes "mp3" below.
  if (dot != std::string_view::npos && dot > 0) name = name.substr(0, dot);
  std::string safe;
  for (const char c : name.substr(0, 100)) {
    const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                      c == '_' || c == '.' || c == ' ';
    safe.push_back(kept ? c : '_');
  }
  // No hidden file, no name of dots or spaces alone.
  const std::size_t start = safe.find_first_not_of(". ");
  // Trimming comes after the cut to 100 bytes, since the cut itself may leave a space or a dot at
  // the end.
  safe = start == std::string::npos ? std::string() : safe.substr(start);
  while (!safe.empty() && (safe.back() == ' ' || safe.back() == '.')) safe.pop_back();
  return safe.empty() ? std::string("audio") : safe;
}

}  // namespace silk::conversion
