// FNV-1a 64 against known values.
#include "core/hash.h"

#include <gtest/gtest.h>

namespace zerel {
namespace {

TEST(Fnv1a64, KnownValues) {
    EXPECT_EQ(fnv1a64(""), 0xcbf29ce484222325ull);
    EXPECT_EQ(fnv1a64("a"), 0xaf63dc4c8601ec8cull);
    EXPECT_EQ(fnv1a64("foobar"), 0x85944171f73967e8ull);
    // Eight zero bytes, as the seed derivations feed them.
    EXPECT_EQ(fnv1a64_update_le<uint64_t>(kFnv1a64Offset, 0), fnv1a64(std::string_view("\0\0\0\0\0\0\0\0", 8)));
}

}  // namespace
}  // namespace zerel
