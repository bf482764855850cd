// How many processors this process may run on: the CPUs of its affinity mask,
// lowered by the CPU quota of its cgroup where one is set. Every thread count
// the engine derives starts from here, so that under `taskset` or in a
// container limited to a few CPUs no step starts more threads than it has.
#pragma once

#include <filesystem>
#include <optional>

namespace zerel {

// At least 1.
unsigned usable_processors();

// The CPU quota of the cgroup this process is in, in whole processors rounded
// up (at least 1): cgroup v2's `cpu.max`, or v1's `cpu.cfs_quota_us` over
// `cpu.cfs_period_us`, the smallest along the path from the process's cgroup
// up to the mount. Read below `root` ("/" for the running system; a test
// gives a folder laid out the same way). None when no quota is set or the
// files cannot be read.
std::optional<unsigned> cgroup_cpu_limit(const std::filesystem::path& root);

}  // namespace zerel
