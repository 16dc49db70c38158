// The fast decoder agrees with the char-by-char reference on every input:
// the same bytes, or the same fault offset. Valid output re-encodes to a
// text that decodes to the same bytes. The portable loops and the AVX2 loops
// are held to the same: both decode and encode every input alike.
#include "conversion/base64.hpp"
#include "testkit/base64_reference.hpp"
#include "support/vector_paths.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <variant>

namespace {

using namespace silk::conversion;

void check_decoding(std::string_view text) {
  std::string decoded;
  const std::optional<DecodeFault> fault = decode_base64(text, decoded);
  const testing_reference::DecodeResult expected = testing_reference::reference_decode(text);
  if (fault) {
    const auto* want = std::get_if<DecodeFault>(&expected);
    if (want == nullptr || !(*want == *fault)) std::abort();
    return;
  }
  const auto* want = std::get_if<std::string>(&expected);
  if (want == nullptr || *want != decoded) std::abort();
  std::string again;
  if (decode_base64(encode_base64(decoded), again) || again != decoded) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (const bool vectors : {true, false}) {
    silk::support::enable_vector_paths(vectors);
    check_decoding(text);
  }
  silk::support::enable_vector_paths(false);
  const std::string portable = encode_base64(text);
  silk::support::enable_vector_paths(true);
  if (encode_base64(text) != portable) std::abort();
  return 0;
}
