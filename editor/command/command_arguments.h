// Reading the plain arguments of the scene, project, view and desktop
// commands, and the document steps they share: the unsaved-changes test and
// making a scene the open document.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/json/json_value.h"
#include "core/result.h"
#include "core/scene/scene.h"
#include "editor/command/app_forward.h"

namespace zerel {

// The member `key` when the arguments are an object holding it.
const JsonValue* argument(const JsonValue& arguments, std::string_view key);
// Only the boolean true counts.
bool argument_true(const JsonValue& arguments, std::string_view key);
// A string member, else none.
std::optional<std::string> argument_text(const JsonValue& arguments, std::string_view key);
// A string member, else the empty text.
std::string argument_text_or_empty(const JsonValue& arguments, std::string_view key);
// Any JSON number as a double.
std::optional<double> json_number(const JsonValue& value);

// The document scene (the play backup while playing) differs from the saved
// scene, or the script editor holds unsaved changes.
bool has_unsaved_changes(const EditorApp& app);

// Makes `scene` the open document at `path`: selection, pending edit, drag
// and history cleared, revision raised, scene published, project tree
// rescanned and camera framed. With `saved` the saved scene is a copy and the
// path goes to the front of the recent scenes; without it the scene counts as
// unsaved until it is saved.
void install_open_scene(EditorApp& app, Scene scene, const std::filesystem::path& path, bool saved);

// True for "zerel" and "prail" (case matters).
bool is_scene_extension(const std::filesystem::path& path);

}  // namespace zerel
