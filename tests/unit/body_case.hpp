// A row of a table of request bodies: the body, a name for the trace, and
// what the unit under test must make of it.
#pragma once

#include <string>

namespace silk::unit_testing {

template <class Expected>
struct BodyCase {
  std::string name;
  std::string body;
  Expected expected;
};

}  // namespace silk::unit_testing
