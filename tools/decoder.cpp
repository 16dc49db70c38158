// decoder IN OUT [-Fs_API RATE]: a SILK v3 file (either container variant) to
// raw PCM s16le mono at RATE Hz (8000, 12000, 16000, 24000, 32000, 44100 or
// 48000; 24000 without the option), resampled by the codec itself.
// decoder -probe IN [OUT]: one line on standard output (and in OUT, when
// named), "variant=tencent|sdk duration_ms=N packets=N", N ms being what a decode
// would give, counted from the frames of a few packets without decoding the
// audio (every packet's, when they differ).
//
// A file that ends inside its last packet is decoded up to its last whole one.
// A file with a header but no whole packet is refused like an empty one: there
// is no audio to hand on, and an empty PCM file would only fail further down
// the line. A packet the codec rejects fails the whole file.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "codec_options.hpp"
#include "pcm_samples.hpp"
#include "silk_container.hpp"
#include "silk_decoding.hpp"
#include "silk_frame_count.hpp"
#include "tool_files.hpp"
#include "tool_report.hpp"

using namespace silk::tools;

namespace {

int print_probe(const std::string& in, const std::string& out, const SilkStream& stream) {
  std::uint64_t frames = 0;
  if (auto fault = count_silk_frames_quickly(stream, frames)) return report_fault("decoder", in, *fault);
  const std::string line = std::string("variant=") + (stream.variant == ContainerVariant::tencent ? "tencent" : "sdk") +
                           " duration_ms=" + std::to_string(frames * kFrameMs) +
                           " packets=" + std::to_string(stream.packets.size()) + "\n";
  if (std::fwrite(line.data(), 1, line.size(), stdout) != line.size() || std::fflush(stdout) != 0) return kExitFailure;
  if (out.empty()) return 0;
  OutputFile output(out);
  std::optional<Fault> fault = output.append(std::span(reinterpret_cast<const std::uint8_t*>(line.data()), line.size()));
  if (!fault) fault = output.commit();
  return fault ? report_fault("decoder", out, *fault) : 0;
}

}  // namespace

int main(int argc, char** argv) {
  constexpr std::string_view kTool = "decoder";
  const std::vector<std::string_view> words(argv + std::min(argc, 1), argv + argc);
  std::string why;
  const std::optional<DecoderCall> call = parse_decoder_call(words, why);
  if (!call) return report_usage("usage: decoder IN OUT [-Fs_API RATE] | decoder -probe IN (" + why + ")");
  const std::string& in = call->in;
  const std::string& out = call->out;

  std::vector<std::uint8_t> file;
  SilkStream stream;
  if (auto fault = read_whole_file(in, file)) return report_fault(kTool, in, *fault);
  if (auto fault = parse_silk_container(file, stream)) return report_fault(kTool, in, *fault);
  if (call->probe) return print_probe(in, out, stream);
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
