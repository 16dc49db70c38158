// A client's file name made fit to name a download or an archive entry: no
// folders, no control or quoting characters, bounded, never empty, with the
// extension of what it now holds.
#pragma once

#include <set>
#include <string>
#include <string_view>

namespace silk::shell {

inline constexpr std::size_t safe_name_most_bytes = 100;  // before the extension

// The last path component of `client_name` without its extension, with every
// byte but letters and digits (UTF-8 letters included), '-', '_', '.' and ' '
// turned into '_', leading dots and spaces dropped, cut to
// safe_name_most_bytes on a character boundary; `fallback` when nothing is
// left. Then "." and `extension`.
std::string safe_file_name(std::string_view client_name, std::string_view extension,
                           std::string_view fallback = "audio");

// Names unique within one archive: a name taken before gets "-2", "-3"...
// before its extension.
class UniqueFileNames {
 public:
  std::string claim(const std::string& name);

 private:
  std::set<std::string> taken_;
};

}  // namespace silk::shell
