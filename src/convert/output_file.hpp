// Putting a whole output in place: a rename from its temporary name, which
// readers see as all or nothing. Unless told to replace, it never replaces
// a file that appeared meanwhile (another run, the user).
#pragma once

#include <filesystem>

namespace silk::convert {

enum class PlaceResult { placed, exists, failed };  // failed: errno says why

PlaceResult move_into_place(const std::filesystem::path& partial, const std::filesystem::path& output, bool replace);

}  // namespace silk::convert
