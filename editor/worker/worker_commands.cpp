// The worker's commands: play, scene switches, scene changes, effect previews
// and shutdown, carried out between frames on the worker thread.
#include "editor/worker/frame_worker.h"

#include <algorithm>
#include <limits>

#include "core/effects/effect_command.h"
#include "core/effects/effect_loading.h"

namespace zerel::editor::worker {

namespace {

void log_error(WorkerState& state, std::string text) {
    notify_ui(state, {WorkerEvent::Kind::Log, std::move(text), 1});
}

void post_simulation(WorkerState& state, SimulationCommand command) {
    if (state.simulation) (void)state.simulation->send(std::move(command));
}

// Scene resources are uploaded while no GPU submission can interleave. A frame already recorded
// names the resources being replaced: it is submitted first.
Status upload_resources(WorkerState& state, const Scene& scene, bool stream_textures) {
    state.uploaded_scene.reset();
    state.renamed_scene.reset();
    settle_banded_frame(state);
    submit_prepared_frame(state, true);
    settle_banded_frame(state);
    std::optional<PresentTracker::Locked> locked;
    if (state.tracker) locked.emplace(state.tracker->lock());
    return state.renderer->upload_scene_resources(scene, stream_textures);
}

// A frame of the scene being replaced that still waits for the queue is dropped, not drawn first: on a
// device where the old scene takes long to draw, it would hold the new one back by as much. The next
// frame rebuilds what the dropped one would have written.
void drop_prepared_frame(WorkerState& state) {
    if (!state.pending_frame) return;
    state.renderer->discard(std::move(state.pending_frame->work));
    state.pending_frame.reset();
    state.scene_changed = state.scene_rebuild = true;
}

// The scenes differ at most in names, which nothing uploaded or drawn reads.
bool differs_in_names_only(const Scene& before, const Scene& after) {
    if (before.objects.size() != after.objects.size()) return false;
    // Most edits rename nothing: those compare as they are, without a copy of the scene.
    bool renamed_any = before.name != after.name;
    for (size_t i = 0; i < before.objects.size() && !renamed_any; ++i)
        renamed_any = before.objects[i].name != after.objects[i].name;
    if (!renamed_any) return before == after;
    Scene renamed = after.clone();
    renamed.name = before.name;
    for (size_t i = 0; i < renamed.objects.size(); ++i) renamed.objects[i].name = before.objects[i].name;
    return renamed == before;
}

bool upload_or_report(WorkerState& state, const Scene& scene) {
    Status uploaded = upload_resources(state, scene, true);
    if (!uploaded.ok()) report_file_failure(state, uploaded.error().one_line());
    return uploaded.ok();
}

// The simulation asks for a scene's GPU resources: a scene it is switching
// to, or the running one after an abandoned switch. Every snapshot of this
// session is answered; no play frame is prepared until the simulation
// publishes the scene of that generation.
void prepare_scene_snapshot(WorkerState& state, const PipelineCommand& command) {
    if (command.play_epoch != state.play_epoch || !command.scene) return;
    state.preview.reset();
    const uint32_t generation = command.value;
    Status uploaded = upload_resources(state, *command.scene, true);
    // A sky image that fails leaves the rest installed: the scene runs without it, as in the editor.
    if (!uploaded.ok() && state.renderer->last_upload_installed()) {
        log_error(state, "Material textures: " + uploaded.error().one_line());
        uploaded = ok_status();
    }
    std::optional<std::string> error;
    if (uploaded.ok()) {
        state.play_resources = true;
        state.waiting_for_scene = true;
        state.target_generation = generation;
    } else {
        error = uploaded.error().one_line();
        if (Status restored = upload_resources(state, *state.render_scene, true); !restored.ok())
            report_file_failure(state, "Restoring scene assets: " + restored.error().one_line());
        state.waiting_for_scene = false;
    }
    state.scene_rebuild = state.frame_needed = state.scene_changed = true;
    post_simulation(state, sim::ScenePrepared{std::move(error), command.play_epoch, generation});
}

void effect_preview(WorkerState& state, const PipelineCommand& command) {
    if (state.play_active) {
        log_error(state, "Stop Play before previewing effects");
        return;
    }
    const Instant now = state.clock->now();
    switch (command.action) {
        case PipelineCommand::kTogglePause:
            if (state.preview) state.preview->paused = !state.preview->paused;
            break;
        case PipelineCommand::kStepPreview:
            if (state.preview) {
                state.preview->paused = true;
                state.preview->time += 1.0 / 60.0;
                state.preview->last_advance = now;
            }
            break;
        case PipelineCommand::kClearPreview: {
            state.preview.reset();
            EffectRuntime empty;
            (void)state.renderer->check_particle_budget(empty.snapshot());
            break;
        }
        default: {
            auto started = start_effect_preview(state, command.path, command.value, command.position);
            if (started.ok())
                state.preview = std::move(started).value();
            else
                log_error(state, "Effect preview: " + started.error().one_line());
        }
    }
    state.frame_needed = true;
}

}  // namespace

Result<EffectPreview> start_effect_preview(WorkerState& state, const std::string& path, uint32_t seed,
                                           std::array<float, 3> position) {
    Scene preview_scene = *state.render_scene;
    uint32_t largest = 0;
    for (const EffectTemplate& effect : preview_scene.effects) largest = std::max(largest, effect.id);
    if (largest == std::numeric_limits<uint32_t>::max()) return Error("Effect template IDs exhausted");
    const uint32_t id = largest + 1;
    preview_scene.effects.push_back(EffectTemplate{.id = id, .path = path});
    LoadedSceneEffects loaded = ZEREL_TRY(load_effect_asset(state.project_root, preview_scene));
    EffectRuntime runtime = ZEREL_TRY(register_effect_templates(loaded.templates, EffectBudget{}));
    EffectCommand spawn;
    spawn.kind = uint32_t(EffectCommandKind::Spawn);
    spawn.template_id = id;
    spawn.key = 1;
    spawn.seed = seed;
    spawn.position = position;
    ZEREL_TRY(runtime.apply_commands(std::span(&spawn, 1), preview_scene));
    // A sky image that fails is named by the scene's own upload; the effect was installed beside it.
    if (Status uploaded = upload_resources(state, preview_scene, false);
        !uploaded.ok() && !state.renderer->last_upload_installed())
        return uploaded.error();
    return EffectPreview{std::move(runtime), state.clock->now(), std::nullopt, 0.0, false};
}

namespace {

bool carry_out(WorkerState& state, PipelineCommand command) {
    using Kind = PipelineCommand::Kind;
    switch (command.kind) {
        case Kind::Wake:
            state.shared.frame_wanted->store(false);
            state.frame_needed = true;
            break;
        case Kind::PlaySceneSeen:
            state.play_scene_seen = std::make_pair(command.play_epoch, command.value);
            break;
        case Kind::Play:
            state.preview.reset();
            state.play_epoch = command.play_epoch;
            state.waiting_for_simulation = true;
            state.waiting_for_scene = false;
            if (command.scene) {
                std::optional<std::string> path;
                if (!command.path.empty()) path = std::move(command.path);
                post_simulation(state,
                                sim::Play{command.scene->clone(), std::move(path), command.play_epoch});
            }
            break;
        case Kind::SceneSnapshot:
            prepare_scene_snapshot(state, command);
            break;
        case Kind::FrameReady:
            state.shared.simulation.frame_pending->store(false);
            adopt_play_frame(state);
            break;
        case Kind::Stop:
            state.preview.reset();
            state.play_epoch = command.play_epoch;
            state.waiting_for_simulation = true;
            state.waiting_for_scene = false;
            if (std::exchange(state.play_resources, false) && command.scene)
                upload_or_report(state, *command.scene);
            post_simulation(state,
                            sim::Stop{command.scene ? command.scene->clone() : Scene{}, command.play_epoch});
            break;
        case Kind::Pause:
            post_simulation(state, sim::Pause{command.paused});
            break;
        case Kind::Step:
            post_simulation(state, sim::Step{});
            break;
        case Kind::ResetAccumulation:
            state.renderer->reset_accumulation();
            state.frame_needed = true;
            break;
        case Kind::ViewSettingsChanged:
            state.frame_needed = true;
            break;
        case Kind::SceneChanged:
            // A rename needs no upload: the frame on its way finishes and keeps its samples.
            if (!command.opened && command.scene && state.uploaded_scene &&
                differs_in_names_only(*state.uploaded_scene, *command.scene)) {
                if (draws_scene(state, state.uploaded_scene)) state.renamed_scene = command.scene;
                state.uploaded_scene = command.scene;
                state.frame_needed = true;
                break;
            }
            state.preview.reset();
            state.scene_opened |= command.opened;
            // The frame on its way shows the scene before, whether or not the view asked for says so
            // yet: the upload drops its bands still to come as for a moved view, instead of waiting
            // for all of them (a traced frame's seconds on a CPU device).
            state.scene_changed = true;
            drop_prepared_frame(state);
            if (command.scene && upload_or_report(state, *command.scene))
                state.uploaded_scene = command.scene;
            state.frame_needed = true;
            break;
        case Kind::EffectPreview:
            effect_preview(state, command);
            break;
        case Kind::ReloadLibrary:
            if (command.host)
                post_simulation(state, sim::ReloadLibrary{*command.host, std::move(command.path)});
            break;
        case Kind::Shutdown:
            return false;
    }
    return true;
}

// Counts a forwarded command off; a command a test queued straight into the inbox was never counted.
void forwarded_to_simulation(WorkerState& state) {
    std::atomic<uint32_t>& queued = *state.shared.simulation_commands_queued;
    uint32_t count = queued.load();
    while (count > 0 && !queued.compare_exchange_weak(count, count - 1)) {
    }
}

}  // namespace

bool handle_pipeline_command(WorkerState& state, PipelineCommand command) {
    const bool forwards = PipelineCommand::simulation_bound(command.kind);
    const bool go_on = carry_out(state, std::move(command));
    if (forwards) forwarded_to_simulation(state);
    return go_on;
}

}  // namespace zerel::editor::worker
