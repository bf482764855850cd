// One fixed step of play mode in its stage order, the effects and audio
// stages, the start of scene audio and the publication of a PlayFrame.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <utility>

#include "core/thread/worker_pool.h"
#include "editor/play/simulation.h"
#include "gameplay/animation_commands.h"

namespace zerel {

namespace {

using Milliseconds = std::chrono::duration<float, std::milli>;

// The sum is formed in 64 bits, where two 32-bit values cannot wrap: 4294967290 + 10 gives
// 4294967300 and comes back as 4294967295.
uint32_t saturating_add(uint32_t a, uint32_t b) {
    uint64_t sum = uint64_t(a) + b;
    return sum > std::numeric_limits<uint32_t>::max() ? std::numeric_limits<uint32_t>::max() : uint32_t(sum);
}

// Keeps the newest traces of applied native and agent input for the frames to publish.
void keep_applied_traces(SimulationState& state, const std::vector<InputTrace>& traces) {
    constexpr size_t kKeptTraces = 64;
    if (std::none_of(traces.begin(), traces.end(), [](const InputTrace& t) { return t.source != "ui"; }))
        return;
    // Published frames may still hold the old list, so the kept traces go into a new one.
    auto kept = std::make_shared<std::vector<InputTrace>>();
    if (state.applied_traces) *kept = *state.applied_traces;
    for (const InputTrace& trace : traces)
        if (trace.source != "ui") kept->push_back(trace);
    // The oldest go first: 60 kept and 10 new traces make 70, and the first 6 are erased.
    if (kept->size() > kKeptTraces) kept->erase(kept->begin(), kept->end() - kKeptTraces);
    state.applied_traces = std::move(kept);
}

// Every field is written anew, so the empty StepInput of a single step also clears what the
// previous step left. Look deltas are only summed here; run_world turns yaw and pitch.
void copy_input(ViewState& view, const StepInput& input) {
    view.keys = input.keys;
    view.keys_pressed = input.keys_pressed;
    view.keys_released = input.keys_released;
    view.mouse_captured = input.mouse_captured ? 1 : 0;
    view.jump_pressed = input.jump_pressed ? 1 : 0;
    view.held = input.held;
    view.pressed = input.pressed;
    view.released = input.released;
    view.look = {0, 0};
    for (const auto& delta : input.look_deltas) {
        view.look[0] += delta[0];
        view.look[1] += delta[1];
    }
}

void copy_graphics_status(SimulationState& state, SimTime now) {
    GraphicsStatus status = state.shared.graphics_status->copy();
    ViewState& view = state.view;
    view.supported_settings = status.supported_settings;
    view.render_scale = status.render_scale;
    view.samples_per_frame = status.samples_per_frame;
    view.switch_bits = status.switch_bits;
    // Timing figures more than a second old at the start of the step read as 0, while the settings
    // above are copied at any age.
    bool fresh = status.updated_at >= now - std::chrono::seconds(1);
    view.frames_per_second = fresh ? status.frames_per_second : 0;
    view.frame_interval_ms = fresh ? status.frame_interval_ms : 0;
    view.gpu_frame_ms = fresh ? status.gpu_frame_ms : 0;
}

void copy_viewport(SimulationState& state) {
    const ViewportReport& report = state.viewport;
    state.view.viewport = {report.sizes[0], report.sizes[1], report.sizes[2], report.sizes[3],
                           report.sizes[4], report.hovered,  report.pressed};
}

// Yaw, pitch and state.held_input stay as they are; copy_input fills the view again on the next
// step.
void block_input(ViewState& view) {
    view.keys = 0;
    view.mouse_captured = 0;
    view.look = {0, 0};
    view.jump_pressed = 0;
    view.keys_pressed = 0;
    view.keys_released = 0;
    view.held = {};
    view.pressed = {};
    view.released = {};
}

// Runs before the world, so a pause or input block from the UI takes effect in the same step.
// ui_time advances even while the world is paused, unlike state.time. If the host fails, the
// previous ui_frame stays in place.
Status run_ui(SimulationState& state) {
    state.ui_time += kStepSeconds;
    if (!state.host) return ok_status();
    GameUiFrame frame = ZEREL_TRY(state.host->ui(state.view, state.ui_events, kStepSeconds, state.ui_time));
    const GameUiFrame& previous = *state.ui_frame;
    // Sequence 0 counts as nothing new, so the previous graphics values are carried forward.
    if (frame.graphics.sequence == 0) frame.graphics = previous.graphics;
    // Several catch-up steps can share one publication, so a quit raised in an early step has to
    // be carried into the later frames or it would be lost.
    if (previous.quit) frame.quit = 1;
    if (frame.dropped_widgets || frame.dropped_text || frame.dropped_points) {
        // The totals are all zero only before the first overflow since their last reset, so the
        // message is logged once. Saturating keeps them from wrapping back to zero.
        if (state.ui_overflow == std::array<uint32_t, 3>{})
            state.log(fmt::format("Game UI exceeded its budget ({} widgets, {} text bytes, {} points dropped "
                                  "this frame); content was truncated. Further overflow is counted in "
                                  "diagnostics.",
                                  frame.dropped_widgets, frame.dropped_text, frame.dropped_points),
                      true);
        state.ui_overflow[0] = saturating_add(state.ui_overflow[0], frame.dropped_widgets);
        state.ui_overflow[1] = saturating_add(state.ui_overflow[1], frame.dropped_text);
        state.ui_overflow[2] = saturating_add(state.ui_overflow[2], frame.dropped_points);
    }
    state.ui_frame = std::make_shared<const GameUiFrame>(std::move(frame));
    start_switch(state, *state.ui_frame);
    return ok_status();
}

// Stages 9 to 15; stage 6 has run.
Status run_world(SimulationState& state, bool single, bool blocked, const StepInput& input) {
    // A single step moves the world even while the game UI holds it paused.
    bool world_paused = !single && state.ui_frame->world_paused;
    if (!world_paused) {
        if (blocked) {
            block_input(state.view);
        } else {
            // Pitch is clamped after each delta, so their order counts. With a sensitivity of
            // 0.0025 and a limit of 1.45, deltas of 100 and -40 from pitch 1.4 give 1.45 and then
            // 1.35; their sum of 60 would end at 1.45.
            for (const auto& delta : input.look_deltas) {
                state.view.yaw -= delta[0] * state.look.sensitivity;
                state.view.pitch = std::clamp(state.view.pitch + delta[1] * state.look.sensitivity,
                                              -state.look.max_pitch, state.look.max_pitch);
            }
        }
        state.time += double(kStepSeconds);
        for (Object& object : state.scene.objects)
            if (object.animation && object.animation->playing)
                object.animation->time += object.animation->speed * kStepSeconds;
        const SimTime scan = SimClock::now();
        bool any_dynamic = false;
        for (size_t index : state.bodies)
            if (index < state.scene.objects.size() && state.scene.objects[index].dynamic) any_dynamic = true;
        if (any_dynamic && state.shared.worker_pool)
            state.scene.step_dynamics(kStepSeconds, *state.shared.worker_pool);
        state.step_spans.push_back({scan, SimClock::now(), 0});
        if (state.host) {
            const SimTime tick = SimClock::now();
            // The fixed scripts run after physics, with the advanced time. A failure returns at
            // once, so its span is not recorded and the frame scripts do not run.
            ZEREL_TRY(state.host->tick(state.scene, kStepSeconds, state.time, state.view.keys));
            state.step_spans.push_back({tick, SimClock::now(), 1});
            if (!single) {
                const SimTime frame = SimClock::now();
                ZEREL_TRY(state.host->frame(state.scene, state.view, kStepSeconds, state.time));
                state.step_spans.push_back({frame, SimClock::now(), 2});
            }
        }
    }
    // This lies outside the pause check, so animation commands are applied even while the world
    // stands still.
    if (state.host) {
        CommandBatch<AnimationCommand> batch = ZEREL_TRY(state.host->drain_animations());
        ZEREL_TRY(apply_animation_commands(batch.records(), state.scene, state.project_root));
    }
    return ok_status();
}

// The game failed: effects go, its queued effects are dropped, the session
// pauses and its input with it.
void pause_after_failure(SimulationState& state, std::string message) {
    state.effects.clear();
    // simulation_step still calls effects_stage after a failure; draining here keeps commands
    // queued by the failed step from reaching it.
    if (state.host) (void)state.host->drain_effects();
    state.paused = true;
    state.shared.input->end_session(state.session, false);
    state.send_event({SimulationEvent::Kind::SimulationPaused, std::move(message), false, state.session});
}

bool animation_differs(const std::optional<AnimationState>& a, const std::optional<AnimationState>& b) {
    if (a.has_value() != b.has_value()) return true;
    return a && !(*a == *b);
}

// The vectors are compared exactly, without a tolerance; a NaN component never equals itself and
// so always counts as a change.
bool entity_changed(const Object& running, const Object& base) {
    auto differs = [](Vec3 a, Vec3 b) { return !(a.x == b.x && a.y == b.y && a.z == b.z); };
    return differs(running.transform.position, base.transform.position) ||
           differs(running.transform.rotation, base.transform.rotation) ||
           differs(running.transform.scale, base.transform.scale) ||
           differs(running.velocity, base.velocity) || running.dynamic != base.dynamic ||
           animation_differs(running.animation, base.animation);
}

bool has_clip_source(const Scene& scene) {
    for (const Object& object : scene.objects)
        if (object.audio && object.audio->enabled && object.audio->clip) return true;
    return false;
}

}  // namespace

// The indexes come out in ascending order, which the binary search in publish relies on. With
// object 1 dynamic, object 3 scripted and the rest plain, the result is {1, 3}.
std::vector<size_t> initial_bodies(const Scene& scene) {
    std::vector<size_t> bodies;
    for (size_t i = 0; i < scene.objects.size(); ++i)
        if (scene.objects[i].dynamic || scene.objects[i].script) bodies.push_back(i);
    return bodies;
}

// The view is filled first because the UI and the frame scripts read it. A UI failure skips the
// world, and a failure in either pauses the session, yet effects and audio still run. A single
// step takes no input and runs neither the UI nor the frame scripts.
void simulation_step(SimulationState& state, SimTime scheduled, bool single) {
    SimTime started = SimClock::now();
    StepInput input;
    // The scheduled time is the step's own deadline, not the present, so each catch-up step asks
    // for input at its own moment.
    if (!single) input = state.shared.input->take(InputReader::Step, state.held_input, scheduled);
    copy_input(state.view, input);
    keep_applied_traces(state, input.traces);
    copy_graphics_status(state, started);
    copy_viewport(state);

    // This must be read before run_ui replaces ui_frame. Input is then blocked both in the step
    // that sets the block and in the one that lifts it, so a key that closes a menu does not also
    // act in the world.
    bool blocked_before = state.ui_frame->input_blocked != 0;
    Status result = ok_status();
    if (!single) {
        result = run_ui(state);
        if (result) state.ui_events.clear();
    }
    if (result) {
        bool blocked = blocked_before || state.ui_frame->input_blocked != 0;
        result = run_world(state, single, blocked, input);
    }
    state.step_ms = Milliseconds(SimClock::now() - started).count();
    if (!result) pause_after_failure(state, fmt::format("Simulation paused: {}", result.error().one_line()));
    effects_stage(state);
    audio_stage(state);
}

// handle_command runs this too, outside any step. The runtime gets the absolute time, so such a
// call repeats the current time instead of adding a step. Running effects advance before new
// commands are applied.
void effects_stage(SimulationState& state) {
    if (!state.playing) return;
    Status result = [&]() -> Status {
        ZEREL_TRY(state.effects.advance(state.time, state.scene));
        CommandBatch<EffectCommand> batch;
        if (state.host) batch = ZEREL_TRY(state.host->drain_effects());
        return state.effects.apply_commands(batch.records(), state.scene);
    }();
    if (result) return;
    std::string message = fmt::format("Gameplay effects stopped: {}", result.error().one_line());
    state.effects.clear();
    state.paused = true;
    // The editor must learn of the pause, or it would go on showing Playing.
    state.shared.input->end_session(state.session, false);
    state.send_event({SimulationEvent::Kind::SimulationPaused, std::move(message), false, state.session});
}

// With an active view the listener sits at the player, otherwise at the editor's orbit camera. The
// second vector is level and ignores pitch: yaw 0 gives (1, 0, 0). An orbit camera with yaw 0,
// pitch 0 and distance 5 sits 5 units along +z from its target.
AudioListener audio_listener(SimulationState& state) {
    if (state.view.active) {
        float yaw = state.view.yaw;
        return {state.view.position, {std::cos(yaw), 0.0f, -std::sin(yaw)}};
    }
    OrbitCamera camera = state.shared.editor_camera->copy();
    float sy = std::sin(camera.yaw), cy = std::cos(camera.yaw);
    float sp = std::sin(camera.pitch), cp = std::cos(camera.pitch);
    return {{camera.target.x + camera.distance * sy * cp, camera.target.y + camera.distance * sp,
             camera.target.z + camera.distance * cp * cy},
            {cy, 0.0f, -sy}};
}

namespace {

// A sound that does not start names its clip.
void log_audio_failures(SimulationState& state, std::vector<std::string> messages) {
    for (std::string& message : messages) state.log_file_failure(std::move(message));
}

}  // namespace

void audio_stage(SimulationState& state) {
    AudioListener listener = audio_listener(state);
    CommandBatch<AudioCommand> batch;
    if (state.playing && state.host && state.host->backend() == HostBackend::Native) {
        Result<CommandBatch<AudioCommand>> drained = state.host->drain_audio();
        if (drained)
            batch = std::move(*drained);
        else
            state.log(fmt::format("Gameplay audio: {}", drained.error().one_line()), true);
    }
    // The check comes after the drain, so the host's audio queue is emptied even when no output is
    // open.
    if (!state.audio) return;
    std::vector<std::string> warnings =
        state.audio->apply_commands(state.project_root, state.scene, listener, batch.records());
    state.audio->sync_pause(state.paused || state.ui_frame->world_paused);
    log_audio_failures(state, std::move(warnings));
}

void start_scene_audio(SimulationState& state) {
    state.audio.reset();
    // Without an enabled source that has a clip, no output device is opened and audio_stage
    // applies nothing for this scene.
    if (!has_clip_source(state.scene)) return;
    Result<AudioEngine> engine = AudioEngine::open_output();
    // A missing output does not fail Play: the error is logged and the session runs silently.
    if (!engine) {
        state.log(fmt::format("Audio unavailable: {}", engine.error().one_line()), true);
        return;
    }
    state.log(fmt::format("Audio output: {}", engine->output_info().text()), false);
    log_audio_failures(state,
                       engine->restart_scene_sounds(state.project_root, state.scene, audio_listener(state)));
    state.audio.emplace(std::move(*engine));
}

// Sends the scene as base_scene plus updates for the tracked bodies. An object that differs from
// the base joins state.bodies and is not removed here, so it is still sent after returning to its
// base values.
void publish(SimulationState& state) {
    state.frame_number += 1;
    const std::vector<Object>& running = state.scene.objects;
    const std::vector<Object>& base = state.base_scene->objects;
    for (size_t i = 0; i < std::min(running.size(), base.size()); ++i) {
        if (!entity_changed(running[i], base[i])) continue;
        // Inserting at the lower bound keeps the list sorted and free of duplicates: index 3 goes
        // into {1, 4} before the 4, and index 4 is already there.
        auto at = std::lower_bound(state.bodies.begin(), state.bodies.end(), i);
        if (at == state.bodies.end() || *at != i) state.bodies.insert(at, i);
    }
    auto entities = std::make_shared<std::vector<EntityUpdate>>();
    entities->reserve(state.bodies.size());
    for (size_t index : state.bodies) {
        if (index >= running.size()) continue;
        const Object& object = running[index];
        entities->push_back(
            {index, object.animation, object.id, object.transform, object.velocity, object.dynamic});
    }
    auto frame = std::make_shared<PlayFrame>();
    frame->held_input = state.held_input;
    frame->effects = state.effects.snapshot();
    frame->ui = state.ui_frame;
    frame->base_scene = state.base_scene;
    frame->entities = std::move(entities);
    frame->applied_traces = state.applied_traces;
    frame->frame_number = state.frame_number;
    frame->session = state.session;
    frame->look = state.look;
    frame->time = state.time;
    frame->dropped_time = state.dropped_time;
    frame->ui_overflow = state.ui_overflow;
    frame->view = state.view;
    frame->step_ms = state.step_ms;
    frame->steps_last_wake = state.steps_last_wake;
    // The exchange leaves an empty list behind, so each span is published once.
    frame->step_spans = std::exchange(state.step_spans, {});
    frame->playing = state.playing;
    frame->input_suspended = state.paused || state.ui_frame->world_paused || state.ui_frame->input_blocked;
    {
        // The frame is complete before the lock is taken, so the lock covers only the pointer's
        // replacement.
        std::lock_guard lock(state.shared.frame_slot->mutex);
        state.shared.frame_slot->value = std::move(frame);
    }
    // The slot is filled before the message goes out, so the worker cannot wake to an older frame.
    // While the flag is still set no second message is sent; the slot simply holds the newest
    // frame.
    if (!state.shared.frame_pending->exchange(true)) (void)state.worker.send(WorkerMessage{});
    state.shared.repaint();
}

}  // namespace zerel
