// Whole reads and writes on file descriptors: EINTR and partial transfers are
// handled here once instead of at every call.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace silk::support {

// Writes all bytes. False on the first failure, with errno kept; a write
// that accepts no bytes at all fails with errno 0.
bool write_all(int fd, std::string_view bytes);

// One read(2), retried on EINTR. Returns what read returns.
ssize_t read_some(int fd, void* buffer, std::size_t size);

// Reads until `size` bytes are in `buffer` or the stream ends. Returns how
// many bytes were read (fewer than `size` only at the end), or -1 when a read
// fails.
ssize_t read_fully(int fd, char* buffer, std::size_t size);

// Appends everything up to the end of the stream to `bytes`. False when a
// read fails; what came before the failure is kept.
bool read_to_end(int fd, std::string& bytes);

}  // namespace silk::support
