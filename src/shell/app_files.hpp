// The files of the page served at /v1/app, as they are in src/shell/app/,
// built into the binary (cmake/embed_files.cmake writes the definition).
#pragma once

#include <span>
#include <string_view>

namespace silk::shell {

struct AppFile {
  std::string_view name;   // "index.html", "app.js", ...
  std::string_view bytes;
};

std::span<const AppFile> app_files();

}  // namespace silk::shell
