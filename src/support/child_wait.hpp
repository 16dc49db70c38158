// Waiting for a child process without reaping it.
#pragma once

#include <sys/types.h>

namespace silk::support {

// Blocks until `child` has exited, leaving it a zombie: its pid stays taken
// until whoever owns the child reaps it, so nobody can signal a stranger.
void wait_until_exited(pid_t child);

}  // namespace silk::support
