// Sealing and opening cache entries.
#include "core/fs/cache_entry.h"

#include <bit>
#include <cstring>

#include "core/sha256.h"

namespace zerel {

namespace {

template <typename T>
void put(std::string& out, T value) {
    static_assert(std::endian::native == std::endian::little);
    out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

template <typename T>
T take(std::string_view& bytes) {
    T value;
    std::memcpy(&value, bytes.data(), sizeof value);
    bytes.remove_prefix(sizeof value);
    return value;
}

Result<std::string> digest(std::string_view payload) {
    Sha256 hash = ZEREL_TRY(Sha256::start());
    hash.update(payload);
    return hash.hex_digest();
}

}  // namespace

Result<std::string> seal_cache_entry(CacheEntryKind kind, std::string_view key, std::string_view payload) {
    std::string out;
    out.reserve(kCacheEntryFixedHeader + key.size() + payload.size());
    out.append(kind.magic);
    put<uint32_t>(out, kind.version);
    put<uint32_t>(out, static_cast<uint32_t>(key.size()));
    put<uint64_t>(out, payload.size());
    out += ZEREL_TRY(digest(payload));
    out.append(key);
    out.append(payload);
    return out;
}

Result<std::string_view> open_cache_entry(CacheEntryKind kind, std::string_view key, std::string_view bytes) {
    if (bytes.size() < kCacheEntryFixedHeader || !bytes.starts_with(kind.magic))
        return Error("it is not an entry of this kind");
    bytes.remove_prefix(kind.magic.size());
    if (take<uint32_t>(bytes) != kind.version) return Error("it was written in another format version");
    const uint32_t key_size = take<uint32_t>(bytes);
    const uint64_t payload_size = take<uint64_t>(bytes);
    const std::string_view stored_digest = bytes.substr(0, 64);
    bytes.remove_prefix(64);
    if (key_size != key.size() || bytes.substr(0, key_size) != key)
        return Error("it was stored under another key");
    bytes.remove_prefix(key_size);
    if (payload_size != bytes.size()) return Error("its length is wrong");
    if (ZEREL_TRY(digest(bytes)) != stored_digest) return Error("its contents do not match their hash");
    return bytes;
}

}  // namespace zerel
