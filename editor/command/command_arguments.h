// Reading the text arguments of the scene, project, view and desktop
// commands, the unsaved-changes test and the scene file extension.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/json/json_value.h"
#include "core/result.h"
#include "core/scene/scene.h"
#include "editor/command/app_forward.h"
#include "editor/command/argument_readers.h"

namespace zerel {

// A string member, else none.
std::optional<std::string> argument_text(const JsonValue& arguments, std::string_view key);
// A string member, else the empty text.
std::string argument_text_or_empty(const JsonValue& arguments, std::string_view key);

// The document scene (the play backup while playing) differs from the saved
// scene, or the script editor holds unsaved changes.
bool has_unsaved_changes(const EditorApp& app);

// True for "zerel" and "prail" (case matters).
bool is_scene_extension(const std::filesystem::path& path);

}  // namespace zerel
