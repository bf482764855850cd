// The dialog sections.
#include "editor/ui/shell/dialog_sections.h"

#include <imgui.h>
#include <imgui_stdlib.h>

#include "editor/app/editor_app.h"
#include "editor/ui/dialog_pieces.h"
#include "editor/ui/glyphs.h"
#include "editor/ui/shell/shell_style.h"

namespace zerel::editor {

namespace fs = std::filesystem;

namespace {

// The platform's folder picker; a headless editor has none (it would block
// its only thread), so it says so instead.
std::optional<fs::path> pick_folder(EditorApp& app, const std::string& title, const fs::path& start) {
    if (app.headless) {
        app.report_error(title + ": there is no folder picker in a headless editor; type the folder");
        return std::nullopt;
    }
    // An empty result makes both callers keep the text they already have.
    if (!app.file_dialogs) return std::nullopt;
    return app.file_dialogs->pick_folder(title, start);
}

// A combo over `count` labels where the row index is the stored value; `labels` needs at least one
// entry. An out-of-range value, say 5 of 3, previews label 0 and highlights no row, yet stays 5
// until a row is clicked.
void choice_list(const char* id, const char* const* labels, uint8_t count, uint8_t& value) {
    // EndCombo may only follow a BeginCombo that returned true, so a closed combo leaves here.
    if (!ImGui::BeginCombo(id, labels[value < count ? value : 0])) return;
    for (uint8_t i = 0; i < count; ++i) {
        if (ImGui::Selectable(labels[i], i == value) && i != value) value = i;
        note_item(labels[i]);
    }
    ImGui::EndCombo();
}

// Leaves the cursor in the second column, so the widget drawn next becomes the value of this row.
// Needs an open two-column table.
void label_cell(const char* label) {
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    ImGui::TextUnformatted(label);
    ImGui::TableNextColumn();
}

}  // namespace

// Only builds the path and creates nothing on disk. Sanitising happens here, so callers pass the
// name as typed.
fs::path export_folder_in(const fs::path& parent, std::string_view game_name, const ExportTarget& target) {
    return parent / (sanitize_game_name(game_name) + "-" + std::string(target.id));
}

std::string export_target_label(const ExportTarget& target) {
    // Empty when the host matches no export target; then no label gets the suffix.
    std::optional<ExportTarget> host = host_export_target();
    return std::string(target.label) + (host && *host == target ? " (this PC)" : "");
}

// Draws one row per setting and writes edits straight into `values`. A new name or target does not
// rewrite the folder here; the owner learns of it through settings_changed and can tell from
// folder_edited whether the user set the folder.
void export_settings_grid(EditorApp& app, ExportSettingsValues& values) {
    // The disabled block and the style push are closed outside the table's if, because both must
    // be undone even when the table is not drawn.
    ImGui::BeginDisabled(!values.enabled);
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(6.0f, 3.0f));
    if (ImGui::BeginTable("##export_settings", 2)) {
        ImGui::TableSetupColumn("##label", ImGuiTableColumnFlags_WidthFixed);
        ImGui::TableSetupColumn("##value", ImGuiTableColumnFlags_WidthStretch);
        label_cell("Name");
        if (ImGui::InputText("##game_name", &values.game_name)) values.settings_changed = true;
        note_item("Name");
        label_cell("Target");
        if (ImGui::BeginCombo("##export_target", export_target_label(values.target).c_str())) {
            export_target_list(values.target, values.settings_changed);
            ImGui::EndCombo();
        }
        note_item("Target");
        label_cell("Folder");
        // Comes after the name and target rows, so a folder browsed to is named from their latest
        // values.
        export_folder_row(app, values.target, values.game_name, values.folder, values.folder_edited);
        label_cell("Start scene");
        ImGui::TextUnformatted(values.start_scene.c_str());
        label_cell("Gameplay");
        ImGui::TextUnformatted(values.gameplay == 0 ? "C#" : values.gameplay == 1 ? "Rust" : "none");
        ImGui::EndTable();
    }
    ImGui::PopStyleVar();
    ImGui::EndDisabled();
}

