// The per-user configuration folder.
#include "core/config_dir.h"

#include <cstdlib>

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

}  // namespace zerel
