// The one line a codec tool writes to standard error when it gives up, and its exit status.
#pragma once

#include <string_view>

#include "fault.hpp"

namespace silk::tools {

inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

// Writes "TOOL: PATH: REASON" and returns kExitFailure.
int report_fault(std::string_view tool, std::string_view path, const Fault& fault);

// Writes `usage_line` and returns kExitUsage.
int report_usage(std::string_view usage_line);

}  // namespace silk::tools
