// Large working arrays keep their elements' alignment below and above the
// huge-page size, and their huge-page hint covers their whole pages only.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/large_buffer.h"

namespace zerel {
namespace {

struct alignas(64) CacheLine {
    uint64_t values[8];
};

TEST(LargeBuffer, OverAlignedElementsAreAligned) {
    // A few lines come from the heap, 40,000 (2.4 MiB) from huge pages.
    for (size_t count : {size_t{1}, size_t{3}, size_t{1000}, size_t{40000}}) {
        SCOPED_TRACE(count);
        LargeVector<CacheLine> lines(count);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(lines.data()) % alignof(CacheLine), 0u);
        lines.back().values[7] = count;
        EXPECT_EQ(lines.back().values[7], count);
    }
}

// The mapping of this process that holds `address`: its range and whether it
// carries the huge-page hint.
struct Mapping {
    uintptr_t start = 0;
    uintptr_t end = 0;
    bool huge_hint = false;
};

std::optional<Mapping> mapping_at(const void* address) {
    const auto at = reinterpret_cast<uintptr_t>(address);
    std::ifstream smaps("/proc/self/smaps");
    std::string line;
    std::optional<Mapping> found;
    while (std::getline(smaps, line)) {
        uintptr_t start = 0;
        uintptr_t end = 0;
        char dash = 0;
        std::istringstream head(line);
        if (head >> std::hex >> start >> dash >> end && dash == '-') {
            if (found) return found;  // the mapping ended without flags
            if (start <= at && at < end) found = Mapping{start, end, false};
            continue;
        }
        if (found && line.rfind("VmFlags:", 0) == 0) {
            found->huge_hint = (line + " ").find(" hg ") != std::string::npos;
            return found;
        }
    }
    return found;
}

TEST(LargeBuffer, HugePageHintCoversTheBlocksWholePagesAndLeavesWithIt) {
    constexpr size_t kHuge = size_t{2} << 20;
    // A large plain block freed first raises the heap's threshold for mappings of their own,
    // as any working program's has: the next blocks of that size come from the heap's pages.
    {
        std::vector<char> plain(kHuge * 4, 1);
        ASSERT_EQ(plain.back(), 1);
    }
    const char* tail = nullptr;
    const char* head = nullptr;
    {
        // Two and a half huge pages: two of them hinted, the half on small pages.
        LargeVector<char> block(kHuge * 5 / 2, 1);
        head = block.data();
        tail = block.data() + block.size() - 1;
        const std::optional<Mapping> whole = mapping_at(head);
        ASSERT_TRUE(whole.has_value());
        if (!whole->huge_hint) GTEST_SKIP() << "the kernel keeps no huge-page hints";
        EXPECT_EQ(whole->start, reinterpret_cast<uintptr_t>(head));
        EXPECT_EQ(whole->end - whole->start, 2 * kHuge);
        const std::optional<Mapping> rest = mapping_at(tail);
        ASSERT_TRUE(rest.has_value());
        EXPECT_FALSE(rest->huge_hint) << "the tail would take a whole huge page";
    }
    // Whatever holds those addresses now (nothing, or the heap's next blocks)
    // is not hinted.
    for (const char* address : {head, tail}) {
        const std::optional<Mapping> after = mapping_at(address);
        EXPECT_TRUE(!after || !after->huge_hint);
    }
}

}  // namespace
}  // namespace zerel
