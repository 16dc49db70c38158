// decoder IN OUT [-Fs_API RATE]: a SILK v3 file (either container variant) to
// raw PCM s16le mono at RATE Hz (8000, 12000, 16000, 24000, 32000, 44100 or
// 48000; 24000 without the option), resampled by the codec itself.
//
// A file that ends inside its last packet is decoded up to its last whole one.
// A file with a header but no whole packet is refused like an empty one: there
// is no audio to hand on, and an empty PCM file would only fail further down
// the line. A packet the codec rejects fails the whole file.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "codec_options.hpp"
#include "pcm_samples.hpp"
#include "silk_container.hpp"
#include "silk_decoding.hpp"
#include "tool_files.hpp"
#include "tool_report.hpp"

using namespace silk::tools;

int main(int argc, char** argv) {
  constexpr std::string_view kTool = "decoder";
  const std::vector<std::string_view> words(argv + std::min(argc, 1), argv + argc);
  std::string why;
  const std::optional<DecoderCall> call = parse_decoder_call(words, why);
  if (!call) return report_usage("usage: decoder IN OUT [-Fs_API RATE] (" + why + ")");
  const std::string& in = call->in;
  const std::string& out = call->out;

  std::vector<std::uint8_t> file;
  SilkStream stream;
  if (auto fault = read_whole_file(in, file)) return report_fault(kTool, in, *fault);
  if (auto fault = parse_silk_container(file, stream)) return report_fault(kTool, in, *fault);
  // The audio goes out as it is decoded: an hour of it never sits in memory.
  OutputFile output(out);
  std::optional<Fault> write_fault;
  const auto write = [&](std::span<const std::int16_t> samples) {
    write_fault = output.append(serialize_pcm_s16le(samples));
    return !write_fault;
  };
  if (auto fault = decode_silk_stream(stream, write, call->settings)) return report_fault(kTool, in, *fault);
  if (!write_fault) write_fault = output.commit();
  if (write_fault) return report_fault(kTool, out, *write_fault);
  return 0;
}
