// The running program's path from /proc/self/exe.
#include "editor/app/executable_path.h"

#include <string>
#include <string_view>
#include <system_error>

#include "core/os_error.h"

namespace zerel {

namespace fs = std::filesystem;

// Reads the target of /proc/self/exe and undoes the " (deleted)" ending that Linux appends once
// the running file has been unlinked, for example by a rebuild.
fs::path strip_deleted_suffix(const fs::path& reported) {
    constexpr std::string_view kSuffix = " (deleted)";
    const std::string text = reported.string();
    if (!text.ends_with(kSuffix)) return reported;
    fs::path shortened = text.substr(0, text.size() - kSuffix.size());
    std::error_code error;
    // A program really named "editor (deleted)" exists as reported and keeps its name.
    if (!fs::exists(reported, error) && fs::exists(shortened, error)) return shortened;
    return reported;
}

Result<fs::path> editor_executable_path() {
    std::error_code error;
    fs::path reported = fs::read_symlink("/proc/self/exe", error);
    if (error) return os_error(error.value());
    return strip_deleted_suffix(reported);
}

}  // namespace zerel
