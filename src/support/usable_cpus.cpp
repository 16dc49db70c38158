/*
 * Works out how many CPUs the process can keep busy: the smaller of its scheduling affinity and
 * its tightest cgroup CPU quota. The text of /proc/self/cgroup is split into lines, a line's form
 * picks the v2 or v1 reader, and quota_along applies that reader to the group and its ancestors.
 * Missing or malformed data becomes an empty optional, which smaller() treats as no limit, so
 * without readable quotas the affinity count stands alone.
 */
#include "support/usable_cpus.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <sched.h>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace silk::support {
namespace {

namespace fs = std::filesystem;

std::optional<std::string> first_line(const fs::path& path) {
  std::ifstream in(path);
  std::string line;
  if (!in || !std::getline(in, line)) return std::nullopt;
  return line;
}

// The number must fill the whole text: "max", an empty string or "100x" give nothing, though
// from_chars alone would take 100 from the last.
std::optional<long long> whole_number(std::string_view text) {
  long long value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// 200000 over 100000 gives 2.0 CPUs; a quota of -1 fails the sign test and counts as none.
std::optional<double> ratio(std::optional<long long> quota, std::optional<long long> period) {
  if (!quota || !period || *quota <= 0 || *period <= 0) return std::nullopt;
  return static_cast<double>(*quota) / static_cast<double>(*period);
}

// cgroup v2: "max 100000" (no quota) or "200000 100000".
std::optional<double> v2_quota(const fs::path& group) {
  const std::optional<std::string> line = first_line(group / "cpu.max");
  if (!line) return std::nullopt;
  const std::size_t space = line->find(' ');
  if (space == std::string::npos) return std::nullopt;
  return ratio(whole_number(std::string_view(*line).substr(0, space)),
               whole_number(std::string_view(*line).substr(space + 1)));
}

// cgroup v1: cpu.cfs_quota_us is -1 without a quota.
std::optional<double> v1_quota(const fs::path& group) {
  const std::optional<std::string> quota = first_line(group / "cpu.cfs_quota_us");
  const std::optional<std::string> period = first_line(group / "cpu.cfs_period_us");
  if (!quota || !period) return std::nullopt;
  return ratio(whole_number(*quota), whole_number(*period));
}

std::optional<double> smaller(std::optional<double> a, std::optional<double> b) {
  if (!a) return b;
  if (!b) return a;
  return std::min(*a, *b);
}

// The group at `path` under `mount` and each of its parents up to the mount.
// Inside a container the group's path may not exist under the mount (the
// mount is the group itself), so the mount is always looked at too.
template <class Quota>
std::optional<double> quota_along(const fs::path& mount, std::string path, Quota quota) {
  std::optional<double> least;
  while (!path.empty() && path != "/") {
    // The leading slash is dropped because joining an absolute path would discard the mount.
    // "/a/b" is read as a/b, then a, and the emptied path ends the loop.
    least = smaller(least, quota(mount / path.substr(1)));
    path.resize(path.rfind('/'));
  }
  return smaller(least, quota(mount));
}

bool names_cpu_controller(std::string_view controllers) {
  std::size_t start = 0;
  while (start <= controllers.size()) {
    // Without a further comma find returns npos, which min turns into the end of the text. Whole
    // names are compared, so "cpuset" or "cpuacct" does not match.
    const std::size_t end = std::min(controllers.find(',', start), controllers.size());
    if (controllers.substr(start, end - start) == "cpu") return true;
    start = end + 1;
  }
  return false;
}

unsigned affinity_cpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof(set), &set) == 0) return static_cast<unsigned>(CPU_COUNT(&set));
  return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace

std::optional<double> cgroup_cpu_quota(const fs::path& cgroup_root, std::string_view proc_self_cgroup) {
  std::optional<double> least;
  std::istringstream lines{std::string(proc_self_cgroup)};
  for (std::string line; std::getline(lines, line);) {
    // "hierarchy-ID:controllers:path"
    const std::size_t first = line.find(':');
    const std::size_t second = first == std::string::npos ? first : line.find(':', first + 1);
    if (second == std::string::npos) continue;
    const std::string_view controllers = std::string_view(line).substr(first + 1, second - first - 1);
    const std::string path = line.substr(second + 1);
    if (line.compare(0, first, "0") == 0 && controllers.empty()) {
      least = smaller(least, quota_along(cgroup_root, path, v2_quota));
    } else if (names_cpu_controller(controllers)) {
      // The controller may be mounted under either name; a directory that does not exist yields no
      // quota and changes nothing.
      for (const char* mount : {"cpu,cpuacct", "cpu"}) {
        least = smaller(least, quota_along(cgroup_root / mount, path, v1_quota));
      }
    }
  }
  return least;
}

unsigned cpus_within(unsigned affinity, std::optional<double> quota) {
  affinity = std::max(1u, affinity);
  if (!quota) return affinity;
  // Part of a CPU counts as a whole one: 1.5 gives 2 and 0.2 gives 1. Taking off 1e-9 keeps a
  // quotient a hair above 2 from becoming 3.
  const auto by_quota = static_cast<unsigned>(std::max(1.0, std::ceil(*quota - 1e-9)));
  return std::min(affinity, by_quota);
}

unsigned usable_cpus() {
  std::ifstream in("/proc/self/cgroup");
  std::stringstream text;
  text << in.rdbuf();
  return cpus_within(affinity_cpus(), cgroup_cpu_quota("/sys/fs/cgroup", text.str()));
}

}  // namespace silk::support
