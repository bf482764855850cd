// SipHash-1-3 with zero keys against CPython's own (PYTHONHASHSEED=0 makes
// `hash(bytes)` exactly this function), and piecewise writing.
#include <gtest/gtest.h>

#include <string>

#include "render/scene/sip_hash.h"

namespace zerel {
namespace {

TEST(SipHash, MatchesReferenceValues) {
    struct Case {
        std::string bytes;
        uint64_t expected;
    };
    // From: PYTHONHASHSEED=0 python3 -c "print(hex(hash(b'...') & (2**64 - 1)))"
    const Case cases[] = {
        {"a", 0x407448d2b89b1813ull},
        {"abcdefg", 0x6db12aae9070f506ull},
        {"abcdefgh", 0x3f7b849c0b8e35eaull},
        {"zerel render scene records 0123456789", 0x9cdfd26e9b71edafull},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sip_hash13(c.bytes), c.expected) << c.bytes;
        // The same bytes in uneven pieces.
        SipHasher13 pieces;
        for (size_t i = 0; i < c.bytes.size(); i += 3) {
            const std::string piece = c.bytes.substr(i, 3);
            pieces.write(piece.data(), piece.size());
        }
        EXPECT_EQ(pieces.finish(), c.expected) << c.bytes;
    }
    SipHasher13 words;
    words.write_u32(0x64636261);  // "abcd", little-endian
    words.write_u8('e');
    words.write_u8('f');
    words.write_u8('g');
    words.write_u8('h');
    EXPECT_EQ(words.finish(), 0x3f7b849c0b8e35eaull);
}

}  // namespace
}  // namespace zerel
