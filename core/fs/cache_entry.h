// Files the engine keeps for itself and reads back later (compiled shaders, the driver's pipeline
// cache): each starts with a header that names what it holds, so that a cut, damaged, foreign or
// misplaced file is told from a right one before anything trusts its contents.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/fs/temp_file.h"
#include "core/result.h"

namespace zerel {

// What a kind of entry is: eight bytes that open every file of the kind and the version of its
// layout, raised whenever what is stored changes.
struct CacheEntryKind {
    std::string_view magic;  // exactly 8 bytes
    uint32_t version = 1;
};

// Header: magic, version, key length, payload length (little-endian 32/32/64 bits), the
// payload's SHA-256 in lower-case hex, the key; then the payload.
inline constexpr size_t kCacheEntryFixedHeader = 8 + 4 + 4 + 8 + 64;

// The whole file for `payload` stored under `key`.
Result<std::string> seal_cache_entry(CacheEntryKind kind, std::string_view key, std::string_view payload);

// The payload of `bytes`, or why they are not a whole entry of `kind` stored under `key`.
Result<std::string_view> open_cache_entry(CacheEntryKind kind, std::string_view key, std::string_view bytes);

// An entry file as read: its bytes for open_cache_entry, or why its header shows that it is no
// whole entry of the kind and key (then nothing more was read).
struct CacheEntryFile {
    std::string bytes;
    std::optional<Error> refused;
};

// Reads the entry file at `path` (at most `limit` bytes). Its header comes first: a file of
// another kind or key length, or whose size is not the length its header records (a file grown
// or cut), is refused with open_cache_entry's reason before the rest is read. Errors are those
// of reading.
Result<CacheEntryFile> read_cache_entry_file(CacheEntryKind kind, std::string_view key,
                                             const std::filesystem::path& path, uint64_t limit);

// A whole entry as read: the file's bytes and where its payload lies in them.
struct CacheEntryRead {
    std::string bytes;
    size_t payload_offset = 0;
    std::string_view payload() const { return std::string_view(bytes).substr(payload_offset); }
};

// The entry of `kind` stored under `key` at `path`, or none where it is missing, unreadable, cut,
// damaged or another's: such an entry counts as absent, and the next write replaces it.
std::optional<CacheEntryRead> read_whole_cache_entry(CacheEntryKind kind, std::string_view key,
                                                     const std::filesystem::path& path, uint64_t limit);

// Writes the sealed entry `sealed` to `path` atomically, making its folder first.
Status write_sealed_cache_entry(const std::filesystem::path& path, std::string_view sealed, TempName name);
// The same for the entry of `payload` stored under `key`, with the bytes seal_cache_entry gives:
// the header is written before the payload, which is not copied.
Status write_cache_entry(const std::filesystem::path& path, CacheEntryKind kind, std::string_view key,
                         std::string_view payload, TempName name);

}  // namespace zerel
