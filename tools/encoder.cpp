// encoder IN OUT [-tencent]: raw PCM s16le mono 24000 Hz to a SILK v3 file of 20 ms packets.
//
// Without -tencent the file ends with the count -1; with it, the file starts
// with the byte 0x02 and has no end marker. An empty input is refused: it means
// an empty upload got this far, not a clip of zero length.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "pcm_samples.hpp"
#include "silk_container.hpp"
#include "silk_encoding.hpp"
#include "tool_files.hpp"
#include "tool_report.hpp"

using namespace silk::tools;

int main(int argc, char** argv) {
  constexpr std::string_view kTool = "encoder";
  const bool tencent = argc == 4 && std::string_view(argv[3]) == "-tencent";
  if (argc != 3 && !tencent) return report_usage("usage: encoder IN OUT [-tencent]");
  const std::string in = argv[1];
  const std::string out = argv[2];

  std::vector<std::uint8_t> file;
  std::vector<std::int16_t> pcm;
  std::vector<std::vector<std::uint8_t>> packets;
  if (auto fault = read_whole_file(in, file)) return report_fault(kTool, in, *fault);
  if (auto fault = parse_pcm_s16le(file, pcm)) return report_fault(kTool, in, *fault);
  if (auto fault = encode_silk_packets(pcm, packets)) return report_fault(kTool, in, *fault);
  const auto variant = tencent ? ContainerVariant::tencent : ContainerVariant::sdk;
  if (auto fault = replace_file(out, serialize_silk_container(variant, packets))) return report_fault(kTool, out, *fault);
  return 0;
}
