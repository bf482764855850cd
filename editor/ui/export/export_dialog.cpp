// The Export game window.
#include "editor/ui/export/export_dialog.h"

#include <imgui.h>

#include "core/scene/unicode_text.h"
#include "editor/app/editor_app.h"
#include "editor/command/play_gate.h"
#include "editor/ui/dialog_pieces.h"
#include "editor/ui/glyphs.h"
#include "editor/ui/menu_support.h"
#include "editor/ui/shell/dialog_sections.h"
#include "editor/ui/shell/top_bar.h"

namespace zerel::editor {

namespace fs = std::filesystem;

namespace {

// Draws the export form and turns one frame's input into at most one `export` command.
// export_dialog_ui copies the form's fields out of EditorApp, lets the grid edit them and writes
// them back, but only notes a click or a changed setting in ExportDialogFrame.
// finish_export_dialog_frame acts on those notes once the window is done, refreshing the default
// folder before it reads the folder for the command. Everything that lasts between frames, such as
// the name, target, folder, running job and last result, lives in EditorApp.
const ImVec4 kAmberText{230 / 255.0f, 180 / 255.0f, 90 / 255.0f, 1.0f};
const ImVec4 kMuted{134 / 255.0f, 141 / 255.0f, 159 / 255.0f, 1.0f};
const ImVec4 kGreenText{113 / 255.0f, 218 / 255.0f, 171 / 255.0f, 1.0f};
const ImVec4 kRed{235 / 255.0f, 110 / 255.0f, 110 / 255.0f, 1.0f};

std::string trimmed(const std::string& text) { return std::string(trim_unicode_whitespace(text)); }

// The open scene relative to the project when it lies inside, else whole.
std::string start_scene_text(const EditorApp& app) {
    // Works on the path text alone, without touching the disk. With the project at /p, /p/scenes/a
    // gives scenes/a, while /q/a gives ../q/a, whose first part marks it as outside. An empty
    // result means no relative path exists, and it has to be ruled out before begin() is read.
    fs::path relative = app.scene_path.lexically_relative(app.project_root);
    if (!app.scene_path.empty() && !relative.empty() && *relative.begin() != "..") return relative.string();
    return app.scene_path.string();
}

// Long paths wrap inside the window instead of running past its edge.
void wrapped_line(const std::string& text) {
    // A wrap position of 0 means the window's right edge. TextUnformatted prints a percent sign in
    // a path as it is.
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(text.c_str());
    ImGui::PopTextWrapPos();
}

void export_button_row(EditorApp& app, bool busy, ExportDialogFrame& frame) {
    // A name or folder of nothing but whitespace counts as missing. A disabled button reports no
    // click, so export_clicked is set only while no export is running.
    bool ready = !busy && !trimmed(app.export_name).empty() && !trimmed(app.export_output).empty();
    ImGui::BeginDisabled(!ready);
    if (ImGui::Button("Export")) frame.export_clicked = true;
    note_item("Export");
    ImGui::EndDisabled();
    if (!busy) return;
    ImGui::SameLine();
    busy_spinner();
    ImGui::SameLine();
    // The log is empty until the running export writes its first line, and back() needs at least
    // one entry.
    std::string line = app.export_log.empty() ? display_text("Exporting…") : app.export_log.back();
    wrapped_line(line);
    note_item("Export progress");
}

}  // namespace

// Without a line break find gives npos, and substr then returns the whole text. "failed\r\nmore"
// becomes "failed".
std::string first_line(const std::string& text) {
    std::string line = text.substr(0, text.find('\n'));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

// Once the user has edited the folder, later changes of name or target leave it alone.
void refresh_export_default_folder(EditorApp& app) {
    if (app.export_output_edited) return;
    app.export_output =
        default_export_folder(app.project_root, trimmed(app.export_name), app.export_target).string();
}

void open_export_dialog(EditorApp& app) {
    app.export_dialog_open = true;
    // The name is filled in before the refresh because the default folder is built from it.
    if (trimmed(app.export_name).empty()) app.export_name = project_name(app.project_root);
    refresh_export_default_folder(app);
}

void export_dialog_ui(EditorApp& app, ExportDialogFrame& frame) {
    const bool busy = app.export_job != nullptr;
    ImGui::TextUnformatted(
        "Builds a folder that runs on the target PC without ZEREL, Rust or .NET installed.");
    ImGui::Dummy(ImVec2(0.0f, 4.0f));

    ExportSettingsValues values;
    values.enabled = !busy;
    values.game_name = app.export_name;
    values.target = app.export_target;
    values.folder = app.export_output;
    values.folder_edited = app.export_output_edited;
    values.start_scene = start_scene_text(app);
    std::optional<ScriptBackend> backend = active_script_backend(app);
    // An index for the grid: 0 for C#, 1 for the other backend, 2 when no script backend is
    // active.
    values.gameplay = !backend ? 2 : *backend == ScriptBackend::Csharp ? 0 : 1;
    export_settings_grid(app, values);
    // Written back before the rest of the window is drawn, so the target notice and the Export
    // button already follow this frame's edits.
    app.export_name = std::move(values.game_name);
    app.export_target = values.target;
    app.export_output = std::move(values.folder);
    app.export_output_edited = values.folder_edited;
    frame.refresh = values.settings_changed;

    if (app.has_unsaved_changes())
        ImGui::TextColored(kAmberText, "The scene has unsaved changes; the saved scene file is exported.");
    std::optional<ExportTarget> host = host_export_target();
    // An unknown host counts as a different target, so the notice shows then too.
    if (!host || !(*host == app.export_target)) {
        ImGui::PushStyleColor(ImGuiCol_Text, kMuted);
        ImGui::TextWrapped(
            "Cross-target exports need a player for the target. From a source checkout, Windows players "
            "build automatically with Docker when cargo-xwin is unavailable.");
        ImGui::PopStyleColor();
    }
    ImGui::Dummy(ImVec2(0.0f, 4.0f));
    export_button_row(app, busy, frame);

    if (app.export_result && app.export_result->ok) {
        ImGui::PushStyleColor(ImGuiCol_Text, kGreenText);
        wrapped_line("Done: " + app.export_result->text);
        ImGui::PopStyleColor();
        note_item("Export done");
    } else if (app.export_result) {
        ImGui::TextColored(kRed, "Export failed; see the console for details.");
        wrapped_line(first_line(app.export_result->text));
        note_item("Export failure");
    }
    // The window is measured when it first opens; the outcome lines come later and grow it instead of
    // hiding below its edge.
    const float needed =
        ImGui::GetCursorPosY() - ImGui::GetStyle().ItemSpacing.y + ImGui::GetStyle().WindowPadding.y;
    // The cursor stands one item spacing below the last line, so that is taken off and the bottom
    // padding added: cursor 400, spacing 4 and padding 8 need 404. The window only grows here and
    // keeps its width.
    if (needed > ImGui::GetWindowHeight()) ImGui::SetWindowSize(ImVec2(ImGui::GetWindowWidth(), needed));
}

void finish_export_dialog_frame(EditorApp& app, bool open, const ExportDialogFrame& frame) {
    app.export_dialog_open = open;
    // Comes before the arguments are built, so a click in the same frame as a name change exports
    // to the new default folder.
    if (frame.refresh) refresh_export_default_folder(app);
    if (!frame.export_clicked || !app.run_named_command) return;
    JsonMap arguments;
    arguments.insert_or_assign("target", std::string(app.export_target.id));
    arguments.insert_or_assign("name", trimmed(app.export_name));
    arguments.insert_or_assign("output", trimmed(app.export_output));
    app.run_named_command(app, "export", JsonValue(std::move(arguments)));
}

}  // namespace zerel::editor
