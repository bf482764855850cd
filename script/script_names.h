// The names under which a project's gameplay scripts register their updaters,
// read from source text alone: string arms of the Rust `create_updater` and
// `bind_updaters` matches, and C# classes deriving from Updater<Update,
// BodyState> or implementing IEntityUpdaters.
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/records/object.h"

namespace zerel {

struct Scene;

// Names found under RustScripts/src (rust) or Scripts (C#), sorted by bytes,
// each once. Never fails: what cannot be read is skipped.
std::vector<std::string> scan_script_names(const std::filesystem::path& project_root, bool rust);

// A copy of the text of the same length with comments blanked (line feeds
// kept) and, when `blank_strings`, the bytes inside string quotes blanked.
std::string mask_source_text(std::string_view text, bool blank_strings);

// The longest prefix made of letters and digits of any script, "_" and ".".
std::string_view identifier_prefix(std::string_view token);

// The warning lines of scene validation: one per object whose script no C#
// or Rust source of the project registers.
std::vector<std::string> script_name_warnings(const std::filesystem::path& project_root,
                                              std::span<const Object> objects);

// One warning per scripted object that others are parented to: play mode runs
// the scene flattened, so what its script moves leaves the entities under it
// in place (and an empty root moves nothing that is seen).
struct ObjectWarning {
    uint32_t id = 0;
    std::string message;  // without the "Warning: " of the lines
};
std::vector<ObjectWarning> grouped_script_issues(std::span<const Object> objects);
// The same as "Warning: " lines, as the command line and the Console print them.
std::vector<std::string> grouped_script_warnings(std::span<const Object> objects);

// Whether playing `scene` needs a gameplay library: a player spawn (its camera
// is the game's view controller) or any scripted object.
bool needs_gameplay_code(const Scene& scene);

}  // namespace zerel
