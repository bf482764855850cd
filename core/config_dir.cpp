// The per-user configuration folder.
#include "core/config_dir.h"

#include <cstdlib>
#include <system_error>

#include "core/fs/atomic_write.h"
#include "core/fs/file_lock.h"
#include "core/fs/read_file.h"

namespace zerel {

namespace {

// A variable's value when it is set to an absolute path: a relative base would
// put per-user files (the trust record among them) under the working folder.
const char* absolute_variable(const char* name) {
    const char* value = std::getenv(name);
    return value && std::filesystem::path(value).is_absolute() ? value : nullptr;
}

}  // namespace

std::optional<std::filesystem::path> config_dir(std::string_view file_name) {
    std::filesystem::path base;
    if (const char* xdg = absolute_variable("XDG_CONFIG_HOME")) {
        base = xdg;
    } else if (const char* appdata = absolute_variable("APPDATA")) {
        base = appdata;
    } else if (const char* home = absolute_variable("HOME")) {
        base = std::filesystem::path(home) / ".config";
    } else {
        return std::nullopt;
    }
    return base / "zerel" / std::filesystem::path(file_name);
}

Status update_config_file(std::string_view file_name, uint64_t limit, TempName temp_name,
                          const ConfigChange& change) {
    const std::optional<std::filesystem::path> path = config_dir(file_name);
    if (!path) return Error("No per-user configuration folder (set XDG_CONFIG_HOME or HOME)");
    std::error_code error;
    std::filesystem::create_directories(path->parent_path(), error);
    if (error)
        return Error(error.message()).context(fmt::format("Creating {}", path->parent_path().string()));
    std::filesystem::path lock_path = *path;
    lock_path += ".lock";
    std::optional<FileLock> lock = ZEREL_TRY(FileLock::take(lock_path, kConfigLockPatience));
    if (!lock)
        return make_error("Another process has held {} for {} ms", lock_path.string(),
                          kConfigLockPatience.count());
    // A file that does not read within its limit counts as missing: its change replaces it, where
    // failing would leave it in the way of every later change.
    std::string current = read_file_limited(*path, limit).value_or(std::string());
    std::optional<std::string> changed = ZEREL_TRY(change(std::move(current)));
    if (!changed) return {};
    return write_file_atomically(*path, *changed, temp_name)
        .context(fmt::format("Writing {}", path->string()));
}

}  // namespace zerel
