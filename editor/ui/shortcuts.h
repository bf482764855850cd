// The editor's global keyboard shortcuts, read once per frame inside the UI
// pass. A shortcut that fires is taken out of the frame's input so no widget
// drawn later sees it. The decisions are made here; the resulting actions run
// through run_shortcut_actions.
#pragma once

#include <cstddef>
#include <vector>

#include "editor/ui/ui_input.h"
#include "editor/ui/ui_state.h"

struct ImGuiIO;

namespace zerel::editor {

class EditorApp;

enum class ShortcutAction : uint8_t {
    SaveOpenScript,
    SaveScene,
    SaveSceneAs,
    Copy,
    Cut,
    Paste,
    Undo,
    Redo,
    Duplicate,
    Group,
    Rename,
    SelectAll,
    DeleteAsset,
    DeleteSelection,
    FrameSelected,
    FrameAll,
    EnterFullscreen,
    LeaveFullscreen,
    ReleaseCursor,
    StopPlay,
};

// What the shortcuts know of the frame besides the application state.
struct ShortcutContext {
    bool keyboard_free = true;  // no widget holds the keyboard
    bool modal_dialog_open = false;
    bool script_editor_focused = false;
    bool viewport_accepts_game_input = false;
};

// Pasted text longer than this is ignored.
inline constexpr size_t kPasteLimit = 2097152;

struct ShortcutOutcome {
    std::vector<ShortcutAction> actions;
    std::string pasted_text;  // for Paste
    bool stop_play_toast = false;
};

// Steps before the worker's frame is read: fullscreen, save and palette,
// help overlay, focus bookkeeping, editing and viewport keys.
void frame_shortcuts(EditorApp& app, EditorUi& ui, FrameInput& input, ImGuiIO* io,
                     const ShortcutContext& context, ShortcutOutcome& outcome);
// Escape; `game_requests_input` is true when the latest frame's gameplay
// output asks for the cursor or for exclusive input.
void escape_shortcut(EditorApp& app, EditorUi& ui, FrameInput& input, ImGuiIO* io,
                     const ShortcutContext& context, bool game_requests_input, ShortcutOutcome& outcome);
// F8, after the frame's remote requests.
void profiler_shortcut(EditorUi& ui, FrameInput& input, ImGuiIO* io, ShortcutOutcome& outcome);

// Runs the actions through the command table.
void run_shortcut_actions(EditorApp& app, EditorUi& ui, ShortcutOutcome& outcome);

}  // namespace zerel::editor
