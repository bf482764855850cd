// File stamps: size and modification time, read through std::filesystem.
#include "core/fs/file_stamp.h"

#include "core/os_error.h"

namespace zerel {

// Asks the file system for the size and then the time, stopping at the first error, which
// read_file_stamp turns into an empty result.
Result<FileChangeStamp> file_change_stamp(const std::filesystem::path& file) {
    std::error_code error;
    const auto size = std::filesystem::file_size(file, error);
    if (error) return os_error(error.value());
    const auto time = std::filesystem::last_write_time(file, error);
    if (error) return os_error(error.value());
    // A raw tick count of the library's file clock: good for comparing stamps, not a calendar
    // date.
    return FileChangeStamp{static_cast<uint64_t>(time.time_since_epoch().count()),
                           static_cast<uint64_t>(size)};
}

std::optional<FileChangeStamp> read_file_stamp(const std::filesystem::path& file) {
    Result<FileChangeStamp> stamp = file_change_stamp(file);
    if (!stamp) return std::nullopt;
    return *stamp;
}

}  // namespace zerel
