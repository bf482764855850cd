// An exclusive lock on a lock file, waited for a bounded time: processes that
// change one file take turns, and a stopped or stuck holder cannot hold the
// others for ever.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <utility>

#include "core/result.h"

namespace zerel {

class FileLock {
public:
    // Creates the lock file when missing and takes its lock; none when another
    // process still holds it after `patience`.
    static Result<std::optional<FileLock>> take(const std::filesystem::path& path,
                                                std::chrono::milliseconds patience);

    // The lock that a living TempDir holds on its folder, taken on an existing folder about to be
    // renamed to a temporary name: the sweep of stale temporaries leaves it alone while held. None
    // when the folder cannot be opened or another process holds it.
    static std::optional<FileLock> hold_folder(const std::filesystem::path& folder);

    FileLock(FileLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    FileLock& operator=(FileLock&& other) noexcept;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    // Released when dropped, or by the kernel when the process dies.
    ~FileLock();

private:
    explicit FileLock(int fd) : fd_(fd) {}
    int fd_;
};

}  // namespace zerel
