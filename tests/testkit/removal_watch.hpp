// Records, in order, the names of files removed from one directory (inotify),
// so that tests can see the order in which a process cleans up.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace silk::testing {

class RemovalWatch {
 public:
  explicit RemovalWatch(const std::filesystem::path& directory);
  RemovalWatch(const RemovalWatch&) = delete;
  RemovalWatch& operator=(const RemovalWatch&) = delete;
  ~RemovalWatch();

  // Names removed since the last call, oldest first. Removals that returned
  // before this call are always included.
  std::vector<std::string> take();

 private:
  int fd_ = -1;
};

}  // namespace silk::testing
