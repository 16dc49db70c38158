/*
 * Reads the system's clocks through std::chrono and localtime_r, behind one shared Clock object
 * that has no fields.
 */
#include "support/clock.hpp"

#include <chrono>

namespace silk::support {
namespace {

template <typename Source>
std::int64_t nanoseconds_of() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Source::now().time_since_epoch())
      .count();
}

class SystemClock final : public Clock {
 public:
  std::int64_t wall_nanoseconds() const override { return nanoseconds_of<std::chrono::system_clock>(); }
  std::int64_t monotonic_nanoseconds() const override {
    return nanoseconds_of<std::chrono::steady_clock>();
  }
  std::tm local_time() const override {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // Fills this call's own tm, where localtime would share one between threads.
    localtime_r(&now, &local);
    return local;
  }
};

}  // namespace

const Clock& system_clock() {
  // Built on the first call, once even if threads race.
  static const SystemClock clock;
  return clock;
}

}  // namespace silk::support
