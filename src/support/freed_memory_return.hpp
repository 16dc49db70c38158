// Hands memory that the process has freed back to the kernel, on a thread
// of its own, soon after it is asked to. glibc gives an arena's memory back
// only from its top, and only when a large chunk there is freed: what a burst
// of small allocations left (a connection's parsed header fields) stays
// resident for ever. malloc_trim releases the free pages inside the arenas,
// and the top of the main one, which keep_freed_memory_for_reuse makes the
// only one. It is run at most once per `pause`, and always once after the
// last request.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace silk::support {

class FreedMemoryReturn {
 public:
  explicit FreedMemoryReturn(std::chrono::milliseconds pause = std::chrono::seconds(1));
  FreedMemoryReturn(const FreedMemoryReturn&) = delete;
  FreedMemoryReturn& operator=(const FreedMemoryReturn&) = delete;
  ~FreedMemoryReturn();

  // Something sizeable may have been freed: trim soon. Never blocks.
  void soon();

 private:
  void run(std::stop_token stop);

  const std::chrono::milliseconds pause_;
  std::mutex mutex_;
  std::condition_variable_any asked_;
  bool pending_ = false;
  std::jthread thread_;
};

}  // namespace silk::support
