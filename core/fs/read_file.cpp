// Bounded whole-file reads.
#include "core/fs/read_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "core/fs/contained_path.h"
#include "core/os_error.h"

namespace zerel {

namespace {

struct Fd {
    int fd;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

// Reads an open file whose status is `info` up to `limit` bytes.
Result<std::string> read_open_file(const Fd& file, const struct stat& info, uint64_t limit,
                                   const Error& too_large) {
    if (static_cast<uint64_t>(info.st_size) > limit) return too_large;

    // The size is a hint only: files that grow, and those that report 0
    // (pipes, /proc), are read in pieces and still stopped at the limit.
    std::string bytes;
    bytes.resize(static_cast<size_t>(std::max<off_t>(info.st_size, 0)) + 1);
    size_t used = 0;
    for (;;) {
        if (used == bytes.size()) {
            if (used > limit) return too_large;
            bytes.resize(std::min<uint64_t>(std::max<size_t>(used * 2, 64 * 1024), limit + 1));
        }
        ssize_t got = ::read(file.fd, bytes.data() + used, bytes.size() - used);
        if (got < 0) {
            if (errno == EINTR) continue;
            return last_os_error();
        }
        if (got == 0) break;
        used += static_cast<size_t>(got);
    }
    if (used > limit) return too_large;
    bytes.resize(used);
    return bytes;
}

}  // namespace

Result<std::string> read_file_limited(const std::filesystem::path& path, uint64_t limit) {
    return read_file_limited(path, limit, make_error("{} is larger than {} bytes", path.string(), limit));
}

Result<std::string> read_file_limited(const std::filesystem::path& path, uint64_t limit, Error too_large) {
    Fd file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    if (file.fd < 0) return last_os_error();
    struct stat info {};
    if (::fstat(file.fd, &info) != 0) return last_os_error();
    if (S_ISDIR(info.st_mode)) return os_error(EISDIR);
    return read_open_file(file, info, limit, too_large);
}

Result<std::string> read_file_inside(const std::filesystem::path& canonical_folder,
                                     const std::filesystem::path& path, uint64_t limit, Error too_large,
                                     Error outside) {
    // O_NONBLOCK: a pipe swapped in must not hang the open; it is refused below.
    Fd file{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK)};
    if (file.fd < 0) return errno == ELOOP ? outside : last_os_error();
    struct stat info {};
    if (::fstat(file.fd, &info) != 0) return last_os_error();
    if (!S_ISREG(info.st_mode)) return outside;
    // Where the descriptor really leads, whatever happened to the path meanwhile.
    std::error_code error;
    const std::filesystem::path opened =
        std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(file.fd), error);
    if (error) return os_error(error.value());
    if (!is_within(canonical_folder, opened)) return outside;
    const int flags = ::fcntl(file.fd, F_GETFL);
    if (flags < 0 || ::fcntl(file.fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return last_os_error();
    return read_open_file(file, info, limit, too_large);
}

}  // namespace zerel
