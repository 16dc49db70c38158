// Any ffmpeg output: a found value lies within one line of the text, right
// after its prefix and right before its suffix.
#include "conversion/output_probe.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

void check(std::string_view text, std::optional<std::string_view> value, std::string_view prefix,
           std::string_view suffix) {
  if (!value) {
    if (text.find(prefix) != std::string_view::npos && text.find(suffix) != std::string_view::npos &&
        text.find('\n') == std::string_view::npos && text.find(prefix) + prefix.size() <= text.rfind(suffix)) {
      std::abort();  // a one-line text holding both in order must match
    }
    return;
  }
  const char* begin = value->data();
  if (begin < text.data() + prefix.size() || begin + value->size() + suffix.size() > text.data() + text.size()) {
    std::abort();
  }
  if (std::string_view(begin - prefix.size(), prefix.size()) != prefix) std::abort();
  if (std::string_view(begin + value->size(), suffix.size()) != suffix) std::abort();
  if (value->find('\n') != std::string_view::npos) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const silk::conversion::ProbeValues values = silk::conversion::probe_output(text);
  check(text, values.sample_rate, "pcm_s16le, ", " Hz");
  check(text, values.bit_rate, "s16, ", " kb");
  return 0;
}
