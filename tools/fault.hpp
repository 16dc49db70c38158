// Why a step of the codec tools failed, worded to follow the file name on standard error.
#pragma once

#include <string>

namespace silk::tools {

struct Fault {
  std::string reason;  // one line, e.g. "not a SILK file"
};

}  // namespace silk::tools
