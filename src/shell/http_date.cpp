/*
 * Turns wall-clock seconds into the HTTP date text, keeping the latest second's text in statics
 * that all threads share under one mutex.
 */
#include "shell/http_date.hpp"

#include <array>
#include <mutex>

namespace silk::shell {

std::string http_date(std::time_t when) {
  std::tm utc{};
  gmtime_r(&when, &utc);
  std::array<char, 64> text{};
  const std::size_t n = std::strftime(text.data(), text.size(), "%a, %d %b %Y %H:%M:%S GMT", &utc);
  return std::string(text.data(), n);
}

std::string http_date_now(const support::Clock& clock) {
  static std::mutex mutex;
  static std::time_t cached_second = -1;
  static std::string cached_text;
  const auto now = static_cast<std::time_t>(clock.wall_nanoseconds() / 1'000'000'000);
  std::lock_guard lock(mutex);
  if (now != cached_second) {
    cached_text = http_date(now);
    cached_second = now;
  }
  // The copy is made while the lock is held, as another thread may replace the text right
  // afterwards.
  return cached_text;
}

}  // namespace silk::shell
