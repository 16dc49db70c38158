// The ports the service listens on by default: its clients' and the admin
// listener's (probes and metrics), on 127.0.0.1 unless told otherwise.
#pragma once

namespace silk::testing {

inline constexpr int service_port = 9098;
inline constexpr int admin_port = 9099;

}  // namespace silk::testing
