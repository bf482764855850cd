// The global shortcuts, in the order the frame handles them.
#include "editor/ui/shortcuts.h"
#include "editor/ui/window_titles.h"

#include <SDL2/SDL_scancode.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <numbers>
#include <string>
#include <utility>

#include "core/json/json_value.h"
#include "editor/app/editor_app.h"
#include "editor/command/command_actions.h"
#include "editor/command/command_hosts.h"
#include "editor/command/edit_actions.h"
#include "editor/command/selection_actions.h"
#include "editor/ui/glyphs.h"
#include "editor/ui/project/panel_actions.h"
#include "editor/ui/viewport/viewport_pointer.h"

namespace zerel::editor {

namespace {

// Turns one frame's input into editor state changes and a queue of actions. frame_shortcuts,
// escape_shortcut and profiler_shortcut change simple flags at once and append everything heavier
// to a ShortcutOutcome; run_shortcut_actions then carries out its share of that queue in order. A
// consumed press is gone for later checks, so the order of the tests decides which shortcut wins.
// Most editing keys also need a free keyboard, no modal dialog and play stopped.
constexpr Modifiers kNoModifiers{};
// Ctrl chords set both `ctrl` and `command`; a chord with `ctrl` alone would be a different
// Modifiers value.
constexpr Modifiers kCtrl{.ctrl = true, .command = true};
constexpr Modifiers kCtrlShift{.ctrl = true, .shift = true, .command = true};
constexpr Modifiers kAlt{.alt = true};

// Alt+Enter: Alt only, no Ctrl, Shift or command, not a repeat.
bool alt_enter_pressed(const FrameInput& input) {
    // Scans the raw events because the repeat flag matters: holding Enter would otherwise flip
    // fullscreen again with each repeat.
    for (const UiInputEvent& event : input.events) {
        const KeyEvent* key = std::get_if<KeyEvent>(&event);
        if (key && key->pressed && !key->repeat && key->key == SDL_SCANCODE_RETURN && key->modifiers.alt &&
            !key->modifiers.ctrl && !key->modifiers.shift && !key->modifiers.command)
            return true;
    }
    return false;
}

// Replaces the old query, returns to the first result and asks for keyboard focus, so nothing is
// left from the previous use. Ctrl+P passes an empty query, Ctrl+O a prefix.
void open_palette(EditorApp& app, std::string query) {
    app.palette_open = true;
    app.palette.query = std::move(query);
    app.palette.selected = 0;
    app.palette.focus_request = true;
}

// A key chord and the camera angles it sets, in radians.
struct CameraView {
    UiKey key;
    Modifiers modifiers;
    float yaw, pitch;
};

// The views from above and below stop 0.001 short of this, at about 1.5698, since yaw loses its
// meaning when looking exactly along the vertical.
constexpr float kHalfPi = std::numbers::pi_v<float> / 2.0f;

// In the order in which the last pressed wins.
const CameraView kCameraViews[] = {
    {SDL_SCANCODE_1, kCtrl, std::numbers::pi_v<float>, 0.0f},
    {SDL_SCANCODE_3, kCtrl, -kHalfPi, 0.0f},
    {SDL_SCANCODE_7, kCtrl, 0.0f, -(kHalfPi - 0.001f)},
    {SDL_SCANCODE_1, kNoModifiers, 0.0f, 0.0f},
    {SDL_SCANCODE_3, kNoModifiers, kHalfPi, 0.0f},
    {SDL_SCANCODE_7, kNoModifiers, 0.0f, kHalfPi - 0.001f},
    {SDL_SCANCODE_5, kNoModifiers, 0.65f, 0.32f},
};

void viewport_keys(EditorApp& app, EditorUi& ui, FrameInput& input, ImGuiIO* io, ShortcutOutcome& outcome) {
    // All five keys are taken before any is acted on, so a press that loses to another in the same
    // frame is still used up.
    bool w = input.consume(io, SDL_SCANCODE_W, kNoModifiers);
    bool e = input.consume(io, SDL_SCANCODE_E, kNoModifiers);
    bool r = input.consume(io, SDL_SCANCODE_R, kNoModifiers);
    bool f = input.consume(io, SDL_SCANCODE_F, kNoModifiers);
    bool home = input.consume(io, SDL_SCANCODE_HOME, kNoModifiers);
    // With several tool keys in one frame R beats E, and E beats W.
    if (r) {
        ui.gizmo_tool = GizmoTool::Scale;
    } else if (e) {
        ui.gizmo_tool = GizmoTool::Rotate;
    } else if (w) {
        ui.gizmo_tool = GizmoTool::Move;
    }
    if (f) outcome.actions.push_back(ShortcutAction::FrameSelected);
    if (home) outcome.actions.push_back(ShortcutAction::FrameAll);
    // Every view key is consumed; the last one pressed in table order wins.
    const CameraView* chosen = nullptr;
    // No break here, so the loop goes through the whole table. Ctrl+1 and plain 1 in the same
    // frame give the plain view, which stands later.
    for (const CameraView& view : kCameraViews)
        if (input.consume(io, view.key, view.modifiers)) chosen = &view;
    if (chosen) {
        // Only the two angles are written; the rest of the camera's state is left alone.
        app.camera.yaw = chosen->yaw;
        app.camera.pitch = chosen->pitch;
    }
}

void editing_shortcuts(EditorApp& app, EditorUi& ui, FrameInput& input, ImGuiIO* io,
                       ShortcutOutcome& outcome) {
    // Each Shift variant is taken before its plain form.
    bool redo = input.consume(io, SDL_SCANCODE_Z, kCtrlShift);
    // Taking the keys first and acting below separates the order of matching from the order of the
    // queue: undo is queued before redo although redo is matched first.
    bool undo = input.consume(io, SDL_SCANCODE_Z, kCtrl);
    bool duplicate = input.consume(io, SDL_SCANCODE_D, kCtrl);
    bool group = input.consume(io, SDL_SCANCODE_G, kCtrl);
    bool rename = input.consume(io, SDL_SCANCODE_F2, kNoModifiers);
    bool select_all = input.consume(io, SDL_SCANCODE_A, kCtrl);
    bool save_as = input.consume(io, SDL_SCANCODE_S, kCtrlShift);
    bool new_scene = input.consume(io, SDL_SCANCODE_N, kCtrl);
    bool open_scene = input.consume(io, SDL_SCANCODE_O, kCtrl);

    if (save_as) outcome.actions.push_back(ShortcutAction::SaveSceneAs);
    if (new_scene) ui.new_scene_name = std::string();
    if (open_scene) open_palette(app, "Open scene ");
    // Copy, cut and paste arrive as clipboard events, not as key chords, and are queued in the
    // order they came.
    for (const UiInputEvent& event : input.events) {
        const ClipboardInput* clip = std::get_if<ClipboardInput>(&event);
        if (!clip) continue;
        if (clip->kind == ClipboardEvent::Paste) {
            // Text over the limit is dropped whole, with no Paste action queued; text of exactly
            // kPasteLimit still passes.
            if (clip->text.size() > kPasteLimit) continue;
            outcome.pasted_text = clip->text;
        }
        outcome.actions.push_back(clip->kind == ClipboardEvent::Copy  ? ShortcutAction::Copy
                                  : clip->kind == ClipboardEvent::Cut ? ShortcutAction::Cut
                                                                      : ShortcutAction::Paste);
    }
    if (undo) outcome.actions.push_back(ShortcutAction::Undo);
    if (redo) outcome.actions.push_back(ShortcutAction::Redo);
    if (duplicate) outcome.actions.push_back(ShortcutAction::Duplicate);
    if (group) outcome.actions.push_back(ShortcutAction::Group);
    // Checked again when the action runs, since actions queued before it may change the selection.
    if (rename && !app.selection.empty()) outcome.actions.push_back(ShortcutAction::Rename);
    if (select_all) outcome.actions.push_back(ShortcutAction::SelectAll);

    // Delete, Shift+Delete and Ctrl+Backspace all delete. has_press only looks, so the press is
    // not taken from the input.
    bool delete_pressed = input.has_press(SDL_SCANCODE_DELETE, kNoModifiers) ||
                          input.has_press(SDL_SCANCODE_DELETE, {.shift = true}) ||
                          input.has_press(SDL_SCANCODE_BACKSPACE, kCtrl);
    if (delete_pressed) {
        // Delete goes to the asset only when one is selected, the asset selection is still active
        // and the Assets tab is in front. If one of these fails, it applies to the scene
        // selection.
        bool asset =
            ui.selected_asset && app.project_tree.asset_selection_active && app.bottom_tab == kAssetsTab;
        outcome.actions.push_back(asset ? ShortcutAction::DeleteAsset : ShortcutAction::DeleteSelection);
    }
    // While looking around, W and E fly the camera, so they must not switch the gizmo tool as
    // well.
    if (!ui.player_view && !ui.viewport_look_active) viewport_keys(app, ui, input, io, outcome);
}

}  // namespace

void frame_shortcuts(EditorApp& app, EditorUi& ui, FrameInput& input, ImGuiIO* io,
                     const ShortcutContext& context, ShortcutOutcome& outcome) {
    // A. Alt+Enter.
    bool fullscreen_check =
        app.fullscreen || ui.player_view || (app.playing && context.viewport_accepts_game_input);
    if (fullscreen_check && alt_enter_pressed(input)) {
        // Detection above only reads the events, so the press is taken here to keep it from later
        // handlers.
        input.consume(io, SDL_SCANCODE_RETURN, kAlt);
        app.fullscreen = !app.fullscreen;
        // The flag has just been flipped, so its new value names the change that the window still
        // has to make.
        outcome.actions.push_back(app.fullscreen ? ShortcutAction::EnterFullscreen
                                                 : ShortcutAction::LeaveFullscreen);
    }

    // B. Save and palette; Ctrl+Shift+S is left to Save as while the keyboard is free.
    bool leave_for_save_as = context.keyboard_free && input.has_press(SDL_SCANCODE_S, kCtrlShift);
    if (!leave_for_save_as && input.consume(io, SDL_SCANCODE_S, kCtrl)) {
        // An open script in the front tab is saved even during play. A scene is not: play turns
        // the request into a notice.
        if (app.bottom_tab == kScriptEditorTab && ui.open_script) {
            outcome.actions.push_back(ShortcutAction::SaveOpenScript);
        } else if (app.playing) {
            outcome.stop_play_toast = true;
        } else {
            outcome.actions.push_back(ShortcutAction::SaveScene);
        }
    }
    // Has no free-keyboard condition, so the palette opens and closes while a text field is being
    // edited too.
    if (input.consume(io, SDL_SCANCODE_P, kCtrl)) {
        if (app.palette_open) {
            app.palette_open = false;
        } else {
            open_palette(app, std::string());
        }
    }
    if (context.script_editor_focused || (app.bottom_tab == kScriptEditorTab && ui.open_script)) {
        // Runs before the editing shortcuts, which would take Ctrl+G as Group. The press is
        // consumed before open_script is tested, so a focused script editor without a script still
        // uses it up.
        if (input.consume(io, SDL_SCANCODE_G, kCtrl) && ui.open_script) {
            app.bottom_tab = kScriptEditorTab;
            ui.goto_line_prompt = std::string();
        }
    }

    // C. Help overlay, only when the Alt+Enter check was skipped.
    if (!fullscreen_check && context.keyboard_free &&
        (input.consume(io, SDL_SCANCODE_F1, kNoModifiers) || input.has_text("?")))
        app.shortcuts_open = !app.shortcuts_open;

    // D. A press outside the Assets area takes Delete away from it.
    if (!ui.asset_panel_rect) {
        // With no Assets area on screen any press counts as outside. This comes before the editing
        // shortcuts, so a Delete in the same frame already goes to the scene selection.
        if (input.has_pointer_press()) app.project_tree.asset_selection_active = false;
    } else if (const ScreenRect& r = *ui.asset_panel_rect;
               input.has_pointer_press_outside(r.min_x, r.min_y, r.max_x, r.max_y)) {
        app.project_tree.asset_selection_active = false;
    }

    // E. Editing shortcuts.
    if (!app.playing && context.keyboard_free && !context.modal_dialog_open)
        editing_shortcuts(app, ui, input, io, outcome);
}

namespace {

// The open flag of the frontmost open window among those with a close button, none when none is open.
// A window the toolkit has not drawn yet counts as the backmost.
bool* frontmost_closable_window(EditorApp& app, EditorUi& ui) {
    // Each flag is paired with the title used to look up its window, so the title must equal the
    // one the window was opened with. The profiler's passes through display_text for that reason.
    const std::pair<bool*, std::string> windows[] = {
        {&app.preferences_open, kPreferencesTitle},
        {&ui.import_window_open, kImportAssetsTitle},
        {&app.export_dialog_open, kExportGameTitle},
        {&ui.profiler_open, display_text(kProfilerTitle)},
    };
    bool* frontmost = nullptr;
    // One below the -1 given to a window that is not drawn yet, so such a window can still be
    // picked when it is the only open one.
    int frontmost_order = -2;
    for (const auto& [open, title] : windows) {
        if (!*open) continue;
        // Without an ImGui context each window counts as not drawn, and the first open one in the
        // table is returned.
        const ImGuiWindow* window =
            ImGui::GetCurrentContext() ? ImGui::FindWindowByName(title.c_str()) : nullptr;
        const int order = window ? window->FocusOrder : -1;
        // A higher focus order is nearer the front: of orders 3 and 5 the window with 5 is chosen.
        // On a tie the earlier entry stays.
        if (order > frontmost_order) {
            frontmost = open;
            frontmost_order = order;
        }
    }
    return frontmost;
}

}  // namespace

// Gives Escape to the first taker: palette or overlay, then a closable window, then the captured
// mouse, fullscreen, play, and last the selection. One press moves one stage, except that leaving
// fullscreen may also stop play.
void escape_shortcut(EditorApp& app, EditorUi& ui, FrameInput& input, ImGuiIO* io,
                     const ShortcutContext& context, bool game_requests_input, ShortcutOutcome& outcome) {
    if (app.palette_open || app.shortcuts_open) {
        // There is no return after this: the press is used up, so the tests below no longer find
        // it.
        if (input.consume(io, SDL_SCANCODE_ESCAPE, kNoModifiers))
            app.palette_open = app.shortcuts_open = false;
    }
    // The windows with a close button are not popups: Escape closes the frontmost of them as it closes a
    // menu, unless a field is being edited (its Escape cancels the edit).
    if (context.keyboard_free && !context.modal_dialog_open) {
        bool* open = frontmost_closable_window(app, ui);
        // The press is consumed only when there is a window to close; otherwise it stays for the
        // stages below.
        if (open && input.consume(io, SDL_SCANCODE_ESCAPE, kNoModifiers)) {
            *open = false;
            return;
        }
    }
    // Only looks at the press, and leaves Escape entirely to a game that asks for input.
    if (!input.has_press(SDL_SCANCODE_ESCAPE, kNoModifiers) || game_requests_input) return;
    // In an exported game Escape may free the mouse or leave fullscreen, but it does not end play.
    bool may_stop = app.playing && !ui.exported_game;
    // For fullscreen play with the mouse captured, the first press frees the cursor only; the
    // second queues LeaveFullscreen and then StopPlay.
    if (ui.mouse_captured) {
        ui.mouse_captured = false;
        outcome.actions.push_back(ShortcutAction::ReleaseCursor);
    } else if (app.fullscreen) {
        app.fullscreen = false;
        outcome.actions.push_back(ShortcutAction::LeaveFullscreen);
        if (may_stop) outcome.actions.push_back(ShortcutAction::StopPlay);
    } else if (may_stop) {
        outcome.actions.push_back(ShortcutAction::StopPlay);
    } else if (!app.playing && !ui.player_view && context.keyboard_free && !context.modal_dialog_open) {
        // Applied directly and not queued, and only in the plain editor: no play, no player view,
        // a free keyboard and no modal dialog.
        app.selection.clear();
    }
}

void profiler_shortcut(EditorUi& ui, FrameInput& input, ImGuiIO* io, ShortcutOutcome& outcome) {
    if (!input.consume(io, SDL_SCANCODE_F8, kNoModifiers)) return;
    ui.profiler_open = !ui.profiler_open;
    // Opening the profiler frees a captured mouse so the pointer can reach the window. Closing it
    // does not capture the mouse again.
    if (ui.profiler_open && ui.mouse_captured) {
        ui.mouse_captured = false;
        outcome.actions.push_back(ShortcutAction::ReleaseCursor);
    }
}

// Runs the queue in the order it was filled, so each action sees the effects of those before it.
void run_shortcut_actions(EditorApp& app, EditorUi& ui, ShortcutOutcome& outcome) {
    if (outcome.stop_play_toast)
        app.set_status_message_with_kind(ToastKind::Information, "Stop Play to save the scene");
    // Does nothing when no command handler is set, so the named commands are then dropped without
    // a message.
    auto run = [&](std::string_view command, JsonValue arguments) {
        if (app.run_named_command) app.run_named_command(app, command, std::move(arguments));
    };
    // Builds the argument object for `run`; if a key is given twice, the last value stays.
    auto object = [](std::initializer_list<std::pair<const char*, JsonValue>> members) {
        JsonMap map;
        for (const auto& [key, value] : members) map.insert_or_assign(key, value);
        return JsonValue(std::move(map));
    };
    for (ShortcutAction action : outcome.actions) {
        switch (action) {
            case ShortcutAction::SaveOpenScript:
                run("script.save", JsonMap());
                break;
            case ShortcutAction::SaveScene:
                run("scene.save", JsonMap());
                break;
            // The Scene menu's entry, so both open the same dialog under the same rule.
            case ShortcutAction::SaveSceneAs:
                if (std::optional<CommandAction> save_as = find_menu_action(app, "scene.save as");
                    save_as && save_as->enabled && save_as->runner)
                    save_as->runner(app);
                break;
            case ShortcutAction::Undo:
                run("history", object({{"action", "undo"}}));
                break;
            case ShortcutAction::Redo:
                run("history", object({{"action", "redo"}}));
                break;
            // The selection's edits leave the player-spawn marker out.
            case ShortcutAction::Copy:
                (void)copy_selection(app);
                break;
            case ShortcutAction::Cut:
                // The selection is deleted only when the copy succeeded, so a failed cut loses
                // nothing.
                if (copy_selection(app)) delete_selection(app);
                break;
            case ShortcutAction::Paste:
                paste_clipboard(app, outcome.pasted_text);
                break;
            case ShortcutAction::Duplicate:
                duplicate_selection(app);
                break;
            case ShortcutAction::SelectAll:
                set_selection(app);
                break;
            case ShortcutAction::DeleteAsset:
                // The optional is tested again before it is read, as it may have been cleared
                // since the key was handled.
                if (ui.selected_asset)
                    apply_project_panel_action(app, {ProjectPanelAction::Kind::Delete, *ui.selected_asset});
                break;
            case ShortcutAction::DeleteSelection:
                // A selected edit point is removed first; the selected objects are deleted only
                // when there was no such point to remove.
                if (!remove_selected_edit_point(app)) delete_selection(app);
                break;
            case ShortcutAction::FrameAll:
                run("view.frame_all", JsonMap());
                break;
            case ShortcutAction::StopPlay:
                app.stop_play();
                break;
            case ShortcutAction::Group:
                group_selection(app);
                break;
            case ShortcutAction::Rename:
                // Renames the last entry of the selection. Without the test for an empty
                // selection, an earlier delete in the same queue would leave back() with nothing
                // to return.
                if (!app.selection.empty() && !app.playing)
                    apply_hierarchy_action(app, hierarchy_action::BeginRename{app.selection.back()}, {}, {});
                break;
            // Dialogs, renaming, grouping, framing and the window's cursor and
            // fullscreen state belong to the shell and the window; they read
            // the outcome themselves.
            default:
                break;
        }
    }
}

}  // namespace zerel::editor