// Draws bare rows, so the caller must have a combo or other container open. Clicking the current
// target leaves settings_changed alone.
void export_target_list(ExportTarget& target, bool& settings_changed) {
    for (const ExportTarget& entry : kExportTargets) {
        std::string label = export_target_label(entry);
        if (ImGui::Selectable(label.c_str(), entry == target) && !(entry == target)) {
            target = entry;
            settings_changed = true;
        }
        // Noted without the "(this PC)" suffix, so the name is the same on every host.
        note_item(entry.label);
    }
}

void export_folder_row(EditorApp& app, const ExportTarget& target, const std::string& game_name,
                       std::string& folder, bool& folder_edited) {
    // A fixed width leaves room for the button on the same line.
    ImGui::SetNextItemWidth(330.0f);
    if (ImGui::InputText("##export_folder", &folder)) folder_edited = true;
    note_item("Folder");
    ImGui::SameLine();
    // The part after "##" is not shown but keeps this button's ID apart from the other Browse
    // button's.
    bool browse = ImGui::Button(display_text("Browse…##export").c_str());
    note_item("Browse export");
    if (!browse) return;
    if (std::optional<fs::path> picked = pick_folder(app, "Export game into", fs::path())) {
        // The picked folder is treated as the parent: /games with the name Demo and the id
        // linux-x64 becomes /games/Demo-linux-x64. Typed text is taken as the full folder, with
        // nothing appended.
        folder = export_folder_in(*picked, game_name, target).string();
        folder_edited = true;
    }
}

void scene_template_choice(uint8_t& value) {
    // The position in this array is the value stored, so the order must match the template
    // numbers.
    const char* labels[] = {scene_template_name(0), scene_template_name(1), scene_template_name(2)};
    choice_list("##scene_template", labels, 3, value);
}

void project_template_choice(uint8_t& value) {
    const char* labels[] = {"First-person courtyard", "Empty"};
    choice_list("##project_template", labels, 2, value);
}

// Any value other than 0 or 1 shows both buttons unselected and is kept until one is clicked.
void gameplay_backend_choice(uint8_t& value) {
    if (ImGui::RadioButton("C#", value == 0)) value = 0;
    note_item("C#");
    ImGui::SameLine();
    if (ImGui::RadioButton("Rust", value == 1)) value = 1;
    note_item("Rust");
}

// Unlike the export row, the picked folder replaces the text unchanged, and no flag reports an
// edit.
void project_location_row(EditorApp& app, std::string& location) {
    ImGui::InputText("##project_location", &location);
    ImGui::SameLine();
    bool browse = ImGui::Button(display_text("Browse…##location").c_str());
    note_item("Browse location");
    if (!browse) return;
    // The picker is given the current text as its start folder.
    if (std::optional<fs::path> picked = pick_folder(app, "Project location", fs::path(location)))
        location = picked->string();
}

// `choice` is written only on a click, so an owner that passes it in empty can read empty as "not
// answered yet".
void unsaved_changes_buttons(std::optional<uint8_t>& choice) {
    const char* labels[] = {"Save", "Discard", "Cancel"};
    for (uint8_t i = 0; i < 3; ++i) {
        if (i > 0) ImGui::SameLine();
        if (ImGui::Button(labels[i])) choice = i;
        note_item(labels[i]);
    }
}

// Both flags are only ever set, so the owner has to clear them before the call.
void ok_cancel_buttons(bool& ok, bool& cancel) {
    if (ImGui::Button("OK")) ok = true;
    note_item("OK");
    ImGui::SameLine();
    if (ImGui::Button("Cancel")) cancel = true;
    note_item("Cancel");
    // The false turns off key repeat, so holding Escape counts as one press.
    if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false)) cancel = true;
}

// Three outcomes share the optional: true to revert, false to cancel, and untouched while nothing
// is clicked. Test has_value before the bool, or a cancel looks like no answer.
void revert_cancel_buttons(std::optional<bool>& choice) {
    if (ImGui::Button("Revert")) choice = true;
    note_item("Revert");
    ImGui::SameLine();
    if (ImGui::Button("Cancel")) choice = false;
    note_item("Cancel");
}

}  // namespace zerel::editor
