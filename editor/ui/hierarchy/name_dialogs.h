// The modal name dialog (save a prefab, rename a file or folder, new folder,
// duplicate or rename a scene) and the revert confirmation: the rules that
// turn the typed name into one command, and the drawing once per frame.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "core/json/json_value.h"
#include "core/result.h"
#include "editor/app/hierarchy_types.h"

namespace zerel::editor {

class EditorApp;

// Trimmed, not empty, no "/" or "\", not beginning with ".".
bool is_plain_name(std::string_view text);
// The path a rename of `old_path` to `name` produces: the old extension
// is kept when the new name has none.
std::string rename_target_path(std::string_view old_path, std::string_view name);

struct DialogCommand {
    std::string name;
    JsonValue arguments;
};
// The command confirming `dialog` with its typed text runs, or the failure
// to report ("Enter a plain name", "Scene outside the project").
Result<DialogCommand> file_dialog_command(const EditorApp& app, const FileDialog& dialog);
// Confirms the open dialog: runs its command; closes it on success, else
// reports the failure and keeps it open with the typed text.
void confirm_file_dialog(EditorApp& app);

// Draws the name dialog and the revert confirmation and acts on the choice.
void show_file_dialogs(EditorApp& app);

}  // namespace zerel::editor
