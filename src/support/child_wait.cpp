/*
 * Blocks in waitid, retrying when a signal interrupts it; WNOWAIT leaves the child to be reaped.
 */
#include "support/child_wait.hpp"

#include <cerrno>
#include <sys/wait.h>

namespace silk::support {

void wait_until_exited(pid_t child) {
  siginfo_t info{};
  while (::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
  }
}

}  // namespace silk::support
