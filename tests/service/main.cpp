// The service suites start the real service on port 9098. Each test process
// gets a network namespace of its own, so tests never collide with each other
// or with a service already running on the machine.
#include "support/private_network.hpp"
#include "support/service_process.hpp"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

// Without a network of its own and with the port taken, no test here can
// start the service: each one is reported skipped, never passed.
class PortTaken final : public ::testing::Environment {
 public:
  void SetUp() override {
    GTEST_SKIP() << "port " << silk::testing::service_port
                 << " is taken and no private network could be made (not root?)";
  }
};

}  // namespace

int main(int argc, char** argv) {
  const bool isolated = silk::testing::enter_private_network();
  ::testing::InitGoogleTest(&argc, argv);
  if (!isolated && silk::testing::port_in_use(silk::testing::service_port)) {
    std::fprintf(stderr, "port %d is taken and no private network could be made: every test is skipped\n",
                 silk::testing::service_port);
    ::testing::AddGlobalTestEnvironment(new PortTaken);
  }
  return RUN_ALL_TESTS();
}
