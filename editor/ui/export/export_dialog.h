// The Export game window: a form over the editor's export fields, the Export
// button that runs the `export` command, the running export's latest line
// and the last outcome.
#pragma once

#include <string>

namespace zerel::editor {

class EditorApp;

// Opens the window; a blank name becomes the project's name.
void open_export_dialog(EditorApp& app);
// The default folder for the name and target, unless the user chose one.
void refresh_export_default_folder(EditorApp& app);

// What one frame of the window asked for.
struct ExportDialogFrame {
    bool refresh = false;  // the name or the target changed
    bool export_clicked = false;
};

// The window's contents, top to bottom.
void export_dialog_ui(EditorApp& app, ExportDialogFrame& frame);
// After the window: its open flag, then the refresh and the export the frame
// asked for (the export runs the `export` command).
void finish_export_dialog_frame(EditorApp& app, bool open, const ExportDialogFrame& frame);

// The first line of a text, without its line end.
std::string first_line(const std::string& text);

}  // namespace zerel::editor
