// The request record of both conversion routes and its JSON binding.
#pragma once

#include <string>
#include <string_view>

namespace silk::conversion {

struct Con {
  std::string Type;  // JSON member "type"
  std::string File;  // JSON member "file": the audio file as base64 text
};

// Binds one JSON text to `con`. The whole body is validated first; a top-level
// object binds its "type" and "file" members (names compared without regard
// to ASCII case, last string wins, null leaves the field as it is), a
// top-level null binds nothing. Returns false when the body does not bind;
// `con` is then unspecified.
bool bind_con(std::string_view body, Con& con);

}  // namespace silk::conversion
