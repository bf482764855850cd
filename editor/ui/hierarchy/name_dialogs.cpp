// The name dialog's rules and its drawing with the shared dialog bodies.
#include "editor/ui/hierarchy/name_dialogs.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <filesystem>

#include "core/scene/project_paths.h"
#include "editor/app/editor_app.h"
#include "editor/app/project_folder.h"
#include "editor/command/json_object.h"
#include "editor/command/selection_actions.h"
#include "editor/ui/dialog_pieces.h"

namespace zerel::editor {

namespace {

// Keeps two modal dialogs in step with the editor state and turns a confirmed name into one edit
// command. An engaged app.file_dialog means the name dialog is open: each frame draws it, and a
// confirmation checks the text, maps the dialog's kind to a command and runs it. Success or cancel
// resets app.file_dialog, while a refusal leaves it set with the typed text. The revert question
// works the same way from app.revert_confirm_open.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// The result points into the caller's text and is valid only as long as that text is; blanks alone
// give an empty view.
std::string_view trimmed_view(std::string_view text) {
    while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
    return text;
}

// The text after the last dot of a file name; none without a dot, for a
// name whose only dot leads, and for "..".
std::optional<std::string_view> extension_of(std::string_view file) {
    size_t dot = file.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || file == "..") return std::nullopt;
    // "rock.glb" gives "glb", ".cache" gives none, and "rock." gives an empty extension, which
    // still counts as having one.
    return file.substr(dot + 1);
}

void report(EditorApp& app, const Error& error) { app.report_error_owned(error.one_line()); }

// The dialog's fixed identities in the toolkit.
constexpr const char* kNameDialogId = "##name_dialog";
constexpr const char* kRevertDialogId = "##revert_dialog";

}  // namespace

bool is_plain_name(std::string_view text) {
    text = trimmed_view(text);
    // The emptiness test comes first because front() on an empty view is undefined.
    return !text.empty() && text.find('/') == std::string_view::npos &&
           text.find('\\') == std::string_view::npos && text.front() != '.';
}

std::string rename_target_path(std::string_view old_path, std::string_view name) {
    size_t slash = old_path.rfind('/');
    std::string_view file = slash == std::string_view::npos ? old_path : old_path.substr(slash + 1);
    std::string renamed(name);
    std::optional<std::string_view> extension = extension_of(file);
    // "assets/rock.glb" renamed to "stone" gives "assets/stone.glb", and to "stone.obj" gives
    // "assets/stone.obj". The old extension is searched only after the last slash, so a dot in a
    // folder name is not taken for one.
    if (extension && !extension_of(name)) renamed += "." + std::string(*extension);
    if (slash == std::string_view::npos) return renamed;
    return std::string(old_path.substr(0, slash)) + "/" + renamed;
}

Result<DialogCommand> file_dialog_command(const EditorApp& app, const FileDialog& dialog) {
    if (!is_plain_name(dialog.text)) return Error("Enter a plain name");
    const std::string t(trimmed_view(dialog.text));
    switch (dialog.kind) {
        case FileDialogKind::SavePrefab:
            // The ids come from the selection at the moment of confirming, not from the dialog.
            return DialogCommand{"prefab.save",
                                 json_object({{"ids", id_array(selection_top_level_ids(app))}, {"name", t}})};
        case FileDialogKind::RenameAsset:
            return DialogCommand{"asset.move", json_object({{"from", dialog.path},
                                                            {"to", rename_target_path(dialog.path, t)}})};
        case FileDialogKind::NewFolder:
            // An empty path means the new folder has no parent folder in its path, so the name
            // stands alone without a leading slash.
            return DialogCommand{"asset.new_folder",
                                 json_object({{"path", dialog.path.empty() ? t : dialog.path + "/" + t}})};
        case FileDialogKind::DuplicateScene: {
            // The open scene is duplicated by name alone; a different scene also needs its
            // project-relative path, and is refused when it has none.
            if (std::filesystem::path(dialog.path) == app.scene_path)
                return DialogCommand{"scene.duplicate", json_object({{"name", t}})};
            std::optional<std::string> relative = project_relative_path(app.project_root, dialog.path);
            if (!relative) return Error("Scene outside the project");
            return DialogCommand{"scene.duplicate", json_object({{"name", t}, {"path", *relative}})};
        }
        case FileDialogKind::RenameScene: {
            std::optional<std::string> relative = project_relative_path(app.project_root, dialog.path);
            if (!relative) return Error("Scene outside the project");
            return DialogCommand{"asset.move",
                                 json_object({{"from", *relative},
                                              {"to", rename_target_path(*relative, sanitize_file_name(t))}})};
        }
    }
    // Reached only by a kind value that matches no case above.
    return Error("Enter a plain name");
}

void confirm_file_dialog(EditorApp& app) {
    if (!app.file_dialog) return;
    // Built anew on each confirmation, so a retry after a failure uses the corrected text.
    Result<DialogCommand> command = file_dialog_command(app, *app.file_dialog);
    if (!command) return report(app, command.error());
    // A failed command is reported by the runner; the dialog stays open.
    if (!run_edit_command(app, command->name, std::move(command->arguments))) return;
    app.file_dialog.reset();
}

void show_file_dialogs(EditorApp& app) {
    if (app.file_dialog) {
        // Setting app.file_dialog is enough to open the dialog: the popup follows at the next
        // draw, and this check keeps it from being opened again every frame.
        if (!ImGui::IsPopupOpen(kNameDialogId)) ImGui::OpenPopup(kNameDialogId);
        bool confirm = false, cancel = false;
        if (ImGui::BeginPopupModal(kNameDialogId, nullptr,
                                   ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoTitleBar)) {
            // This reference dies when app.file_dialog is reset below, so later code goes through
            // app.file_dialog again.
            FileDialog& dialog = *app.file_dialog;
            name_entry_dialog_body(dialog.title, dialog.hint, dialog.text, dialog.focus_pending, confirm,
                                   cancel);
            if (cancel) {
                app.file_dialog.reset();
                ImGui::CloseCurrentPopup();
            } else if (confirm) {
                confirm_file_dialog(app);
                // A refused name stays in the field, which takes the keyboard again for the correction.
                if (app.file_dialog)
                    app.file_dialog->focus_pending = true;
                else
                    ImGui::CloseCurrentPopup();
            }
            // EndPopup must match a BeginPopupModal that returned true, even after
            // CloseCurrentPopup.
            ImGui::EndPopup();
        }
    }
    if (app.revert_confirm_open) {
        if (!ImGui::IsPopupOpen(kRevertDialogId)) ImGui::OpenPopup(kRevertDialogId);
        if (ImGui::BeginPopupModal(kRevertDialogId, nullptr,
                                   ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoTitleBar)) {
            std::optional<uint8_t> choice;
            revert_scene_dialog_body(app.scene_path, choice);
            if (choice) {
                // Cleared before the command runs, so the dialog closes whatever the command's
                // result; only choice 1 reverts.
                app.revert_confirm_open = false;
                ImGui::CloseCurrentPopup();
                if (*choice == 1) (void)run_edit_command(app, "scene.revert", JsonValue(JsonMap()));
            }
            ImGui::EndPopup();
        }
    }
}

}  // namespace zerel::editor
