// Mounts that only the calling thread and the processes it starts see, for
// working directories that are read-only or full even to root.
#pragma once

#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <sched.h>
#include <string>
#include <cstdint>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <vector>

namespace silk::testing {

// Mounts only the calling thread and the processes it starts from now on
// see: it enters a mount namespace of its own with private propagation, so
// nothing mounted here reaches the machine. Each mount made through it is
// undone (lazily) at the end.
class PrivateMounts {
 public:
  PrivateMounts() = default;
  PrivateMounts(const PrivateMounts&) = delete;
  PrivateMounts& operator=(const PrivateMounts&) = delete;
  ~PrivateMounts() {
    for (auto it = mounted_.rbegin(); it != mounted_.rend(); ++it) ::umount2(it->c_str(), MNT_DETACH);
  }

  // The reason when the process may not have mounts of its own (not root).
  std::optional<std::string> enter() {
    if (::unshare(CLONE_NEWNS) != 0) return fmt::format("unshare(CLONE_NEWNS): {}", std::strerror(errno));
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      return fmt::format("making / private: {}", std::strerror(errno));
    }
    return std::nullopt;
  }

  // A tmpfs of `size` ("64k") over `dir`.
  std::optional<std::string> small_tmpfs(const std::filesystem::path& dir, const std::string& size) {
    const std::string options = "size=" + size + ",mode=0755";
    if (::mount("tmpfs", dir.c_str(), "tmpfs", 0, options.c_str()) != 0) {
      return fmt::format("mounting a tmpfs: {}", std::strerror(errno));
    }
    mounted_.push_back(dir);
    return std::nullopt;
  }

  // Gives the tmpfs over `dir` room for `free_bytes` more than it holds now
  // (in whole pages, as tmpfs counts them).
  static std::optional<std::string> leave_room(const std::filesystem::path& dir, std::uint64_t free_bytes) {
    struct statvfs info {};
    if (::statvfs(dir.c_str(), &info) != 0) return fmt::format("statvfs: {}", std::strerror(errno));
    const std::uint64_t used = (info.f_blocks - info.f_bfree) * info.f_frsize;
    const std::string options = fmt::format("size={},mode=0755", used + free_bytes);
    if (::mount("tmpfs", dir.c_str(), "tmpfs", MS_REMOUNT, options.c_str()) != 0) {
      return fmt::format("resizing a tmpfs: {}", std::strerror(errno));
    }
    return std::nullopt;
  }

  // `dir` mounted over itself, so that it can be made read-only alone.
  std::optional<std::string> bind_to_itself(const std::filesystem::path& dir) {
    if (::mount(dir.c_str(), dir.c_str(), nullptr, MS_BIND, nullptr) != 0) {
      return fmt::format("bind mount: {}", std::strerror(errno));
    }
    mounted_.push_back(dir);
    return std::nullopt;
  }

  static bool set_read_only(const std::filesystem::path& dir, bool read_only) {
    const unsigned long flags = MS_REMOUNT | MS_BIND | (read_only ? MS_RDONLY : 0);
    return ::mount(nullptr, dir.c_str(), nullptr, flags, nullptr) == 0;
  }

 private:
  std::vector<std::filesystem::path> mounted_;
};

}  // namespace silk::testing
