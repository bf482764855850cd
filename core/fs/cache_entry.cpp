// Sealing and opening cache entries.
#include "core/fs/cache_entry.h"

#include <unistd.h>

#include <cerrno>

#include "core/fs/atomic_write.h"
#include "core/fs/le_bytes.h"
#include "core/fs/read_file.h"
#include "core/os_error.h"
#include "core/sha256.h"

namespace zerel {

namespace {

// Builds and checks cache entries laid out as magic, version, key length, payload length, hex
// SHA-256 of the payload, key and payload. Sealing and writing share entry_header, so both produce
// the same bytes. Reading a file checks only its header; open_cache_entry then compares the key
// and the hash, and read_whole_cache_entry runs both steps.
Result<std::string> digest(std::string_view payload) {
    Sha256 hash = ZEREL_TRY(Sha256::start());
    hash.update(payload);
    return hash.hex_digest();
}

// The header's fixed fields against `kind`, `key`'s length and the entry's whole size `total`;
// `bytes` holds at least the fixed header when it is one.
Status check_entry_header(CacheEntryKind kind, std::string_view key, std::string_view bytes, uint64_t total) {
    if (bytes.size() < kCacheEntryFixedHeader || !bytes.starts_with(kind.magic))
        return Error("it is not an entry of this kind");
    bytes.remove_prefix(kind.magic.size());
    uint32_t version = 0, key_size = 0;
    uint64_t payload_size = 0;
    // Within the fixed header checked above: every take succeeds.
    take_le(bytes, version);
    take_le(bytes, key_size);
    take_le(bytes, payload_size);
    if (version != kind.version) return Error("it was written in another format version");
    // Only the length is compared here; open_cache_entry compares the key's bytes.
    if (key_size != key.size()) return Error("it was stored under another key");
    // The first test protects the unsigned subtraction, which would wrap around for an entry
    // shorter than its header and key. With a 10-byte key and 110 bytes after the fixed header,
    // the payload must be 100.
    if (total < kCacheEntryFixedHeader + key_size ||
        payload_size != total - kCacheEntryFixedHeader - key_size)
        return Error("its length is wrong");
    return {};
}

// Everything an entry holds before its payload.
Result<std::string> entry_header(CacheEntryKind kind, std::string_view key, std::string_view payload) {
    std::string out;
    out.reserve(kCacheEntryFixedHeader + key.size());
    out.append(kind.magic);
    put_le<uint32_t>(out, kind.version);
    put_le<uint32_t>(out, static_cast<uint32_t>(key.size()));
    put_le<uint64_t>(out, payload.size());
    // The 64 hex digits end the fixed header, which is where open_cache_entry looks for them.
    out += ZEREL_TRY(digest(payload));
    out.append(key);
    return out;
}

Status write_entry_pieces(const std::filesystem::path& path, std::span<const std::string_view> pieces,
                          TempName name) {
    std::error_code error;
    // A bare file name has no parent folder to create, and `error` then stays clear.
    if (!path.parent_path().empty()) std::filesystem::create_directories(path.parent_path(), error);
    if (error) return make_error("{}", error.message());
    return write_file_atomically(path, pieces, name);
}

}  // namespace

Result<std::string> seal_cache_entry(CacheEntryKind kind, std::string_view key, std::string_view payload) {
    std::string out = ZEREL_TRY(entry_header(kind, key, payload));
    out.append(payload);
    return out;
}

// The returned payload is a view into `bytes`, so the caller must keep that storage alive.
Result<std::string_view> open_cache_entry(CacheEntryKind kind, std::string_view key, std::string_view bytes) {
    ZEREL_TRY(check_entry_header(kind, key, bytes, bytes.size()));
    const std::string_view stored_digest = bytes.substr(kCacheEntryFixedHeader - 64, 64);
    bytes.remove_prefix(kCacheEntryFixedHeader);
    if (bytes.substr(0, key.size()) != key) return Error("it was stored under another key");
    bytes.remove_prefix(key.size());
    if (ZEREL_TRY(digest(bytes)) != stored_digest) return Error("its contents do not match their hash");
    return bytes;
}

// Failing to open or read the file, or exceeding the limit, is an error; a header that does not
// fit is a successful result with `refused` set.
Result<CacheEntryFile> read_cache_entry_file(CacheEntryKind kind, std::string_view key,
                                             const std::filesystem::path& path, uint64_t limit) {
    const ReadableFile file = ZEREL_TRY(open_regular_file(path));
    // The header alone first: a file whose size is not the length it records is refused before
    // the rest of it is read.
    std::string header(kCacheEntryFixedHeader, '\0');
    size_t got = 0;
    // pread may return fewer bytes than asked, so the loop continues from `got`. An interrupted
    // call is retried, and 0 means the file has ended.
    while (got < header.size()) {
        const ssize_t read =
            ::pread(file.fd(), header.data() + got, header.size() - got, static_cast<off_t>(got));
        if (read < 0 && errno == EINTR) continue;
        if (read < 0) return last_os_error();
        if (read == 0) break;
        got += static_cast<size_t>(read);
    }
    // Dropping the unread zero padding lets the size check recognise a file shorter than the
    // header.
    header.resize(got);
    if (Status fits = check_entry_header(kind, key, header, file.size()); !fits)
        return CacheEntryFile{{}, std::move(fits).error()};
    std::string bytes = ZEREL_TRY(
        read_open_file_limited(file, limit, make_error("{} is larger than {} bytes", path.string(), limit)));
    return CacheEntryFile{std::move(bytes), std::nullopt};
}

// Every failure becomes an empty result, so callers cannot tell a missing file from a damaged
// entry.
std::optional<CacheEntryRead> read_whole_cache_entry(CacheEntryKind kind, std::string_view key,
                                                     const std::filesystem::path& path, uint64_t limit) {
    Result<CacheEntryFile> file = read_cache_entry_file(kind, key, path, limit);
    if (!file || file->refused) return std::nullopt;
    Result<std::string_view> payload = open_cache_entry(kind, key, file->bytes);
    if (!payload) return std::nullopt;
    // An offset is kept because moving a string can relocate its characters and leave the payload
    // view dangling. It must be computed before the move.
    const size_t offset = static_cast<size_t>(payload->data() - file->bytes.data());
    return CacheEntryRead{std::move(file->bytes), offset};
}

// Stores the sealed bytes as given, without checking them.
Status write_sealed_cache_entry(const std::filesystem::path& path, std::string_view sealed, TempName name) {
    return write_entry_pieces(path, std::span(&sealed, 1), name);
}

Status write_cache_entry(const std::filesystem::path& path, CacheEntryKind kind, std::string_view key,
                         std::string_view payload, TempName name) {
    const std::string header = ZEREL_TRY(entry_header(kind, key, payload));
    // Passing two pieces avoids joining header and payload in memory. The views refer to `header`,
    // which must live until the write returns.
    const std::string_view pieces[] = {header, payload};
    return write_entry_pieces(path, pieces, name);
}

}  // namespace zerel
