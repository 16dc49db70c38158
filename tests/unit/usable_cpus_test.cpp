// The CPUs the service may use: its affinity, capped by the CPU quota of its
// control group (v2 and v1 layouts, built in a scratch directory).
#include "support/usable_cpus.hpp"

#include "scratch_dir.hpp"
#include "testkit/temp_dir.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

namespace silk::support {
namespace {

namespace fs = std::filesystem;
using unit_testing::ScratchDir;

// Parent directories come first because some cases put files in nested groups; create_directories
// accepts ones that already exist, so two files can share a group.
void put(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  testing::write_file(path, text);
}

TEST(CgroupCpuQuota, ReadsTheSmallestQuotaOfTheGroupAndItsParents) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;
    std::string proc_self_cgroup;
    // Empty when no limit applies, which is distinct from a quota of zero.
    std::optional<double> quota;
  };
  const std::vector<Case> cases = {
      {"v2, pod limited to 2 CPUs", {{"cpu.max", "200000 100000\n"}}, "0::/\n", 2.0},
      {"v2, no quota", {{"cpu.max", "max 100000\n"}}, "0::/\n", std::nullopt},
      {"v2, a parent's quota is smaller",
       {{"kubepods/cpu.max", "150000 100000\n"}, {"kubepods/pod1/cpu.max", "400000 100000\n"}},
       "0::/kubepods/pod1\n",
       1.5},
      {"v2, no cpu.max anywhere", {}, "0::/user.slice\n", std::nullopt},
      {"v1, quota of 3.5 CPUs",
       {{"cpu,cpuacct/cpu.cfs_quota_us", "350000\n"}, {"cpu,cpuacct/cpu.cfs_period_us", "100000\n"}},
       "4:memory:/x\n3:cpu,cpuacct:/\n",
       3.5},
      {"v1, no quota",
       {{"cpu/cpu.cfs_quota_us", "-1\n"}, {"cpu/cpu.cfs_period_us", "100000\n"}},
       "2:cpuacct:/\n1:cpu:/\n",
       std::nullopt},
      {"garbage", {{"cpu.max", "lots\n"}}, "0::/\nnonsense\n", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Built inside the loop so that each case starts from its own root and sees only the files it
    // lists.
    ScratchDir root;
    for (const auto& [path, text] : c.files) put(root.path() / path, text);
    // Exact comparison of doubles works here because 1.5, 2.0 and 3.5 have exact binary forms; a
    // new case such as 0.1 may need a tolerance.
    EXPECT_EQ(cgroup_cpu_quota(root.path(), c.proc_self_cgroup), c.quota);
  }
}

TEST(CpusWithin, RoundsTheQuotaUpAndNeverExceedsTheAffinity) {
  EXPECT_EQ(cpus_within(64, 2.0), 2u);
  EXPECT_EQ(cpus_within(64, 1.5), 2u);
  // A fraction of a CPU still yields one: 0.2 rounds up to 1, as 1.5 above rounds up to 2.
  EXPECT_EQ(cpus_within(64, 0.2), 1u);
  EXPECT_EQ(cpus_within(2, 8.0), 2u);
  EXPECT_EQ(cpus_within(4, std::nullopt), 4u);
  // An affinity count of zero is raised to one, even without a quota.
  EXPECT_EQ(cpus_within(0, std::nullopt), 1u);
}

TEST(UsableCpus, IsAtLeastOneAndAtMostTheMachinesCpus) {
  EXPECT_GE(usable_cpus(), 1u);
  // hardware_concurrency may return 0 when the count is unknown, so the bound is kept at one or
  // more to agree with the check above.
  EXPECT_LE(usable_cpus(), std::max(1u, std::thread::hardware_concurrency()));
}

}  // namespace
}  // namespace silk::support
