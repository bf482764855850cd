// The per-user configuration folder.
#include "core/config_dir.h"

#include <cstdlib>

namespace zerel {

std::optional<std::filesystem::path> config_dir(std::string_view file_name) {
    std::filesystem::path base;
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && std::filesystem::path(xdg).is_absolute()) {
        base = xdg;
    } else if (const char* appdata = std::getenv("APPDATA")) {
        base = appdata;
    } else if (const char* home = std::getenv("HOME")) {
        base = std::filesystem::path(home) / ".config";
    } else {
        return std::nullopt;
    }
    return base / "zerel" / std::filesystem::path(file_name);
}

}  // namespace zerel
