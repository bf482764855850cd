// Large working arrays keep their elements' alignment below and above the
// huge-page size.
#include <gtest/gtest.h>

#include <cstdint>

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

}  // namespace
}  // namespace zerel
