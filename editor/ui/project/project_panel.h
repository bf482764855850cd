// The project panel in the UI pass: the bottom dock with its tabs, the drag
// preview and the "Delete asset" confirmation, the import window and the
// document dialogs (the unsaved prompts, "New scene" / "Save scene as" and
// "New project"). Each draws from the application state and changes it only after
// drawing.
#pragma once

#include "editor/app/panel_state.h"

namespace zerel::editor {

class EditorApp;
struct EditorUi;
struct FrameInput;

inline constexpr float kDockDefaultHeight = 270.0f;

// Thumbnail intake, the dock (placed from x = `left` to `right` points
// before the right edge, its bottom `bottom` points above the window's) and
// the delete confirmation. Returns the dock's height.
float project_panel_frame(EditorApp& app, EditorUi& ui, FrameInput& input, float left, float bottom,
                          float right = 0.0f);

// The "Import assets" window, while it is open.
void import_window(EditorApp& app, EditorUi& ui);
// The document dialogs and prompts (the unsaved prompts, "New scene" / "Save scene as", "New
// project"); drawn in fullscreen too, so a close held for the unsaved prompt can be answered. True
// when a prompt opened in this pass: a new auto-sized window stays hidden in its first layout, so the
// frame is laid out again and the paint shows it (on a busy CPU device a paint takes a second).
bool project_windows(EditorApp& app, EditorUi& ui, FrameInput& input);

// The project's asset count (the tab label, the tree's root row), once per scan.
size_t project_asset_count(EditorApp& app);

// Pieces the dock draws, shared with the tests.
void bottom_dock(EditorApp& app, EditorUi& ui, FrameInput& input);
void assets_tab(EditorApp& app, EditorUi& ui);

}  // namespace zerel::editor
