// Limited reads and atomic writes.
#include "render/lib/atomic_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace zerel::render {

// Reads chunk by chunk until end of file and doesn't rely on a size reported beforehand. A failure
// returns only the error, with no partial contents.
Result<std::vector<std::byte>> read_file_limited(const std::filesystem::path& path, uint64_t limit) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return make_error("{}", std::strerror(errno));
    std::vector<std::byte> bytes;
    std::byte chunk[65536];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0) {
            // Saved first because close may overwrite errno.
            const int error = errno;
            ::close(fd);
            return make_error("{}", std::strerror(error));
        }
        if (n == 0) break;
        // Checked before appending, so the result can't exceed the limit. With a limit of 10, a
        // file of 10 bytes passes and one of 11 fails.
        if (bytes.size() + static_cast<size_t>(n) > limit) {
            ::close(fd);
            return make_error("the file is larger than {} bytes", limit);
        }
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
    ::close(fd);
    return bytes;
}

Status write_file_atomically(const std::filesystem::path& path, const std::filesystem::path& temporary,
                             std::span<const std::byte> bytes) {
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return make_error("{}", std::strerror(errno));
    size_t written = 0;
    while (written < bytes.size()) {
        // A write may take fewer bytes than asked, so each round resumes at the first unwritten
        // byte.
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int error = errno;
            ::close(fd);
            return make_error("{}", std::strerror(error));
        }
        written += static_cast<size_t>(n);
    }
    // The contents must reach the disk before the rename publishes them under the final name.
    if (::fsync(fd) != 0 || ::close(fd) != 0) return make_error("{}", std::strerror(errno));
    if (std::rename(temporary.c_str(), path.c_str()) != 0) return make_error("{}", std::strerror(errno));
    return {};
}

}  // namespace zerel::render
