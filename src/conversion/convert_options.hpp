// The choices of POST /v1/convert, read from its query: the output format
// and, each with its range, the rate, the bit rate, the SILK container, the
// longest audio taken and the file name of the answer. Any other parameter,
// or one outside its range, is refused with the text of a 400.
#pragma once

#include "conversion/input_audio.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>
#include <string_view>
#include <variant>

namespace silk::conversion {

enum class OutputFormat { mp3, wav, pcm, ogg, silk };

struct ConvertOptions {
  OutputFormat to = OutputFormat::mp3;
  std::optional<int> rate;
  std::optional<int> bitrate;  // bits per second
  SilkVariant silk = SilkVariant::tencent;
  std::optional<std::uint64_t> max_ms;
  std::string name = "audio";  // made safe, without extension
};

// The codec's PCM rate, and what the answer has without a `rate`.
inline constexpr int default_rate = 24000;

std::variant<ConvertOptions, std::string> convert_options(std::string_view raw_query);
// The query of POST /v1/probe, which takes no parameter: the text of a 400
// for any.
std::optional<std::string> probe_options(std::string_view raw_query);

// Every format, in the order the query's refusal names them.
std::vector<OutputFormat> output_formats();
std::string_view format_name(OutputFormat format);
std::string_view format_extension(OutputFormat format);
// The answer's Content-Type.
std::string format_content_type(OutputFormat format, int rate);

// A client's file name as the answer's: its last path part without its
// extension, with only letters, digits, "-", "_", "." and spaces kept of it
// (others become "_"), at most 100 bytes; "audio" when nothing is left.
std::string safe_file_name(std::string_view name);

}  // namespace silk::conversion
