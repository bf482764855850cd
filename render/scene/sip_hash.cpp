// SipHash-1-3: one compression round per word, three finalisation rounds.
#include "render/scene/sip_hash.h"

#include <bit>

namespace zerel {
namespace {

// Mixes input bytes into four 64-bit state words, eight bytes at a time in little-endian order.
// Bytes that don't fill a word wait in tail_ until a later write completes it or finish folds them
// in. length_ counts every byte, and its remainder modulo 8 says how many are waiting.
inline void sip_round(uint64_t& v0, uint64_t& v1, uint64_t& v2, uint64_t& v3) {
    v0 += v1;
    v1 = std::rotl(v1, 13);
    v1 ^= v0;
    v0 = std::rotl(v0, 32);
    v2 += v3;
    v3 = std::rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = std::rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = std::rotl(v1, 17);
    v1 ^= v2;
    v2 = std::rotl(v2, 32);
}

}  // namespace

void SipHasher13::compress(uint64_t m) {
    v3_ ^= m;
    sip_round(v0_, v1_, v2_, v3_);
    v0_ ^= m;
}

void SipHasher13::write(const void* data, size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    size_t i = 0;
    // Fill a partial word first.
    while (i < size && (length_ % 8) != 0) {
        // With length_ at 10, two bytes are waiting and the next one lands at bit 16.
        tail_ |= uint64_t(bytes[i]) << (8 * (length_ % 8));
        ++length_;
        ++i;
        if (length_ % 8 == 0) {
            compress(tail_);
            tail_ = 0;
        }
    }
    // Bytes remain here only when tail_ is empty, so whole words can bypass it.
    for (; i + 8 <= size; i += 8) {
        uint64_t m = 0;
        for (int k = 0; k < 8; ++k) m |= uint64_t(bytes[i + k]) << (8 * k);
        compress(m);
        length_ += 8;
    }
    for (; i < size; ++i) {
        tail_ |= uint64_t(bytes[i]) << (8 * (length_ % 8));
        ++length_;
    }
}

uint64_t SipHasher13::finish() const {
    uint64_t v0 = v0_, v1 = v1_, v2 = v2_, v3 = v3_;
    // The tail holds at most seven bytes, which leaves the top byte free for the length modulo
    // 256.
    const uint64_t b = (uint64_t(length_) << 56) | tail_;
    v3 ^= b;
    sip_round(v0, v1, v2, v3);
    v0 ^= b;
    v2 ^= 0xff;
    for (int r = 0; r < 3; ++r) sip_round(v0, v1, v2, v3);
    return v0 ^ v1 ^ v2 ^ v3;
}

uint64_t sip_hash13(const void* data, size_t size) {
    SipHasher13 hasher;
    hasher.write(data, size);
    return hasher.finish();
}

}  // namespace zerel
