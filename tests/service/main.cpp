// The service suites start the real service on port 9098. Each test process
// gets a network namespace of its own, so tests never collide with each other
// or with a service already running on the machine.
#include "testkit/private_network.hpp"
#include "testkit/service_process.hpp"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

// Stands in for the requested tests when none of them can start the
// service: it is reported skipped, so a run never passes with nothing run.
class ServiceCannotStart final : public ::testing::Test {
 public:
  void TestBody() override {
    GTEST_SKIP() << "port " << silk::testing::service_port
                 << " is taken and no private network could be made (not root?)";
  }
};

}  // namespace

int main(int argc, char** argv) {
  const bool isolated = silk::testing::enter_private_network();
  ::testing::InitGoogleTest(&argc, argv);
  if (!isolated && !GTEST_FLAG_GET(list_tests) && silk::testing::port_in_use(silk::testing::service_port)) {
    std::fprintf(stderr, "port %d is taken and no private network could be made: every test is skipped\n",
                 silk::testing::service_port);
    ::testing::RegisterTest("ServiceSuite", "ServiceCannotStart", nullptr, nullptr, __FILE__, __LINE__,
                            []() -> ::testing::Test* { return new ServiceCannotStart; });
    GTEST_FLAG_SET(filter, "ServiceSuite.ServiceCannotStart");
  }
  return RUN_ALL_TESTS();
}
