// The request record of both conversion routes and its JSON binding.
#pragma once

#include <optional>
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

// Binds like bind_con, but a "file" string that needs no unescaping (base64
// text never does) is not copied into con.File: the returned text views it in
// `body`, which must outlive its use. Otherwise the returned text views
// con.File. Nothing when the body does not bind.
std::optional<std::string_view> bind_con_viewing_file(std::string_view body, Con& con);

}  // namespace silk::conversion
