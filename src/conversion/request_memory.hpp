// What a conversion request holds in memory: its body, the upload decoded
// from it, and the reply text, which is encoded and sent a piece at a time.
// The shell's body budget charges each request what request_memory says
// (main hands the function over); the job reads its result in pieces of
// result_piece_bytes.
#pragma once

#include <cstddef>

namespace silk::conversion {

// A multiple of 3, so that only the last piece can end in padding; 512 KiB of
// text each. Smaller pieces cost more in sends than they save.
inline constexpr std::size_t result_piece_bytes = 3 << 17;

// The most a request with a body of `body_bytes` holds at once: the body and
// its decoded upload (3/4 of its size) while the upload is decoded, or the
// upload and one piece of reply text while it is answered.
std::size_t request_memory(std::size_t body_bytes);

}  // namespace silk::conversion
