// The project panel's rules that need no toolkit: the texts of its labels,
// dialogs and prompts, the name and number checks of its fields, and the
// per-kind vocabulary of the Assets tab.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/scene/project_manifest.h"
#include "editor/app/asset_kind.h"
#include "editor/app/document_action.h"
#include "script/build_messages.h"

namespace zerel::editor {

struct KindInfo {
    std::string_view icon;   // info line and drag preview
    std::string_view label;  // tile tooltip and info line
    std::string_view hint;   // info line, may be empty
    std::array<uint8_t, 3> glyph_colour;
};
const KindInfo& kind_info(AssetKind kind);

// The part after the last "/" (all of it without one).
std::string_view last_component(std::string_view path);
// The file name without its last extension; ".name", ".." and "" stay whole.
std::string file_stem_text(std::string_view name);
// The text after the last "."; none for no dot, a leading-only dot or "..".
std::optional<std::string_view> extension_text(std::string_view name);

// "{name}  {count}"; the count left out when 0.
std::string folder_label(std::string_view name, uint64_t count);
// "{n} other folder{s} hidden"; none for 0.
std::optional<std::string> hidden_folders_note(size_t count);

// The asset name dialogs the panel opens.
struct NameDialogText {
    std::string title;
    std::string hint;
    std::string text;
};
NameDialogText rename_file_text(std::string_view path);
NameDialogText rename_folder_text(std::string_view folder);
NameDialogText new_folder_text(std::string_view parent);
// "asset.move"'s "to" for moving `from` into `to_folder`.
std::string move_target(std::string_view from, std::string_view to_folder);
// The "path" of "file.reveal": project-relative when inside, "/" separators.
std::string reveal_argument(const std::filesystem::path& project, const std::filesystem::path& target);

// The Assets info line.
std::string info_line(const std::optional<std::string>& selected, std::optional<std::array<uint64_t, 2>> size,
                      size_t shown);

// Script editor: the language by extension (exactly "cs" or "rs").
enum class HighlightLanguage : uint8_t { CSharp = 0, Rust = 1, Plain = 2 };
HighlightLanguage highlight_language_of(const std::filesystem::path& path);
// "1\n2\n…\nN", N = line feeds + 1.
std::string gutter_text(std::string_view text);
// Lines of the build messages that name `script`; duplicates stay.
std::vector<uint64_t> message_lines(std::span<const BuildMessage> messages,
                                    const std::filesystem::path& script);
// "⚠ E errors · W warnings" and whether any is an error.
std::pair<std::string, bool> build_messages_label(std::span<const BuildMessage> messages);
// The Go to line field: optional "+", then digits; surrounding white space ignored.
std::optional<uint64_t> parse_goto_line(std::string_view text);
// "<path>[ •]  ·  line N".
std::string script_path_label(std::string_view path, bool modified, uint64_t line);
// The byte where line `line` starts (1-based; 0 and 1 the start; past the end the end).
size_t line_start_offset(std::string_view text, uint64_t line);

// Scripts tab: the language group of a file name (extension "cs" or "rs").
std::optional<ScriptBackend> script_group_of(std::string_view file_name);
// The New script row's language once resolved.
ScriptBackend resolve_script_language(std::optional<ScriptBackend> chosen, ScriptBackend active,
                                      std::span<const ScriptBackend> languages);
bool script_name_ok(std::string_view text);     // trimmed, class-name rule
bool generator_name_ok(std::string_view text);  // trimmed, generator-name rule
std::string_view trim_spaces(std::string_view text);

// Scenes tab: the duplicate and rename texts of a scene file name.
std::string duplicate_scene_text(std::string_view file_name);

// The unsaved-changes prompt's sentence.
std::string_view document_action_reason(DocumentAction::Kind kind);
std::string unsaved_sentence(std::optional<std::string_view> scene, std::optional<std::string_view> script,
                             std::string_view reason);
std::string unsaved_script_sentence(std::string_view current, const std::filesystem::path& target);

// What the "New scene" / "Save scene as" window shows for a name.
struct SceneDialogView {
    bool show_file_line = false;
    std::optional<std::string> warning;
    std::string confirm_label;
    bool confirm_enabled = false;
    bool enter_confirms = false;
};
SceneDialogView scene_dialog_view(bool save_as, std::string_view name, bool exists);
// The scene name a saved file gives: its stem with "_" turned into spaces.
std::string scene_name_from_file(const std::filesystem::path& file);

// The "New project" window: the folder created, and whether it may go.
std::filesystem::path new_project_target(std::string_view location, std::string_view name);
bool new_project_ready(std::string_view location, std::string_view name, bool playing);

}  // namespace zerel::editor
