// SipHash-1-3 with both keys 0: the 64-bit key of every upload's change test.
// Bytes may arrive in pieces; the result equals one call over their concatenation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

namespace zerel {

class SipHasher13 {
public:
    void write(const void* data, size_t size);
    void write(std::span<const std::byte> bytes) { write(bytes.data(), bytes.size()); }
    void write_u8(uint8_t value) { write(&value, 1); }
    void write_u32(uint32_t value) { write_le(value); }
    void write_u64(uint64_t value) { write_le(value); }
    void write_f32(float value) {
        uint32_t bits;
        std::memcpy(&bits, &value, 4);
        write_le(bits);
    }
    // The hash of everything written so far; the hasher can go on afterwards.
    uint64_t finish() const;

private:
    template <typename T>
    void write_le(T value) {
        unsigned char bytes[sizeof(T)];
        for (size_t i = 0; i < sizeof(T); ++i) bytes[i] = static_cast<unsigned char>(value >> (8 * i));
        write(bytes, sizeof(T));
    }
    void compress(uint64_t m);

    uint64_t v0_ = 0x736f6d6570736575ull;
    uint64_t v1_ = 0x646f72616e646f6dull;
    uint64_t v2_ = 0x6c7967656e657261ull;
    uint64_t v3_ = 0x7465646279746573ull;
    uint64_t tail_ = 0;  // bytes not yet forming a whole word, little-endian
    size_t length_ = 0;
};

uint64_t sip_hash13(const void* data, size_t size);
inline uint64_t sip_hash13(std::string_view bytes) { return sip_hash13(bytes.data(), bytes.size()); }

}  // namespace zerel
