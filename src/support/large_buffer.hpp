// Room for large byte strings (request bodies, uploads) backed by huge pages
// where the kernel offers them. Touching fresh memory page by page costs more
// than reading the bytes themselves on virtual machines; 2 MiB pages cut the
// number of page faults by 512.
#pragma once

#include <cstddef>
#include <string>

namespace silk::support {

// Like text.reserve(capacity), and asks for huge pages when the new room is
// large. Call before writing into the room, since only untouched pages benefit.
void reserve_large(std::string& text, std::size_t capacity);

// Makes the room of `text` from byte `from` to byte `to` ready for writing,
// in huge pages where offered, with one call: for room reserved untouched
// and filled a piece at a time, so that only what is filled is resident.
void fault_in_large(std::string& text, std::size_t from, std::size_t to);

}  // namespace silk::support
