// The listener with its descriptors used up: each failed accept is
// reported, the pause before the next try starts at 5 ms and doubles up to
// 1 s, and the waiting connection is taken once a descriptor is free. The
// accept failures are real (a lowered descriptor limit); only the pauses
// are recorded instead of slept.
#include "shell/listener.hpp"
#include "testkit/ports.hpp"
#include "testkit/private_network.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace silk::shell {
namespace {

using std::chrono::milliseconds;
using namespace std::chrono_literals;

// Inside a network of the test's own.
constexpr int port = silk::testing::service_port;

int connect_to_listener() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// The descriptor limit of the process, lowered so that no new descriptor
// can be made, until `give_back` (or the end of its scope).
class DescriptorsUsedUp {
 public:
  DescriptorsUsedUp() {
    ::getrlimit(RLIMIT_NOFILE, &own_);
    const int lowest_free = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ::close(lowest_free);
    rlimit lowered = own_;
    lowered.rlim_cur = static_cast<rlim_t>(lowest_free);
    lowered_ = ::setrlimit(RLIMIT_NOFILE, &lowered) == 0;
  }
  ~DescriptorsUsedUp() { give_back(); }
  DescriptorsUsedUp(const DescriptorsUsedUp&) = delete;
  DescriptorsUsedUp& operator=(const DescriptorsUsedUp&) = delete;

  bool lowered() const { return lowered_; }
  void give_back() { ::setrlimit(RLIMIT_NOFILE, &own_); }

 private:
  rlimit own_{};
  bool lowered_ = false;
};

// A listener on the port whose pauses are recorded; the descriptors come
// back at the pause that follows the last failure a test asks for.
class ListenerWithDescriptorsUsedUp : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!silk::testing::enter_private_network()) GTEST_SKIP() << "no network of the test's own (not root)";
    ASSERT_EQ(listener_.open(port), std::nullopt);
  }

  struct AcceptRun {
    std::vector<milliseconds> pauses;
    std::vector<std::string> reports;
    std::string fatal;
    bool accepted = false;
  };

  // One accept while a client waits and no descriptor is free until
  // `failures` tries have failed.
  AcceptRun accept_after(std::size_t failures) {
    AcceptRun run;
    const int client = connect_to_listener();
    EXPECT_GE(client, 0);
    pauses_.clear();
    failures_ = failures;
    {
      DescriptorsUsedUp used_up;
      EXPECT_TRUE(used_up.lowered());
      used_up_ = &used_up;
      const std::optional<AcceptedConnection> connection =
          listener_.accept([&run](const std::string& line) { run.reports.push_back(line); }, run.fatal);
      used_up_ = nullptr;
      run.accepted = connection.has_value();
    }
    run.pauses = pauses_;
    if (client >= 0) ::close(client);
    return run;
  }

 private:
  void record(milliseconds pause) {
    pauses_.push_back(pause);
    if (pauses_.size() >= failures_ && used_up_ != nullptr) used_up_->give_back();
  }

  std::vector<milliseconds> pauses_;
  std::size_t failures_ = 0;
  DescriptorsUsedUp* used_up_ = nullptr;
  Listener listener_{[this](milliseconds pause) { record(pause); }};
};

std::string report_line(milliseconds pause) {
  return fmt::format("http: Accept error: accept tcp [::]:{}: too many open files; retrying in {}ms", port,
                     pause.count());
}

TEST_F(ListenerWithDescriptorsUsedUp, PausesStartAtFiveMillisecondsAndDoubleUpToOneSecond) {
  const std::vector<milliseconds> doubling = {5ms, 10ms, 20ms, 40ms, 80ms, 160ms, 320ms, 640ms, 1000ms, 1000ms, 1000ms};
  const AcceptRun run = accept_after(doubling.size());

  EXPECT_TRUE(run.accepted);
  EXPECT_EQ(run.fatal, "");
  EXPECT_EQ(run.pauses, doubling);
  ASSERT_EQ(run.reports.size(), doubling.size());
  for (std::size_t i = 0; i < doubling.size(); ++i) EXPECT_EQ(run.reports[i], report_line(doubling[i]));
}

TEST_F(ListenerWithDescriptorsUsedUp, EachRunOfFailuresStartsAgainAtFiveMilliseconds) {
  const AcceptRun first = accept_after(4);
  EXPECT_TRUE(first.accepted);
  EXPECT_EQ(first.pauses, (std::vector<milliseconds>{5ms, 10ms, 20ms, 40ms}));

  const AcceptRun second = accept_after(2);
  EXPECT_TRUE(second.accepted);
  EXPECT_EQ(second.pauses, (std::vector<milliseconds>{5ms, 10ms}));
}

}  // namespace
}  // namespace silk::shell
