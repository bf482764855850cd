// The path rules the whole system shares: project-relative path texts, file
// extensions, paths shown relative to a project root, safe file names.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace zerel {

// Non-empty, without NUL, backslash or colon, and every "/"-separated
// component a plain name (no root, no leading ".", no "..").
bool is_project_relative_path(std::string_view text);

// True when the text holds a C0 control character, DEL or a C1 control
// character (U+0080..U+009F): names that terminals would act on.
bool has_control_character(std::string_view text);

// True when the text holds a character that makes it read as another text or
// not at all: bidirectional marks, embeddings, overrides and isolates
// (U+061C, U+200E, U+200F, U+202A..U+202E, U+2066..U+2069), the byte-order
// mark U+FEFF and the noncharacters (U+FDD0..U+FDEF, U+xxFFFE, U+xxFFFF).
bool has_deceptive_character(std::string_view text);

// The one check of names and paths from outside (agents, the command line,
// the window): refuses control characters and deceptive ones.
Status check_path_text(std::string_view text);

// The last component of a "/"-separated path when it is a plain name.
std::optional<std::string_view> last_path_component(std::string_view text);

// The text after the last dot of the last component; none for a component
// that begins with its only dot, for "..", and for a path without one.
std::optional<std::string_view> path_extension(std::string_view text);

// "Assets", "Textures", "Audio", "Effects", "Models".
std::vector<std::string> default_asset_folders();

// `path` below `root` as "/"-joined text ("" for the root itself); a path
// outside the root keeps all its components.
std::string project_relative_string(const std::filesystem::path& root, const std::filesystem::path& path);

// Trimmed, every character but letters, digits and "-" as "_", "_" trimmed
// from the ends; "Game" when nothing is left.
std::string sanitize_file_name(std::string_view name);

}  // namespace zerel
