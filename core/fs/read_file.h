// Reading whole files under a byte limit: a file above the limit is refused
// before its contents are read or any memory is set aside for them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "core/large_buffer.h"
#include "core/result.h"

namespace zerel {

inline constexpr uint64_t kMiB = 1024 * 1024;

// Limits of what the engine reads.
inline constexpr uint64_t kSourceAssetLimit = 256 * kMiB;  // source assets and audio clips
inline constexpr uint64_t kProjectTextLimit = 1 * kMiB;    // project text files
inline constexpr uint64_t kMcpRequestLineLimit = 2 * kMiB;
inline constexpr uint64_t kMcpResponseLimit = 32 * kMiB;  // forwarded MCP responses

// A file opened for reading; closed when dropped.
class ReadableFile {
public:
    ReadableFile(int fd, uint64_t size) : fd_(fd), size_(size) {}
    ReadableFile(ReadableFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)), size_(other.size_) {}
    ReadableFile& operator=(ReadableFile&& other) noexcept;
    ReadableFile(const ReadableFile&) = delete;
    ReadableFile& operator=(const ReadableFile&) = delete;
    ~ReadableFile();

    int fd() const { return fd_; }
    // The size when opened.
    uint64_t size() const { return size_; }
    // Hands the descriptor over to the caller, who closes it.
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_ = -1;
    uint64_t size_ = 0;
};

// Opens `path` for reading without waiting on a pipe or a device: whatever
// the opened descriptor is, unless a regular file, is refused at once with
// "<path> is not a regular file".
Result<ReadableFile> open_regular_file(const std::filesystem::path& path);

// The rest of an open file from its offset, or `too_large` when it holds more than `limit` bytes.
Result<std::string> read_open_file_limited(const ReadableFile& file, uint64_t limit, Error too_large);

// The whole file, or an error: the system error, "<path> is not a regular
// file" for a folder, pipe or device, or `too_large` (by default "<path> is
// larger than <limit> bytes") when the file holds more than `limit` bytes.
Result<std::string> read_file_limited(const std::filesystem::path& path, uint64_t limit);
Result<std::string> read_file_limited(const std::filesystem::path& path, uint64_t limit, Error too_large);
// The same for a large file read once and dropped (a model source): its bytes lie on huge pages
// where the kernel has them, and are not cleared before the read.
Result<LargeVector<char>> read_large_file_limited(const std::filesystem::path& path, uint64_t limit);

// As read_file_limited, for a path already checked to lie inside
// `canonical_folder`: the file is opened without following a final link and
// the opened file itself must be a regular file whose real path lies inside
// the folder, so a path swapped for a link after the check is refused with
// `outside`; folders, devices and pipes are refused as not regular files.
Result<std::string> read_file_inside(const std::filesystem::path& canonical_folder,
                                     const std::filesystem::path& path, uint64_t limit, Error too_large,
                                     Error outside);

// The whole file at `path`, links followed, when what was opened is a regular file of at most
// `limit` bytes whose real path lies inside `canonical_folder`; nothing otherwise, for the caller's
// own checks to say why. One open and a look at where its descriptor leads, instead of resolving
// the path a component at a time and opening it after.
std::optional<std::string> read_file_resolved_inside(const std::filesystem::path& canonical_folder,
                                                     const std::filesystem::path& path, uint64_t limit);

}  // namespace zerel
