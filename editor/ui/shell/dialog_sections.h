// Sections that the project, scene and export dialogs embed: the export
// settings grid with its target list and folder row, the template and
// gameplay choices, the project location row and the button rows. Each
// edits values its owner lends it for the frame and reports clicks through
// flags or an index; none keeps state.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "script/export/export.h"

namespace zerel::editor {

class EditorApp;

// What the Export game dialog lends its settings grid.
struct ExportSettingsValues {
    bool enabled = true;
    bool settings_changed = false;  // set, never cleared, when the name or target changed
    std::string game_name;
    ExportTarget target = kExportTargets[0];
    std::string folder;
    bool folder_edited = false;  // set, never cleared, when the user typed or picked a folder
    std::string start_scene;
    uint8_t gameplay = 2;  // 0 C#, 1 Rust, 2 none
};

// The folder an export picked under `parent` goes to: the sanitised game
// name and the target's id, e.g. <parent>/Demo-linux-x64. The name cannot
// leave `parent`.
std::filesystem::path export_folder_in(const std::filesystem::path& parent, std::string_view game_name,
                                       const ExportTarget& target);
// The target list's label: " (this PC)" after the host's target.
std::string export_target_label(const ExportTarget& target);

void export_settings_grid(EditorApp& app, ExportSettingsValues& values);
void export_target_list(ExportTarget& target, bool& settings_changed);
void export_folder_row(EditorApp& app, const ExportTarget& target, const std::string& game_name,
                       std::string& folder, bool& folder_edited);

void scene_template_choice(uint8_t& value);    // 0 First-person courtyard, 1 Playground, 2 Empty
void project_template_choice(uint8_t& value);  // 0 First-person courtyard, 1 Empty
void gameplay_backend_choice(uint8_t& value);  // 0 C#, 1 Rust
void project_location_row(EditorApp& app, std::string& location);

// 0 Save, 1 Discard, 2 Cancel.
void unsaved_changes_buttons(std::optional<uint8_t>& choice);
// An Escape press anywhere in the frame also cancels (and stays in the input).
void ok_cancel_buttons(bool& ok, bool& cancel);
void revert_cancel_buttons(std::optional<bool>& choice);

}  // namespace zerel::editor
