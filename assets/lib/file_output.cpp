// Plain file writes of the import.
#include "assets/lib/file_output.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "core/os_error.h"

namespace zerel {

Status write_all_to(int fd, std::string_view bytes) {
    // The whole rest at once: a call per few kilobytes costs a texture of a megabyte a hundred calls.
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return last_os_error();
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

Status write_whole_file(const std::filesystem::path& path, std::string_view bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return last_os_error();
    Status written = write_all_to(fd, bytes);
    if (::close(fd) != 0 && written.ok()) return last_os_error();
    return written;
}

}  // namespace zerel
