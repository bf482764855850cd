// FNV-1a 64, the hash behind generator stamps, item seeds and content hashes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace zerel {

inline constexpr uint64_t kFnv1a64Offset = 0xcbf29ce484222325ull;
inline constexpr uint64_t kFnv1a64Prime = 0x100000001b3ull;

// Continues a running hash over more bytes; start from kFnv1a64Offset.
constexpr uint64_t fnv1a64_update(uint64_t hash, std::string_view bytes) {
    for (unsigned char c : bytes) {
        hash ^= c;
        hash *= kFnv1a64Prime;
    }
    return hash;
}

inline uint64_t fnv1a64_update(uint64_t hash, std::span<const std::byte> bytes) {
    for (std::byte b : bytes) {
        hash ^= static_cast<uint8_t>(b);
        hash *= kFnv1a64Prime;
    }
    return hash;
}

constexpr uint64_t fnv1a64(std::string_view bytes) { return fnv1a64_update(kFnv1a64Offset, bytes); }

// Appends `value` as `N` little-endian bytes to a running hash.
template <typename T>
constexpr uint64_t fnv1a64_update_le(uint64_t hash, T value) {
    for (size_t i = 0; i < sizeof(T); ++i) {
        hash ^= static_cast<uint8_t>(static_cast<uint64_t>(value) >> (8 * i));
        hash *= kFnv1a64Prime;
    }
    return hash;
}

}  // namespace zerel
