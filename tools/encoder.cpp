// encoder IN OUT [-tencent] [-Fs_API RATE] [-Fs_maxInternal RATE] [-rate BITS]
//         [-packetlength MS] [-complexity N]:
// raw PCM s16le mono to a SILK v3 file, the options named and bounded as the
// SILK SDK's encoder program names them:
//   -Fs_API          the input's rate: 8000, 12000, 16000, 24000 (default), 32000, 44100, 48000
//   -Fs_maxInternal  the highest rate the codec codes at: 8000, 12000, 16000, 24000 (default)
//   -rate            the target bit rate in bit/s, 5000 to 100000 (default 23000)
//   -packetlength    milliseconds a packet holds: 20 (default), 40, 60, 80, 100
//   -complexity      0 to 2 (default 2)
//
// Without -tencent the file ends with the count -1; with it, the file starts
// with the byte 0x02 and has no end marker. An empty input is refused: it means
// an empty upload got this far, not a clip of zero length.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "codec_options.hpp"
#include "pcm_samples.hpp"
#include "silk_container.hpp"
#include "silk_encoding.hpp"
#include "tool_files.hpp"
#include "tool_report.hpp"

using namespace silk::tools;

int main(int argc, char** argv) {
  constexpr std::string_view kTool = "encoder";
  const std::vector<std::string_view> words(argv + std::min(argc, 1), argv + argc);
  std::string why;
  const std::optional<EncoderCall> call = parse_encoder_call(words, why);
  if (!call) {
    return report_usage(
        "usage: encoder IN OUT [-tencent] [-Fs_API RATE] [-Fs_maxInternal RATE] [-rate BITS] "
        "[-packetlength MS] [-complexity N] (" + why + ")");
  }
  const std::string& in = call->in;
  const std::string& out = call->out;

  std::vector<std::uint8_t> file;
  std::vector<std::int16_t> pcm;
  std::vector<std::vector<std::uint8_t>> packets;
  if (auto fault = read_whole_file(in, file)) return report_fault(kTool, in, *fault);
  if (auto fault = parse_pcm_s16le(file, pcm)) return report_fault(kTool, in, *fault);
  if (auto fault = encode_silk_packets(pcm, packets, call->settings)) return report_fault(kTool, in, *fault);
  if (auto fault = replace_file(out, serialize_silk_container(call->variant, packets))) return report_fault(kTool, out, *fault);
  return 0;
}
