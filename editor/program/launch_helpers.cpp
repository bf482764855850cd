// Helpers of the entry point.
#include "editor/program/launch_helpers.h"

namespace zerel::editor {

// The value is taken whatever it looks like: in `--lib --request r.json`, `--lib` yields
// "--request" while `--request` still yields "r.json". The first match decides, so the value after
// a repeated option is not looked at.
std::optional<std::filesystem::path> value_after_option(const std::vector<std::string>& args,
                                                        std::string_view option) {
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] != option) continue;
        if (i + 1 >= args.size()) return std::nullopt;
        return std::filesystem::path(args[i + 1]);
    }
    return std::nullopt;
}

std::filesystem::path join_path(const std::filesystem::path& base, std::string path) {
    std::filesystem::path joined = base;
    joined /= std::move(path);
    return joined;
}

Error spawn_error(Error failure) { return Error(failure.message()); }

Error headless_error(Error failure) { return Error(failure.one_line()); }

}  // namespace zerel::editor
