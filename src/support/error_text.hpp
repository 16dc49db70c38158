// The text of a system error number as the service prints it.
#pragma once

#include <string>

namespace silk::support {

// strerror(3) in lower case: "address already in use", "no such file or directory".
std::string lower_case_error_text(int error);

}  // namespace silk::support
