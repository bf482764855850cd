// The view table: camera, play, render settings and input. Records in table order;
// the description of each command is its contract with agents.
#include "editor/command/command_handlers.h"
#include "editor/command/command_table.h"
#include "editor/command/schema_builders.h"
#include "editor/command/view_handlers.h"
#include "editor/command/view_menus.h"

namespace zerel {

namespace {

// Declares the view commands as a constant table and builds the JSON schema of the arguments for
// most of them. Each record ties a command name to its menu hook, surface, handler, description
// and schema builder, and view_commands() hands the table out as a span. The schemas and the
// handlers are linked only by the spelling of the argument keys, so a key must be renamed in both
// places. Ranges given here are mostly not checked again by the handlers.
JsonValue camera_set_schema() {
    // No member is required, because the handler keeps the current value of whatever is left out.
    // The pitch range ends short of straight up or down (pi/2 is about 1.571), so the Top and
    // Bottom menu presets at about 1.570 cannot go through these arguments and set the camera
    // themselves.
    return object_schema(schema_properties({{"target", vec3_schema()},
                                            {"yaw", described(number_schema(),
                                                              "Radians about world Y; positive moves the eye "
                                                              "towards +X")},
                                            {"pitch", described(number_schema(-1.45, 1.45),
                                                                "Radians, the eye's height above the target: "
                                                                "positive looks down on it, negative up")},
                                            {"distance", number_schema(0.05, 10000)},
                                            {"fov_degrees", number_schema(1, 175)}}),
                         {});
}

// Neither id nor ids is marked as required, so choosing between them is left to parse_entity_ids
// in the handler. The list states its own ceiling of 4096 entries, where publish_implicit_limits
// would fill in 1024 for an array without one.
JsonValue camera_focus_schema() {
    return object_schema(
        schema_properties({{"id", entity_id_schema()}, {"ids", array_schema(entity_id_schema(), 1, 4096)}}),
        {});
}

// The action is required. In play_control_handler the last branch takes whatever is not play,
// stop, pause or resume as a step, so a word added here needs a branch of its own there.
JsonValue play_control_schema() {
    return object_schema(
        schema_properties({{"action", enum_schema({"play", "stop", "pause", "resume", "step"})}}),
        {"action"});
}

// Every member is optional, and render_set_handler changes only those it finds, so {"grid": false}
// leaves the other settings alone. A key the handler does not look up would be accepted here and
// then have no effect. The handler repeats the range of lod_pixel_error but not those of
// render_scale, slack_ms and samples_per_frame, for which the numbers here are the only bounds.
JsonValue render_set_schema() {
    return object_schema(schema_properties({{"mode", enum_schema({"Raster", "PathTrace"})},
                                            {"scheduling", enum_schema({"Late", "Immediate", "Throughput"})},
                                            {"render_scale", number_schema(0.25, 1)},
                                            {"samples_per_frame", integer_schema(1, 64)},
                                            {"slack_ms", number_schema(0, 10)},
                                            {"grid", boolean_schema()},
                                            {"denoise", boolean_schema()},
                                            {"temporal_denoise", boolean_schema()},
                                            {"nvidia_denoise", boolean_schema()},
                                            {"hardware_rt", boolean_schema()},
                                            {"vsync", boolean_schema()},
                                            {"fullscreen", boolean_schema()},
                                            {"mesh_lod", boolean_schema()},
                                            {"lod_pixel_error", number_schema(0.1, 16)},
                                            {"lod_tint", boolean_schema()}}),
                         {});
}

// The path is required even to stop a preview, because the handler checks its form before it looks
// at the control. Leaving out control means replay.
JsonValue effect_preview_schema() {
    return object_schema(
        schema_properties(
            {{"path", text_schema()},
             {"control", enum_schema({"replay", "pause", "step", "stop"})},
             {"position", described(vec3_schema(),
                                    "Attachment point; default the effect editor's, else the camera target")},
             {"seed", uint_schema()}}),
        {"path"});
}

// The fields are given by position, so their order must follow the declaration of EditorCommand.
// Schema builders are stored as functions and called when a tool entry is made, which lets the
// table itself stay a compile-time constant. The empty braces in ui.input leave its handler unset;
// it is also the one record here with the FrameLoop class and the one limited to agents. The order
// of the records carries through to the generated lists.
constexpr EditorCommand kViewCommands[] = {
    {CommandUiHook::with_menu(camera_set_menu_actions),
     CommandSurface::both(),
     CommandClass::UiState,
     {.app = camera_set_handler},
     "camera.set",
     "Update the edit camera. Runtime cameras are owned by gameplay; stop play before setting.",
     camera_set_schema,
     CommandEffect::Change},
    {CommandUiHook::with_menu(camera_focus_menu_actions),
     CommandSurface::both(),
     CommandClass::UiState,
     {.app = camera_focus_handler},
     "camera.focus",
     "Select and frame entities (id or ids, with their children) in the edit camera, as F does in the "
     "editor.",
     camera_focus_schema,
     CommandEffect::Change},
    {CommandUiHook::with_menu(play_control_menu_actions),
     CommandSurface::both(),
     CommandClass::UiState,
     {.app = play_control_handler},
     "play.control",
     "Start, stop, pause, resume or single-step gameplay. Status reports requested state; worker transitions "
     "are asynchronous. Play builds the project's scripts first, as the Play button does; the status then "
     "carries that build's job_id (poll zerel_job_get), and play starts once the scripts loaded.",
     play_control_schema,
     CommandEffect::Change},
    {CommandUiHook::with_text("Preferences, the viewport Render menu and the Profiler"),
     CommandSurface::both(),
     CommandClass::UiState,
     {.app = render_set_handler},
     "render.set",
     "Change render mode, sampling, denoising, hardware RT, mesh levels of detail (mesh_lod, "
     "lod_pixel_error, lod_tint debug tint), VSync, fullscreen and scheduling. These are requested settings; "
     "GPU results arrive asynchronously.",
     render_set_schema,
     CommandEffect::Change},
    {CommandUiHook::with_text("keyboard and mouse in play mode"),
     CommandSurface::both(),
     CommandClass::UiState,
     {.app = game_input_handler},
     "game.input",
     "Publish gameplay input directly to the worker mailbox while active play is running, independently of "
     "UI command processing. Keys are legacy mask names (Shift/Ctrl/Alt = left keys) or any zerel_game::Key "
     "name (letters, digits, F1-F12, ...). duration_ms=0 releases held keys; holds last up to five seconds. "
     "Accepted look/jump edges accumulate and are consumed once by the worker. Returns input_id "
     "acknowledging mailbox delivery; matching get_profile frames expose receipt, publication, sampling, "
     "viewport completion and first matching UI GPU completion timings. Physical scanout is not measured.",
     game_input_schema,
     CommandEffect::Change},
    {CommandUiHook::none(),
     CommandSurface::agent_only("people use the mouse and keyboard; this replays such input for agents"),
     CommandClass::FrameLoop,
     {},
     "ui.input",
     "Drive the editor UI like a person: each event runs over one or more UI passes in order, and the call "
     "returns after the last one was laid out (follow with zerel_viewport_capture scope=window to see the "
     "result). Positions are window points (a window capture at the default max_dimension maps 1:1 for a "
     "1920x1080 headless editor). Events, each an object: key (a UI key name such as Escape, Enter, Tab, F1, "
     "Delete, A to Z, Num0 to Num9 or ArrowUp, pressed and released, e.g. with modifiers [\"ctrl\", "
     "\"shift\"]); click [x, y] with button and double; move [x, y] hovers; drag [[x, y], [x, y]] with "
     "button; text types into the focused field; scroll [dx, dy] at [x, y]; wait idles for a number of UI "
     "passes. modifiers apply to any event.",
     ui_input_schema,
     CommandEffect::Change},
    {CommandUiHook::with_text("Effect editor ▸ Play / Pause / Step / Stop"),
     CommandSurface::both(),
     CommandClass::UiState,
     {.app = effect_preview_handler},
     "effect.preview",
     "Preview a .zerelfx effect in the viewport (not saved into the scene), as the effect editor's preview "
     "does: replay (default), pause, step or stop. The .zerelfx format, with examples: docs/effects.md in "
     "the "
     "engine's folder.",
     effect_preview_schema,
     CommandEffect::Change},
};

}  // namespace

// The table has static storage, so the span and pointers to its records stay valid for the whole
// run.
std::span<const EditorCommand> view_commands() { return kViewCommands; }

}  // namespace zerel
