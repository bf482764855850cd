// The Preferences window: VSync, the viewport's requested render settings,
// the CPU worker count, the MCP switch and a way to the profiler.
#pragma once

namespace zerel::editor {

class EditorApp;
struct EditorUi;

// The window while app.preferences_open is set; its close button clears it.
void show_preferences(EditorApp& app, EditorUi& ui);
// The window's content.
void settings_window(EditorApp& app, EditorUi& ui);

}  // namespace zerel::editor
