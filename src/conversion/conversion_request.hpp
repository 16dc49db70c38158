// The request record of both conversion routes and its JSON binding.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace silk::conversion {

struct ConversionRequest {
  std::string type;  // JSON member "type"
  std::string file;  // JSON member "file": the audio file as base64 text
};

// Binds one JSON text to `request`. The whole body is validated first; a
// top-level object binds its "type" and "file" members (names compared
// without regard to ASCII case, last string wins, null leaves the field as it
// is), a top-level null binds nothing. Returns false when the body does not
// bind; `request` is then unspecified.
bool bind_conversion_request(std::string_view body, ConversionRequest& request);

// Binds like bind_conversion_request, but a "file" string that needs no
// unescaping (base64 text never does) is not copied into request.file: the
// returned text views it in `body`, which must outlive its use. Otherwise the
// returned text views request.file. Nothing when the body does not bind.
std::optional<std::string_view> bind_conversion_request_viewing_file(std::string_view body,
                                                                     ConversionRequest& request);

}  // namespace silk::conversion
