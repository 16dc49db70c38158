// How many CPUs this process may keep busy: the CPUs its affinity mask allows,
// capped by its control group's CPU quota (cgroup v2 `cpu.max`, or v1
// `cpu.cfs_quota_us` over `cpu.cfs_period_us`), rounded up, at least 1. A pod
// limited to 2 CPUs on a 64-core node gets 2.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace silk::support {

unsigned usable_cpus();

// The CPU quota of the control groups named in `proc_self_cgroup` (the text of
// /proc/self/cgroup), read under `cgroup_root` (normally /sys/fs/cgroup):
// the smallest quota of the process's group and its parents, in CPUs, or
// nothing when none is set.
std::optional<double> cgroup_cpu_quota(const std::filesystem::path& cgroup_root,
                                       std::string_view proc_self_cgroup);

// The CPUs of a quota, rounded up, at least 1; `affinity` when it is smaller.
unsigned cpus_within(unsigned affinity, std::optional<double> quota);

}  // namespace silk::support
