// JSON string content: checking it and turning it into UTF-8 text.
#pragma once

#include <string>

namespace silk::conversion {

// Moves `p` from just past an opening quote to just past the closing one;
// false when the string is malformed (a control byte, a bad escape, no end).
bool skip_string(const char*& p, const char* end);

// Appends the unescaped text of the already validated string content
// [p, end), each byte outside well-formed UTF-8 turned into U+FFFD.
void decode_string_content(const char* p, const char* end, std::string& out);

}  // namespace silk::conversion
