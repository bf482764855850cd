// Scene switches the game asks for during play: a loader thread reads the
// scene, the frame-preparation worker prepares it, and only its answer for
// the same session and generation commits it; any failure keeps the running
// scene and tells the game through its view.
#include <fmt/format.h>

#include <limits>

#include "core/scene/scene_file.h"
#include "editor/play/simulation.h"
#include "script/script_names.h"

namespace zerel {

namespace {

// Runs on the loader thread and works only on its arguments, never on SimulationState; a failed
// load comes back as the error for poll_switch to report.
Result<LoadedScene> load_requested_scene(const std::filesystem::path& root, const std::string& path) {
    Scene scene = ZEREL_TRY(load_scene_file(root / path));
    bool has_parents = false;
    for (const Object& object : scene.objects)
        if (object.parent) has_parents = true;
    // Taken from the objects as loaded, before flattening replaces them.
    std::vector<std::string> warnings = grouped_script_warnings(scene.objects);
    if (has_parents) scene = scene.flattened().scene().clone();
    // Reads the effects for the scene as it will run, so it follows the flattening.
    LoadedSceneEffects effects = ZEREL_TRY(load_effect_asset(root, scene));
    return LoadedScene{std::move(scene), std::move(effects), std::move(warnings)};
}

// Stops at the largest value instead of wrapping to 0, the generation a switch holds while it is
// still loading: 7 gives 8, 4294967295 stays.
uint32_t next_generation(uint32_t generation) {
    return generation == std::numeric_limits<uint32_t>::max() ? generation : generation + 1;
}

// Does all the work that can fail inside the lambda, on `next` and local values, and replaces the
// running state only once that has succeeded. The host is the exception: it is rebound on the way,
// so a failure has to bind it back.
void commit_switch(SimulationState& state, PendingSceneSwitch::Loaded loaded, const std::string& path,
                   uint32_t generation, uint32_t request) {
    Scene& next = loaded.scene;
    std::optional<LookSettings> look;
    Result<EffectRuntime> runtime = [&]() -> Result<EffectRuntime> {
        EffectRuntime effects = ZEREL_TRY(register_effect_templates(loaded.effects.templates, {65536, 256}));
        ZEREL_TRY(effects.advance(state.time, next));
        ZEREL_TRY(effects.spawn_placed_effects(next));
        if (state.host) {
            ZEREL_TRY(state.host->rebind_scene(next));
            look = ZEREL_TRY(state.host->look_settings());
        } else {
            for (const Object& object : next.objects)
                if (object.script)
                    return Error("the scene has entity scripts but no gameplay library is loaded");
        }
        return effects;
    }();
    if (!runtime) {
        // The failure may have come after the host was bound to `next`, which is about to go away.
        if (state.host)
            if (Status rebound = state.host->rebind_scene(state.scene); !rebound)
                state.log(fmt::format("Rebinding the current scene: {}", rebound.error().one_line()), true);
        // poll_switch had sent the new scene to be prepared; this sends the running one again
        // under its unchanged generation.
        state.send_snapshot(state.base_scene, state.view.scene.scene_generation);
        report_switch_failure(state, request, path, runtime.error().one_line());
        return;
    }
    state.effects = std::move(*runtime);
    if (look) state.look = *look;
    if (next.player_spawn) {
        const PlayerSpawn& spawn = *next.player_spawn;
        state.view.position = {spawn.position.x, spawn.position.y, spawn.position.z};
        state.view.yaw = spawn.yaw;
        state.view.pitch = spawn.pitch;
        state.view.active = 1;
    } else {
        // Position, yaw and pitch keep their last values.
        state.view.active = 0;
    }
    // The bodies and the base copy are made from `next`, so both must come before it is moved into
    // the state.
    state.bodies = initial_bodies(next);
    state.base_scene = std::make_shared<const Scene>(next.clone());
    state.scene = std::move(next);
    // Replaces the whole scene record, so the request and state must be set after it.
    state.view.scene = normalize_scene_path(path, generation);
    state.view.scene.scene_request = request;
    state.view.scene.scene_state = 3;
    start_scene_audio(state);
    state.log(fmt::format("Scene {} is running", path), false);
    effects_stage(state);
    publish(state);
}

}  // namespace

// Starts at most one load per request number: 0, the number already in the view, and any request
// during a pending switch are passed over. A failed request is therefore not tried again under the
// same number.
void start_switch(SimulationState& state, const GameUiFrame& frame) {
    if (frame.scene_request == 0 || frame.scene_request == state.view.scene.scene_request ||
        state.pending_switch)
        return;
    state.view.scene.scene_request = frame.scene_request;
    // The view shows 2 from here, then 3 from commit_switch or 4 from report_switch_failure.
    state.view.scene.scene_state = 2;
    auto channel = make_unbounded_channel<Result<LoadedScene>>();
    // The thread gets its own copies of the root and path, as the frame and the state may change
    // while it loads.
    auto body = [sender = std::move(channel.first), root = state.project_root,
                 path = frame.scene_path]() mutable { (void)sender.send(load_requested_scene(root, path)); };
    // A loader whose switch was dropped runs to its end and its result is lost; it is joined before
    // the next one starts (a scene file's read) and when the simulation ends.
    if (state.scene_loader) state.scene_loader.reset();
    Result<NamedThread> started = NamedThread::spawn("zerel-scene-load", std::move(body));
    if (!started) {
        // The view already carries this request, so the report can mark it as failed.
        report_switch_failure(state, frame.scene_request, frame.scene_path, started.error().one_line());
        return;
    }
    state.scene_loader.emplace(std::move(started).value());
    state.log(fmt::format("Gameplay requested scene {}; loading", frame.scene_path), false);
    state.pending_switch =
        PendingSceneSwitch{frame.scene_path, std::move(channel.second), 0, frame.scene_request};
}

// Never waits: it returns at once while the loader is busy, and also when the scene is loaded and
// only its preparation is outstanding.
void poll_switch(SimulationState& state) {
    if (!state.pending_switch) return;
    auto* loading = std::get_if<Receiver<Result<LoadedScene>>>(&state.pending_switch->state);
    if (!loading) return;
    Received<Result<LoadedScene>> received = loading->try_receive();
    if (!received && received.error() == ReceiveError::Empty) return;
    PendingSceneSwitch& pending = *state.pending_switch;
    std::string error;
    if (!received) {
        // The channel closed without delivering a result.
        error = "scene loader stopped";
    } else if (!*received) {
        error = received->error().one_line();
    } else {
        uint32_t generation = next_generation(state.view.scene.scene_generation);
        LoadedScene loaded = std::move(**received);
        for (const std::string& warning : loaded.warnings) state.log(warning, false);
        // A copy goes out for preparation while the original stays in the pending switch. With
        // generation 4 running, 5 is sent, but the view stays at 4 until the commit.
        state.send_snapshot(std::make_shared<const Scene>(loaded.scene.clone()), generation);
        pending.generation = generation;
        // This destroys the receiver that `loading` points to, so `loading` must not be used
        // afterwards.
        pending.state = PendingSceneSwitch::Loaded{std::move(loaded.scene), std::move(loaded.effects)};
        return;
    }
    report_switch_failure(state, pending.request, std::string(pending.path), error);
}

void handle_scene_prepared(SimulationState& state, const sim::ScenePrepared& prepared) {
    // Answers from another session, or arriving after play stopped, change nothing.
    if (prepared.session != state.session || !state.playing) return;
    if (state.pending_switch && state.pending_switch->generation == prepared.generation) {
        if (std::holds_alternative<PendingSceneSwitch::Loaded>(state.pending_switch->state)) {
            // Taken out before either outcome is handled, so the path and scene passed on do not
            // depend on the state's pending switch.
            PendingSceneSwitch pending = std::move(*state.pending_switch);
            state.pending_switch.reset();
            if (prepared.error)
                report_switch_failure(state, pending.request, pending.path, *prepared.error);
            else
                commit_switch(state, std::move(std::get<PendingSceneSwitch::Loaded>(pending.state)),
                              pending.path, pending.generation, pending.request);
            return;
        }
    }
    // The answer is for a newer scene that no loaded switch claims, say 5 while 4 runs, so the
    // running scene is sent again.
    if (!prepared.error && prepared.generation > state.view.scene.scene_generation)
        state.send_snapshot(state.base_scene, state.view.scene.scene_generation);
}

void report_switch_failure(SimulationState& state, uint32_t request, const std::string& path,
                           const std::string& error) {
    std::string kept_path = path;  // `path` may live in the switch dropped here
    state.pending_switch.reset();
    // A newer request in the view must not be marked as failed by an older one.
    if (state.view.scene.scene_request == request) state.view.scene.scene_state = 4;
    state.log(fmt::format("Loading scene {} failed; the current scene keeps running: {}", kept_path, error),
              true);
    publish(state);
}

}  // namespace zerel
