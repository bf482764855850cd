// The handlers of the view table: the edit camera, play control, render
// settings and effect previews.
#include "editor/command/view_handlers.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "core/effects/effect_asset_text.h"
#include "core/effects/effect_command.h"
#include "core/effects/effect_validation.h"
#include "core/fs/read_file.h"
#include "core/records/value/argument_enums.h"
#include "core/scene/project_paths.h"
#include "editor/app/editor_app.h"
#include "editor/command/answers.h"
#include "editor/command/command_arguments.h"
#include "editor/command/command_handlers.h"
#include "editor/command/command_helpers.h"
#include "editor/command/command_hosts.h"
#include "editor/command/play_gate.h"
#include "editor/command/project_handlers.h"
#include "editor/command/scene_commit.h"
#include "editor/command/status_answers.h"
#include "editor/edit/framing.h"

namespace zerel {

namespace fs = std::filesystem;

namespace {

// Carries out the view commands on the editor's state and answers each with JSON. The camera,
// render and preview handlers first gather and check their arguments in local values and only then
// write to the app or send to the worker, so arguments they reject change nothing. Pause, step and
// previews reach the worker as pipeline commands when there is one, while gameplay input goes to
// the gameplay input host. Play control answers with the editor's status, and a preview answers
// with the request as it was resolved.
constexpr uint64_t kEffectBytesLimit = 1u << 20;

}  // namespace

// ---- camera.set, camera.focus -----------------------------------------------------------------

Result<JsonValue> camera_set_handler(EditorApp& app, const JsonValue& arguments) {
    ZEREL_TRY(check_scene_edit(app, JsonValue()));
    // All edits go to a copy that is stored after the last check. If yaw is valid but distance is
    // not, the live camera therefore keeps its old yaw as well.
    OrbitCamera camera = app.camera;
    if (const JsonValue* target = argument(arguments, "target")) {
        if (target->kind() != JsonValue::Kind::kArray || target->as_array().size() != 3)
            return Error("target must be an array of 3 numbers");
        float values[3];
        for (int axis = 0; axis < 3; ++axis) {
            // Each element is tested by itself, so an array of the right length that holds a
            // string or null is refused with the same message as one of the wrong length.
            std::optional<double> number = json_number(target->as_array()[axis]);
            if (!number) return Error("target must be an array of 3 numbers");
            values[axis] = static_cast<float>(*number);
        }
        camera.target = {values[0], values[1], values[2]};
    }
    struct Field {
        std::string_view key;
        float OrbitCamera::*member;
    };
    // Pairs each argument key with the camera member it sets, so one loop serves all four. Another
    // scalar needs a row here and a property in camera_set_schema.
    constexpr Field kFields[] = {{"yaw", &OrbitCamera::yaw},
                                 {"pitch", &OrbitCamera::pitch},
                                 {"distance", &OrbitCamera::distance},
                                 {"fov_degrees", &OrbitCamera::fov_degrees}};
    for (const Field& field : kFields) {
        const JsonValue* value = argument(arguments, field.key);
        std::optional<double> number = value ? json_number(*value) : std::nullopt;
        // An absent argument and one that is not a number are treated alike: the camera keeps its
        // current value.
        if (!number) continue;
        float narrowed = static_cast<float>(*number);
        // Tests the value after narrowing, because a number such as 1e39 is finite as a double but
        // too large for a 32-bit float.
        if (!std::isfinite(narrowed)) return Error("Camera values must be finite f32 numbers");
        camera.*field.member = narrowed;
    }
    // The target was narrowed above without a finite test of its own, so the pose as a whole is
    // tested before it is stored.
    if (!camera.has_finite_pose()) return Error("Camera pose must be finite");
    app.camera = camera;
    return camera_json(app.camera);
}

Result<JsonValue> camera_focus_handler(EditorApp& app, const JsonValue& arguments) {
    std::vector<uint32_t> ids = ZEREL_TRY(parse_entity_ids(arguments));
    // Collects the scene's ids once, so each requested id is a quick lookup instead of another
    // pass over the objects. All ids are checked before the selection is touched: with one known
    // and one unknown id, the call fails and the old selection stays.
    std::unordered_set<uint32_t> present;
    for (const Object& object : app.scene.objects) present.insert(object.id);
    for (uint32_t id : ids)
        if (!present.contains(id))
            return make_error("Entity {} not found; zerel_object_list lists entity ids", id);
    // The selection must be replaced before framing, which takes its entities from app.selection
    // and not from the ids.
    set_unique_ids(app.selection, ids);
    editor::frame_selected_entities(app.scene, app.selection, app.camera);
    return camera_json(app.camera);
}

// ---- play.control -------------------------------------------------------------------------------------

Result<JsonValue> play_control_handler(EditorApp& app, const JsonValue& arguments) {
    const PlayAction action = ZEREL_TRY(read_play_args_action(arguments));
    std::optional<uint64_t> job;
    if (action == PlayAction::Play) {
        // These refusals come before toggle_play because that call is a toggle: made while already
        // playing, it would not mean start.
        if (app.playing) return Error("Already playing");
        ZEREL_TRY(app.gameplay_returns("play again"));
        if (app.script_build || app.pipeline.scripts_loading || app.asset_import || app.pending_import_job)
            return Error("Wait for build/load/import to finish");
        // The Play button's gate: builds the scripts first when the project has any.
        editor::toggle_play(app);
        // A build can only have been started by the toggle, since the check above refuses to go on
        // while one is running. Without a build, job stays empty and the answer has no job_id.
        if (app.script_build) job = app.pending_build_job;
        sync_play_session(app);
    } else if (action == PlayAction::Stop) {
        // Stopping when nothing plays is not an error. The lines below still run, so
        // play_after_load is cleared and gameplay input is emptied even if play had not begun yet.
        if (app.playing) app.stop_play();
        sync_play_session(app);
        command_hosts(app).gameplay_input->clear();
        app.play_after_load = false;
        app.game_input_capture[0] = app.game_input_capture[1] = false;
    } else if (action == PlayAction::Pause || action == PlayAction::Resume) {
        // Pause and resume share this branch and set the state outright instead of flipping it, so
        // pausing twice leaves the game paused.
        if (!app.playing) return Error("Not playing");
        app.paused = action == PlayAction::Pause;
        command_hosts(app).gameplay_input->set_paused(app.paused);
        // The worker may be absent. The app's flag and the input host have been updated by then,
        // and only the message is skipped.
        if (app.pipeline.worker) {
            editor::PipelineCommand pause{editor::PipelineCommand::Kind::Pause};
            pause.paused = app.paused;
            app.pipeline.worker->send(std::move(pause));
        }
    } else {
        // A step makes sense only from a paused game, so it is refused both outside play and while
        // the game runs freely.
        if (!app.playing || !app.paused) return Error("Single step requires paused play mode");
        command_hosts(app).step_requested = true;
        if (app.pipeline.worker)
            app.pipeline.worker->send(editor::PipelineCommand{editor::PipelineCommand::Kind::Step});
    }
    // The status is read after the branch has done its work, so it reflects the requested state.
    // The job id is added only if the build is still held at this point and the status is an
    // object.
    JsonValue status = ZEREL_TRY(get_status_handler(app, JsonValue(JsonMap())));
    if (job && app.script_build && status.kind() == JsonValue::Kind::kObject)
        status.as_object().insert_or_assign("job_id", *job);
    return status;
}

// The time is taken as the call is handed over, from the steady clock, so changes to the system
// clock do not disturb it.
Result<JsonValue> game_input_handler(EditorApp& app, const JsonValue& arguments) {
    return command_hosts(app).gameplay_input->submit_remote(arguments, std::chrono::steady_clock::now());
}

// The length is checked before any element is read, and finiteness after narrowing, so [1e39, 0]
// is refused although both numbers are finite doubles.
Result<std::array<float, 2>> read_point_argument(const JsonValue& value) {
    if (value.kind() != JsonValue::Kind::kArray || value.as_array().size() != 2)
        return Error("expected an array of 2 numbers");
    std::array<float, 2> point{};
    for (size_t i = 0; i < 2; ++i) {
        std::optional<double> number = json_number(value.as_array()[i]);
        if (!number) return Error("expected an array of 2 numbers");
        point[i] = static_cast<float>(*number);
        if (!std::isfinite(point[i])) return Error("Points must be finite");
    }
    return point;
}

// ---- render.set -------------------------------------------------------------------------------------------

Result<JsonValue> render_set_handler(EditorApp& app, const JsonValue& arguments) {
    // Changes gather in a copy. The one error return comes before the copy is stored and before
    // vsync and fullscreen are written, so a refused call changes no setting.
    RenderSettings next = app.render_settings;
    // Leaves the slot alone when the key is absent or its value is not a boolean; 0 and 1 do not
    // count as flags.
    auto flag = [&](std::string_view key, bool& slot) {
        if (const JsonValue* value = argument(arguments, key);
            value && value->kind() == JsonValue::Kind::kBool)
            slot = value->as_bool();
    };
    auto number = [&](std::string_view key, float& slot) {
        if (const JsonValue* value = argument(arguments, key))
            if (std::optional<double> n = json_number(*value)) slot = static_cast<float>(*n);
    };
    if (std::optional<std::string> mode = argument_text(arguments, "mode")) next.mode = *mode;
    if (std::optional<std::string> scheduling = argument_text(arguments, "scheduling"))
        next.scheduling = *scheduling;
    number("render_scale", next.render_scale);
    number("slack_ms", next.slack_ms);
    // Read into a local so that the range can be tested before the value enters the settings. The
    // test applies only when the argument was given, so a stored value is not held against an
    // unrelated change. It is written as a negated range so that NaN, which fails both
    // comparisons, is refused too. The lower limit itself passes, since 0.1 narrows to exactly
    // 0.1f.
    float lod_pixel_error = next.lod_pixel_error;
    number("lod_pixel_error", lod_pixel_error);
    if (const JsonValue* value = argument(arguments, "samples_per_frame");
        value && value->kind() == JsonValue::Kind::kUnsigned)
        next.samples_per_frame = static_cast<uint32_t>(value->as_unsigned());
    flag("grid", next.grid);
    flag("denoise", next.denoise);
    flag("temporal_denoise", next.temporal_denoise);
    flag("nvidia_denoise", next.nvidia_denoise);
    flag("hardware_rt", next.hardware_rt);
    flag("mesh_lod", next.mesh_lod);
    flag("lod_tint", next.lod_tint);
    if (argument(arguments, "lod_pixel_error") && !(lod_pixel_error >= 0.1f && lod_pixel_error <= 16.0f))
        return Error("lod_pixel_error must be 0.1..=16 pixels");
    next.lod_pixel_error = lod_pixel_error;
    app.render_settings = next;
    // Vsync and fullscreen live on the app and not in RenderSettings, so they are written
    // separately, once nothing can fail any more.
    if (const JsonValue* vsync = argument(arguments, "vsync");
        vsync && vsync->kind() == JsonValue::Kind::kBool)
        app.vsync_requested = vsync->as_bool();
    if (const JsonValue* full = argument(arguments, "fullscreen");
        full && full->kind() == JsonValue::Kind::kBool)
        app.fullscreen = full->as_bool();
    // Comes after all the writes, so the notification cannot go out with half of the new settings
    // in place.
    app.send_view_settings_changed();
    if (app.repaint) app.repaint();
    return render_settings_json(app);
}

// ---- effect.preview ---------------------------------------------------------------------------------------

Result<JsonValue> effect_preview_handler(EditorApp& app, const JsonValue& arguments) {
    if (app.playing) return Error("Stop play mode before previewing an effect");
    // A missing path becomes empty text and is left to the path check below to judge.
    const std::string path = argument_text_or_empty(arguments, "path");
    if (!is_project_relative_path(path) || !path_extension_is(fs::path(path), "zerelfx"))
        return Error("Effect paths must be project-relative .zerelfx paths");
    editor::EffectPreviewRequest request;
    request.path = path;
    // There is no branch for replay: that word, or no control at all, leaves the request at its
    // initial control value. The text is kept because the answer repeats it.
    std::optional<std::string> control = argument_text(arguments, "control");
    if (control == "pause")
        request.control = editor::EffectPreviewControl::Pause;
    else if (control == "step")
        request.control = editor::EffectPreviewControl::Step;
    else if (control == "stop")
        request.control = editor::EffectPreviewControl::Stop;
    // A stop ends whatever preview runs and reads nothing: a file never saved, since deleted or broken
    // must not keep it from ending.
    if (request.control != editor::EffectPreviewControl::Stop) {
        // Pause and step come through here as well as replay, so an unreadable, malformed or
        // invalid effect is reported to the caller before anything is sent to the worker.
        const fs::path resolved = ZEREL_TRY(resolve_project_path(app.project_root, path));
        // Read with the 1 MiB limit of scene effects.
        Result<std::string> text = read_file_limited(resolved, kEffectBytesLimit);
        if (!text.ok()) return std::move(text).error().context("Reading " + path);
        Result<EffectAsset> effect = read_effect_asset(*text);
        if (!effect.ok()) return std::move(effect).error().context("Parsing " + path);
        ZEREL_TRY(validate_effect_asset(*effect));
    }
    // Without a position: the effect editor's attachment point while it is open, else the camera target.
    const EffectEditorState& effect_editor = app.effect_editor;
    request.position = effect_editor.open ? effect_editor.attachment
                                          : std::array<float, 3>{app.camera.target.x, app.camera.target.y,
                                                                 app.camera.target.z};
    // Overrides the default chosen above. All three numbers must be given; there is no way to move
    // the point along a single axis.
    if (const JsonValue* position = argument(arguments, "position")) {
        if (position->kind() != JsonValue::Kind::kArray || position->as_array().size() != 3)
            return Error("position must be an array of 3 numbers");
        for (size_t axis = 0; axis < 3; ++axis) {
            std::optional<double> number = json_number(position->as_array()[axis]);
            if (!number) return Error("position must be an array of 3 numbers");
            request.position[axis] = static_cast<float>(*number);
        }
    }
    // The worker spawns the preview at this point; one the effect runtime refuses would only fail there,
    // after this answer, with the runtime's text. The camera target or the effect editor's attachment
    // may be that far out as well as an argument.
    if (request.control == editor::EffectPreviewControl::Replay)
        for (float axis : request.position)
            if (!std::isfinite(axis) || std::fabs(axis) > kEffectPlacementLimit)
                return Error("The preview position must be finite and within 10000000 m of the origin");
    if (const JsonValue* seed = argument(arguments, "seed");
        seed && seed->kind() == JsonValue::Kind::kUnsigned)
        request.seed = static_cast<uint32_t>(seed->as_unsigned());
    if (app.pipeline.worker)
        app.pipeline.worker->send(editor::PipelineCommand{
            .kind = editor::PipelineCommand::Kind::EffectPreview, .effect_preview = request});
    if (app.repaint) app.repaint();
    // Built from the request alone, so it tells what was asked for and not what the worker made of
    // it. The position shows the 32-bit values in use: an argument of 0.1 comes back as about
    // 0.100000001.
    JsonMap answer;
    answer.insert_or_assign("control", control.value_or("replay"));
    answer.insert_or_assign("path", path);
    answer.insert_or_assign("position",
                            JsonValue(JsonArray{JsonValue(static_cast<double>(request.position[0])),
                                                JsonValue(static_cast<double>(request.position[1])),
                                                JsonValue(static_cast<double>(request.position[2]))}));
    return JsonValue(std::move(answer));
}

// Looks at the file name only, so a dot in a folder name does not count. "a.b.zerelfx" has the
// extension "zerelfx", while ".zerelfx" has none because its only dot leads the name. The
// comparison is case-sensitive.
bool path_extension_is(const fs::path& path, std::string_view extension) {
    std::string name = path.filename().string();
    size_t dot = name.rfind('.');
    return dot != std::string::npos && dot != 0 && std::string_view(name).substr(dot + 1) == extension;
}

}  // namespace zerel
