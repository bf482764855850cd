// Bounded waits for a lock file.
#include "core/fs/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "core/os_error.h"

namespace zerel {

namespace {

// Turns flock into a wait with a deadline: take asks for the lock without blocking and sleeps this
// long between tries, while hold_folder asks once. The open descriptor carries the lock, so a
// FileLock owns exactly one. A move passes it on and leaves -1 behind, and closing it frees the
// lock.
constexpr std::chrono::milliseconds kLockPoll{20};

}  // namespace

Result<std::optional<FileLock>> FileLock::take(const std::filesystem::path& path,
                                               std::chrono::milliseconds patience) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0666);
    if (fd < 0) return last_os_error().context(fmt::format("Opening {}", path.string()));
    // Owned from here on, so that each return below closes the descriptor.
    FileLock lock(fd);
    const auto give_up = std::chrono::steady_clock::now() + patience;
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK && errno != EINTR)
            return last_os_error().context(fmt::format("Locking {}", path.string()));
        // Tested only after a failed try, so a patience of zero still makes one attempt.
        if (std::chrono::steady_clock::now() >= give_up) return std::optional<FileLock>();
        std::this_thread::sleep_for(kLockPoll);
    }
    return std::optional<FileLock>(std::move(lock));
}

std::optional<FileLock> FileLock::hold_folder(const std::filesystem::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    FileLock lock(fd);
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return std::nullopt;
    return std::optional<FileLock>(std::move(lock));
}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

FileLock::~FileLock() {
    if (fd_ >= 0) ::close(fd_);
}

}  // namespace zerel
