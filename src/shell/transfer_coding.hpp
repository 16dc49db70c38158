// Whether a request's Transfer-Encoding leaves its body a knowable end. The
// only coding taken is chunked, alone: the same verdict whether the codings
// come on one line or on several, so that a proxy in front, which frames by
// the same rule or refuses, never sees a different request boundary.
#pragma once

#include <string_view>
#include <vector>

namespace silk::shell {

enum class TransferCoding {
  none,        // no Transfer-Encoding: Content-Length (or nothing) frames the body
  chunked,     // exactly one coding, chunked
  unknown,     // a coding the service does not decode (501)
  unframable,  // chunked twice, not last, or an empty list: no knowable end (400)
};

// The verdict for the values of every Transfer-Encoding line, in order.
TransferCoding transfer_coding(const std::vector<std::string_view>& lines);

}  // namespace silk::shell
