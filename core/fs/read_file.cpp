// Bounded whole-file reads.
#include "core/fs/read_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>

#include "core/fs/contained_path.h"
#include "core/os_error.h"

namespace zerel {

namespace {

// Reads an open file up to `limit` bytes into a std::string or a LargeVector<char>.
template <typename Bytes>
Result<Bytes> read_open_file(const ReadableFile& file, uint64_t limit, const Error& too_large) {
    if (file.size() > limit) return too_large;

    // The size is a hint only: files that grow, and those that report 0
    // (/proc), are read in pieces and still stopped at the limit.
    Bytes bytes;
    bytes.resize(static_cast<size_t>(file.size()) + 1);
    size_t used = 0;
    for (;;) {
        if (used == bytes.size()) {
            if (used > limit) return too_large;
            bytes.resize(std::min<uint64_t>(std::max<size_t>(used * 2, 64 * 1024), limit + 1));
        }
        ssize_t got = ::read(file.fd(), bytes.data() + used, bytes.size() - used);
        if (got < 0) {
            if (errno == EINTR) continue;
            return last_os_error();
        }
        if (got == 0) break;
        used += static_cast<size_t>(got);
        // A regular file that gave just the size it was opened with, and no more when asked
        // for more, is read to its end: a second read would return nothing.
        if (file.size() > 0 && used == file.size() && used < bytes.size()) break;
    }
    if (used > limit) return too_large;
    bytes.resize(used);
    return bytes;
}

// Whether an opened file is made blocking again: one kept for later reads
// is; one read whole and closed at once need not be, since a regular file
// never makes a read wait.
enum class Keep { Blocking, NonBlocking };

// Opens with `flags` added; `open_errno` receives the error of open(2) itself.
Result<ReadableFile> open_regular(const std::filesystem::path& path, int flags, int& open_errno, Keep keep) {
    // O_NONBLOCK: opening a pipe with no writer would wait for one for good.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | flags);
    open_errno = fd < 0 ? errno : 0;
    if (fd < 0) return os_error(open_errno);
    ReadableFile file{fd, 0};
    struct stat info {};
    if (::fstat(fd, &info) != 0) return last_os_error();
    if (!S_ISREG(info.st_mode)) return make_error("{} is not a regular file", path.string());
    if (keep == Keep::Blocking) {
        const int status_flags = ::fcntl(fd, F_GETFL);
        if (status_flags < 0 || ::fcntl(fd, F_SETFL, status_flags & ~O_NONBLOCK) != 0) return last_os_error();
    }
    return ReadableFile{file.release(), static_cast<uint64_t>(std::max<off_t>(info.st_size, 0))};
}

// A file read whole and closed at once.
Result<ReadableFile> open_to_read(const std::filesystem::path& path) {
    int open_errno = 0;
    return open_regular(path, 0, open_errno, Keep::NonBlocking);
}

}  // namespace

ReadableFile& ReadableFile::operator=(ReadableFile&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        size_ = other.size_;
    }
    return *this;
}

ReadableFile::~ReadableFile() {
    if (fd_ >= 0) ::close(fd_);
}

Result<ReadableFile> open_regular_file(const std::filesystem::path& path) {
    int open_errno = 0;
    return open_regular(path, 0, open_errno, Keep::Blocking);
}

Result<std::string> read_open_file_limited(const ReadableFile& file, uint64_t limit, Error too_large) {
    return read_open_file<std::string>(file, limit, too_large);
}

Result<std::string> read_file_limited(const std::filesystem::path& path, uint64_t limit) {
    return read_file_limited(path, limit, make_error("{} is larger than {} bytes", path.string(), limit));
}

Result<std::string> read_file_limited(const std::filesystem::path& path, uint64_t limit, Error too_large) {
    const ReadableFile file = ZEREL_TRY(open_to_read(path));
    return read_open_file<std::string>(file, limit, too_large);
}

Result<LargeVector<char>> read_large_file_limited(const std::filesystem::path& path, uint64_t limit) {
    const ReadableFile file = ZEREL_TRY(open_to_read(path));
    return read_open_file<LargeVector<char>>(file, limit,
                                             make_error("{} is larger than {} bytes", path.string(), limit));
}

Result<std::string> read_file_inside(const std::filesystem::path& canonical_folder,
                                     const std::filesystem::path& path, uint64_t limit, Error too_large,
                                     Error outside) {
    int open_errno = 0;
    Result<ReadableFile> file = open_regular(path, O_NOFOLLOW, open_errno, Keep::NonBlocking);
    if (!file) return open_errno == ELOOP ? outside : std::move(file).error();
    const std::optional<std::filesystem::path> opened = opened_path(file->fd());
    if (!opened) return last_os_error();
    if (!is_within(canonical_folder, *opened)) return outside;
    return read_open_file<std::string>(*file, limit, too_large);
}

std::optional<std::string> read_file_resolved_inside(const std::filesystem::path& canonical_folder,
                                                     const std::filesystem::path& path, uint64_t limit) {
    int open_errno = 0;
    const Result<ReadableFile> file = open_regular(path, 0, open_errno, Keep::NonBlocking);
    if (!file || file->size() > limit) return std::nullopt;
    const std::optional<std::filesystem::path> opened = opened_path(file->fd());
    if (!opened || !is_within(canonical_folder, *opened)) return std::nullopt;
    Result<std::string> bytes = read_open_file<std::string>(*file, limit, Error(""));
    if (!bytes) return std::nullopt;
    return std::move(bytes).value();
}

}  // namespace zerel
