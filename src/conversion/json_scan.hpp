// Bulk scans of JSON string content: find where a run of bytes that need no
// attention ends. Request bodies carry megabytes of base64 inside one JSON
// string, so these loops see nearly every byte of a large request.
#pragma once

namespace silk::conversion {

// First '"', '\\' or control byte (below 0x20) in [p, end), or `end`.
const char* find_string_stop(const char* p, const char* end);

// Like find_string_stop, and stops at non-ASCII bytes too: a string whose
// content this scans through to its closing quote is used byte for byte.
const char* find_plain_string_stop(const char* p, const char* end);

// First '\\' or non-ASCII byte in [p, end), or `end`.
const char* find_escape_or_non_ascii(const char* p, const char* end);

}  // namespace silk::conversion
