// Whole reads and writes on file descriptors: EINTR and partial transfers are
// handled here once instead of at every call.
#pragma once

#include <cstddef>
#include <string_view>
#include <sys/types.h>

namespace silk::support {

// Writes all bytes; returns false on the first error (errno is kept).
bool write_all(int fd, std::string_view bytes);

// One read(2), retried on EINTR. Returns what read returns.
ssize_t read_some(int fd, void* buffer, std::size_t size);

}  // namespace silk::support
