#include "support/unique_fd.hpp"

#include <unistd.h>

namespace silk::support {

void UniqueFd::reset(int fd) {
  // close(2) releases the descriptor even when it reports a failure, so it
  // is never retried.
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

}  // namespace silk::support
