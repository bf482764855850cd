// The cgroup CPU quota as the processor count reads it: v2 and v1 layouts, a
// container's view of its own subtree, limits on a parent, and no limit.
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/tests/test_folder.h"
#include "core/thread/usable_processors.h"

namespace zerel {
namespace {

// The two mount lines every case picks from, as a host with both hierarchies shows them.
constexpr const char* kV2Mount = "30 23 0:26 / /sys/fs/cgroup rw,nosuid shared:4 - cgroup2 cgroup2 rw\n";
// The fourth field is the root inside the hierarchy and the fifth the mount point. The controllers
// stand in the options after the dash, which is how the cpu hierarchy is told from the memory one.
constexpr const char* kV1Mount =
    "31 22 0:28 / /sys/fs/cgroup tmpfs rw - tmpfs tmpfs rw,mode=755\n"
    "32 31 0:29 / /sys/fs/cgroup/cpu,cpuacct rw,relatime - cgroup cgroup rw,cpu,cpuacct\n"
    "33 31 0:30 / /sys/fs/cgroup/memory rw,relatime - cgroup cgroup rw,memory\n";

// The path has no leading slash: joining an absolute path to the fake root would replace the root
// and point at the real system.
struct QuotaFile {
    std::string path;  // below the fake root
    std::string text;
};

// An expected nullopt means that no quota applies, which is different from a limit of one
// processor. An empty cgroup or mountinfo text means the file is not written at all.
struct QuotaCase {
    std::string name;
    std::string cgroup;     // /proc/self/cgroup
    std::string mountinfo;  // /proc/self/mountinfo
    std::vector<QuotaFile> files;
    std::optional<unsigned> expected;
};

TEST(UsableProcessors, CgroupQuota) {
    // The limit is quota divided by period, rounded up: 150000 / 100000 gives 2, 20000 / 100000
    // gives 1, and 400000 / 50000 gives 8, so the period can't be taken as fixed. Along the path
    // the lowest quota wins: 2 on the parent beats 6 on the job. "max" in v2 and -1 in v1 mean no
    // quota, and so do unreadable text and a zero period, which must not be divided by. Where the
    // mount's root equals the cgroup path, the files are read at the mount point itself.
    const QuotaCase cases[] = {
        {"v2, 1.5 processors round up",
         "0::/app.slice/job\n",
         kV2Mount,
         {{"sys/fs/cgroup/app.slice/cpu.max", "max 100000\n"},
          {"sys/fs/cgroup/app.slice/job/cpu.max", "150000 100000\n"}},
         2},
        {"v2, a parent's quota is lower",
         "0::/app.slice/job\n",
         kV2Mount,
         {{"sys/fs/cgroup/app.slice/cpu.max", "200000 100000\n"},
          {"sys/fs/cgroup/app.slice/job/cpu.max", "600000 100000\n"}},
         2},
        {"v2, a quota below one processor",
         "0::/job\n",
         kV2Mount,
         {{"sys/fs/cgroup/job/cpu.max", "20000 100000\n"}},
         1},
        {"v2, no quota",
         "0::/job\n",
         kV2Mount,
         {{"sys/fs/cgroup/job/cpu.max", "max 100000\n"}},
         std::nullopt},
        {"v2 in a cgroup namespace: the mount is the container's own",
         "0::/\n",
         kV2Mount,
         {{"sys/fs/cgroup/cpu.max", "300000 100000\n"}},
         3},
        {"v2, a path outside the namespace",
         "0::/../../other\n",
         kV2Mount,
         {{"sys/fs/cgroup/cpu.max", "400000 50000\n"}},
         8},
        {"v1 cpu controller",
         "5:memory:/docker/abc\n4:cpu,cpuacct:/docker/abc\n0::/\n",
         kV1Mount,
         {{"sys/fs/cgroup/cpu,cpuacct/docker/abc/cpu.cfs_quota_us", "250000\n"},
          {"sys/fs/cgroup/cpu,cpuacct/docker/abc/cpu.cfs_period_us", "100000\n"}},
         3},
        {"v1, no quota",
         "4:cpu,cpuacct:/docker/abc\n",
         kV1Mount,
         {{"sys/fs/cgroup/cpu,cpuacct/docker/abc/cpu.cfs_quota_us", "-1\n"},
          {"sys/fs/cgroup/cpu,cpuacct/docker/abc/cpu.cfs_period_us", "100000\n"}},
         std::nullopt},
        {"v1, a container's view: the mount's root is its cgroup",
         "4:cpu:/docker/abc\n",
         "40 31 0:29 /docker/abc /sys/fs/cgroup/cpu ro - cgroup cgroup rw,cpu\n",
         {{"sys/fs/cgroup/cpu/cpu.cfs_quota_us", "100000\n"},
          {"sys/fs/cgroup/cpu/cpu.cfs_period_us", "100000\n"}},
         1},
        {"v1 memory alone carries no CPU quota",
         "5:memory:/job\n",
         kV1Mount,
         {{"sys/fs/cgroup/memory/job/cpu.cfs_quota_us", "100000\n"},
          {"sys/fs/cgroup/memory/job/cpu.cfs_period_us", "100000\n"}},
         std::nullopt},
        {"unreadable quota text",
         "0::/job\n",
         kV2Mount,
         {{"sys/fs/cgroup/job/cpu.max", "lots\n"}},
         std::nullopt},
        {"a zero period", "0::/job\n", kV2Mount, {{"sys/fs/cgroup/job/cpu.max", "100000 0\n"}}, std::nullopt},
        {"no cgroup files", "", "", {}, std::nullopt},
    };
    for (const QuotaCase& c : cases) {
        // Several rows use the same file paths, so each gets its own root; a quota left by an
        // earlier row could otherwise answer for a later one.
        TempDir root = test_folder();
        // Skipping empty texts leaves the proc files absent, so the last row tests a system
        // without them, not one with empty files.
        if (!c.cgroup.empty()) write_text(root.path() / "proc/self/cgroup", c.cgroup);
        if (!c.mountinfo.empty()) write_text(root.path() / "proc/self/mountinfo", c.mountinfo);
        for (const QuotaFile& file : c.files) write_text(root.path() / file.path, file.text);
        // Everything is looked up below the given root, so the result does not depend on the quota
        // of the machine that runs the test.
        EXPECT_EQ(cgroup_cpu_limit(root.path()), c.expected) << c.name;
    }
}

}  // namespace
}  // namespace zerel
