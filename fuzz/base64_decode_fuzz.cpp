// The fast decoder agrees with the char-by-char reference on every input:
// the same bytes, or the same fault offset. Valid output re-encodes to a
// text that decodes to the same bytes.
#include "conversion/base64.hpp"
#include "support/base64_reference.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <variant>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace silk::conversion;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string decoded;
  const std::optional<DecodeFault> fault = decode_base64(text, decoded);
  const testing_reference::DecodeResult expected = testing_reference::reference_decode(text);
  if (fault) {
    const auto* want = std::get_if<DecodeFault>(&expected);
    if (want == nullptr || !(*want == *fault)) std::abort();
    return 0;
  }
  const auto* want = std::get_if<std::string>(&expected);
  if (want == nullptr || *want != decoded) std::abort();
  std::string again;
  if (decode_base64(encode_base64(decoded), again) || again != decoded) std::abort();
  return 0;
}
