// Text arguments, the unsaved-changes test and the scene file extension.
#include "editor/command/command_arguments.h"

#include "editor/app/editor_app.h"

namespace zerel {

// Turns JSON members into owned strings, so a result doesn't depend on the view it was read from,
// and classifies file names by their last extension.
std::optional<std::string> argument_text(const JsonValue& arguments, std::string_view key) {
    std::optional<std::string_view> text = optional_text(arguments, key);
    if (!text) return std::nullopt;
    return std::string(*text);
}

std::string argument_text_or_empty(const JsonValue& arguments, std::string_view key) {
    return argument_text(arguments, key).value_or(std::string());
}

bool has_unsaved_changes(const EditorApp& app) { return app.has_unsaved_changes(); }

bool is_scene_extension(const std::filesystem::path& path) {
    std::string name = path.filename().string();
    size_t dot = name.rfind('.');
    // A dot in first place starts a hidden name rather than an extension: ".zerel" is refused,
    // while "a.b.zerel" yields "zerel".
    if (dot == std::string::npos || dot == 0) return false;
    std::string_view extension = std::string_view(name).substr(dot + 1);
    return extension == "zerel" || extension == "prail";
}

}  // namespace zerel
