// Menu and palette entries of the view table: the camera's view presets,
// Frame selected and one Select entity entry per object, and Play.
#include "editor/command/view_menus.h"

#include <numbers>

#include "editor/app/editor_app.h"
#include "editor/command/command_actions.h"
#include "editor/command/view_handlers.h"
#include "editor/edit/framing.h"

namespace zerel {

namespace {

// Fills the menus and the command palette with the actions of the view commands. Most actions
// carry a command name with ready-made JSON arguments, while a few carry a runner that works on
// the app directly. Labels, arguments and enabled states are taken from the app when the list is
// built, so a list describes the moment of its making.
JsonValue single_member(std::string_view key, JsonValue value) {
    JsonMap map;
    map.insert_or_assign(std::string(key), std::move(value));
    return JsonValue(std::move(map));
}

// Straight up or down is the limit of the orbit; the presets stop just short,
// where the 7 key and the viewport's View menu stop.
constexpr float kTopPitch = std::numbers::pi_v<float> / 2.0f - 0.001f;

}  // namespace

// Adds the same presets for the menu and the palette, which is why the last parameter has no name.
void camera_set_menu_actions(EditorApp& app, std::vector<CommandAction>& actions, bool) {
    const struct {
        const char* name;
        float yaw;
        float pitch;
        const char* shortcut;
    } kPresets[] = {
        {"Front", 0.0f, 0.0f, "1"},
        {"Back", std::numbers::pi_v<float>, 0.0f, "Ctrl+1"},
        {"Right", std::numbers::pi_v<float> / 2.0f, 0.0f, "3"},
        {"Left", -std::numbers::pi_v<float> / 2.0f, 0.0f, "Ctrl+3"},
        {"Top", 0.0f, kTopPitch, "7"},
        {"Bottom", 0.0f, -kTopPitch, "Ctrl+7"},
        {"Perspective (3/4)", 0.65f, 0.32f, "5"},
    };
    for (const auto& preset : kPresets) {
        JsonMap arguments;
        arguments.insert_or_assign("pitch", static_cast<double>(preset.pitch));
        arguments.insert_or_assign("yaw", static_cast<double>(preset.yaw));
        CommandAction action =
            CommandAction::make_owned("camera.set", "View", fmt::format("{} view", preset.name),
                                      preset.shortcut, !app.playing, JsonValue(std::move(arguments)));
        // All the presets share the command name camera.set, so the preset's name is added to keep
        // their keys distinct.
        action.key = fmt::format("camera.set {}", preset.name);
        action.section = 1;
        // Top and bottom lie beyond the pitch the command accepts: they pose
        // the camera directly.
        if (std::abs(preset.pitch) > 1.45f) {
            // Captures the angles by value, since the preset array is local and gone by the time
            // the action runs.
            action.runner = [yaw = preset.yaw, pitch = preset.pitch](EditorApp& target) {
                // Checked again here because play may have started after the list was built, and
                // this route bypasses the checks of camera_set_handler.
                if (target.playing) return;
                target.camera.yaw = yaw;
                target.camera.pitch = pitch;
            };
        }
        actions.push_back(std::move(action));
    }
}

void camera_focus_menu_actions(EditorApp& app, std::vector<CommandAction>& actions, bool palette) {
    CommandAction frame;
    frame.label = "Frame selected";
    frame.key = "camera.focus";
    frame.group = "View";
    frame.shortcut = "F";
    // Reads the selection when it runs, so it frames what is selected then, not what was selected
    // when the list was built.
    frame.runner = [](EditorApp& target) {
        editor::frame_selected_entities(target.scene, target.selection, target.camera);
    };
    actions.push_back(std::move(frame));
    // The menu gets just the entry above. The entries per object are for the palette, where a
    // large scene adds one for each of its objects.
    if (!palette) return;
    for (const Object& object : app.scene.objects)
        actions.push_back(CommandAction::make_owned(
            "camera.focus", "Select entity", object.name, "", true,
            single_member("ids", JsonValue(JsonArray{JsonValue(static_cast<uint64_t>(object.id))}))));
}

// Label and argument come from the same flag, so an entry that reads "Stop" also sends stop. The
// enabled states of pause and step mirror the conditions play_control_handler checks, so entries
// it would refuse are shown as unavailable.
void play_control_menu_actions(EditorApp& app, std::vector<CommandAction>& actions, bool) {
    CommandAction toggle = CommandAction::make("play.control", "Play", app.playing ? "Stop" : "Play", "",
                                               true, single_member("action", app.playing ? "stop" : "play"));
    toggle.key = "play.control";
    actions.push_back(std::move(toggle));
    CommandAction pause = CommandAction::make("play.control", "Play", "Pause / resume", "", app.playing,
                                              single_member("action", app.paused ? "resume" : "pause"));
    pause.key = "play.control pause";
    pause.order = 1;
    actions.push_back(std::move(pause));
    CommandAction step = CommandAction::make("play.control", "Play", "Step one frame", "",
                                             app.playing && app.paused, single_member("action", "step"));
    step.order = 2;
    actions.push_back(std::move(step));
}

}  // namespace zerel
