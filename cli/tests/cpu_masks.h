// The affinity masks the tests run the real program under: the first 1, 2
// and 4 CPUs this test may use, as `taskset -c` lists them.
#pragma once

#include <sched.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <fmt/format.h>

namespace zerel::cli {

// The CPUs this test may run on, lowest first.
inline std::vector<int> allowed_cpus() {
    cpu_set_t set;
    CPU_ZERO(&set);
    EXPECT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
    std::vector<int> cpus;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &set)) cpus.push_back(cpu);
    return cpus;
}

struct CpuMask {
    size_t count;
    std::string list;  // "3,4"
};

// Masks of 1, 2 and 4 of the allowed CPUs, as many as there are.
inline std::vector<CpuMask> test_cpu_masks() {
    const std::vector<int> cpus = allowed_cpus();
    std::vector<CpuMask> masks;
    for (size_t count : {1, 2, 4}) {
        if (count > cpus.size()) break;
        masks.push_back({count, fmt::format("{}", fmt::join(cpus.begin(), cpus.begin() + count, ","))});
    }
    return masks;
}

}  // namespace zerel::cli
