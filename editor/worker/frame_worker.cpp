// The frame-preparation loop: GPU poll, inbox, simulation output adoption,
// hand-off, scheduling and the preparation of one frame.
#include "editor/worker/frame_worker.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace zerel::editor::worker {

void notify_ui(WorkerState& state, WorkerEvent event) {
    // The event is queued before the repaint is asked for, so the repaint can already find it.
    state.events.send(std::move(event));
    if (state.request_repaint) state.request_repaint();
}

void report_file_failure(WorkerState& state, std::string text) {
    // Printed first, because the text is moved into the event on the next line.
    std::fprintf(stderr, "zerel_editor: %s\n", text.c_str());
    notify_ui(state, {WorkerEvent::Kind::Log, std::move(text), 1});
}

namespace {

constexpr std::string_view kPathTracerCompiling =
    "Path tracer: compiling its pipelines; the view is drawn in raster until they are ready";

// Like notify_ui for an error, but the caller can leave out the repaint.
void log_error(WorkerState& state, std::string text, bool repaint) {
    state.events.send(WorkerEvent{WorkerEvent::Kind::Log, std::move(text), 1});
    if (repaint && state.request_repaint) state.request_repaint();
}

std::string error_text(const Error& error) { return error.one_line(); }

void report_texture_failures(WorkerState& state) {
    for (std::string& message : state.renderer->take_messages())
        report_file_failure(state, std::move(message));
}

void send_simulation(WorkerState& state, SimulationCommand command) {
    // Without a simulation the command is dropped, and a failed send is ignored.
    if (state.simulation) (void)state.simulation->send(std::move(command));
}

void stop_on_gpu_error(WorkerState& state) {
    state.renderer->poll();
    auto message = state.renderer->recorded_error();
    // The flag latches: once rendering has stopped, later turns return here, so the Console gets
    // the message once and not on every turn.
    if (!message || state.rendering_stopped) return;
    state.rendering_stopped = true;
    // Drops the outstanding ask for a frame; the stopped flag also blocks the scheduler if
    // something asks again.
    state.frame_needed = false;
    notify_ui(state, {WorkerEvent::Kind::Log, *message + kRenderingStopped, 1});
}

// GPU timestamps read back since the last turn go to their frames' profile records; the newest
// frame time is what the UI shows.
void file_gpu_readouts(WorkerState& state) {
    std::vector<GpuFrameReadout> readouts = state.renderer->take_gpu_readouts();
    if (readouts.empty()) return;
    // Read before the loop below moves the readouts into their records.
    const float newest = readouts.back().total_ms;
    {
        // The history lock is released before the status lock is taken, so the two are not held
        // together here. A readout whose frame has no record in the history is discarded.
        std::lock_guard lock(state.shared.history->mutex);
        for (GpuFrameReadout& readout : readouts)
            if (ProfileFrame* record = find_profile_frame(state.shared.history->value, readout.frame))
                record->gpu = std::move(readout);
    }
    std::lock_guard lock(state.shared.status->mutex);
    state.shared.status->value.gpu_viewport_ms = newest;
}

// Exact comparison: an update that changes nothing must not cause a scene copy or mark the scene
// as changed.
bool same_body(const Object& object, const EntityUpdate& body) {
    return object.animation == body.animation && object.transform == body.transform &&
           object.velocity == body.velocity && object.dynamic == body.dynamic;
}

}  // namespace

// Works only on worker state and leaves the drawing to prepare_one_frame. A missing frame, the one
// adopted last, or one from another play session changes nothing, not even the waiting flags.
void adopt_play_frame(WorkerState& state) {
    std::shared_ptr<const PlayFrame> frame = state.shared.simulation.frame_slot->copy();
    if (!frame || frame->frame_number == state.last_frame_number || frame->session != state.play_epoch)
        return;

    // While a preview is open the tracker follows the preview's snapshots, so the game's effect
    // generation must not reset it.
    if (!state.preview && state.brief_effects.key != frame->effects.runtime_generation)
        state.brief_effects.reset(frame->effects.runtime_generation);
    // A reference to the state's own pointer, so everything compared with the previous frame has
    // to be worked out before latest_frame is assigned further down.
    const auto& previous = state.latest_frame;
    const bool replaced =
        !previous || previous->session != frame->session || previous->base_scene != frame->base_scene;
    if (replaced && frame->base_scene) {
        state.render_scene = frame->base_scene;
        // Forgetting the requested scene makes the first frame after play see the editor's scene
        // as new and bring it back, even if the request still holds the same pointer.
        state.last_request_scene.reset();
        state.renamed_scene.reset();
        state.scene_rebuild = true;
        state.renderer->reset_accumulation();
    }
    // The wait ends only with the frame that carries the awaited generation; until then run_turn
    // passes this flag on and the scheduler reports no frame as due.
    if (state.waiting_for_scene && frame->view.scene.scene_generation == state.target_generation)
        state.waiting_for_scene = false;

    bool bodies_changed = false;
    std::optional<Scene> changed;
    if (frame->entities) {
        for (const EntityUpdate& body : *frame->entities) {
            // Once a copy exists, later updates compare with the copy, so two updates for the same
            // object build on each other.
            const Scene& current = changed ? *changed : *state.render_scene;
            if (body.index >= current.objects.size()) continue;
            // The index is only a shortcut and the id decides: an update made for a different
            // object list is skipped instead of moving the wrong object.
            if (current.objects[body.index].id != body.id) continue;
            if (same_body(current.objects[body.index], body)) continue;
            if (!changed) changed = state.render_scene->clone();  // shared snapshots stay immutable
            Object& object = changed->objects[body.index];
            object.animation = body.animation;
            object.transform = body.transform;
            object.velocity = body.velocity;
            object.dynamic = body.dynamic;
            bodies_changed = true;
        }
    }
    if (changed) state.render_scene = std::make_shared<const Scene>(std::move(*changed));
    // Accumulates rather than assigns, since several PlayFrames may be adopted before one is
    // drawn. Moved bodies alone leave scene_rebuild as it was, which lets the renderer tell them
    // from a new scene.
    state.scene_changed |= replaced || bodies_changed;

    // Native and agent input reaches the profiler with the frame that shows its step.
    if (frame->applied_traces)
        for (const InputTrace& trace : *frame->applied_traces) {
            // Ids must rise. Frames may repeat traces already taken, and those at or below the
            // newest id are skipped, so each enters the history once.
            if (trace.input_id <= state.last_applied_trace) continue;
            state.last_applied_trace = trace.input_id;
            state.input_history.push_back(InputEvent{trace.input_id, frame->session, trace.sequence,
                                                     trace.applied_by_step, trace.received_at,
                                                     trace.accepted_at, trace.source});
        }
    while (state.input_history.size() > kInputHistoryLength) state.input_history.pop_front();

    state.view = frame->view;
    state.play_active = frame->playing;
    state.play_paused = frame->input_suspended;
    state.last_frame_number = frame->frame_number;
    state.latest_frame = frame;
    // Lifts the wait that blocks scheduling and asks for a frame to show the adopted state.
    state.waiting_for_simulation = false;
    state.frame_needed = true;
}

namespace {

// A non-finite or negative pitch limit counts as 0.
float pitch_limit(float limit) { return std::isfinite(limit) && limit > 0.0f ? limit : 0.0f; }

// Moves the history's events that the frame shows into `shown`.
std::vector<InputEvent> take_shown_input(WorkerState& state) {
    const auto& frame = state.latest_frame;
    // An event that needs no simulation is shown by the next frame in any case. The others are
    // shown once the simulation of the same session has applied input up to their sequence number.
    const auto shown_now = [&](const InputEvent& event) {
        if (!event.needs_simulation) return true;
        return frame && event.session == frame->session && event.sequence <= frame->held_input.last_sequence;
    };
    std::vector<InputEvent> shown;
    auto first = std::find_if(state.input_history.begin(), state.input_history.end(), shown_now);
    if (first == state.input_history.end()) return shown;
    std::deque<InputEvent> kept(state.input_history.begin(), first);
    // Both lists keep their order. With applied input up to 6 and a history of sequence 7, a
    // view-only event and sequence 5, the last two are shown and 7 is kept for a later frame.
    for (auto it = first; it != state.input_history.end(); ++it)
        (shown_now(*it) ? shown.push_back(*it) : kept.push_back(*it));
    state.input_history = std::move(kept);
    return shown;
}

bool advance_preview(WorkerState& state, Instant now) {
    EffectPreview& preview = *state.preview;
    // The first call finds no earlier instant and adds no time, so the effect is drawn at its
    // beginning.
    if (!preview.paused && preview.last_advance)
        preview.time += std::chrono::duration<double>(now - *preview.last_advance).count();
    // Updated even while paused; otherwise resuming would add the whole pause to the effect's time
    // in one jump.
    preview.last_advance = now;
    Status advanced = preview.runtime.advance(preview.time, *state.render_scene);
    Status checked = ok_status();
    bool brief = false;
    if (advanced.ok()) {
        EffectSnapshot snapshot = preview.runtime.snapshot();
        brief = track_brief_effects(state.brief_effects, snapshot);
        checked = state.renderer->check_particle_budget(snapshot);
    }
    // The budget check runs only after a successful advance, so at most one of the two can have
    // failed and a frame logs a single error.
    const Status& failed = advanced.ok() ? checked : advanced;
    if (!failed.ok()) {
        log_error(state, "Effect preview: " + error_text(failed.error()), true);
        return false;
    }
    return brief;
}

// Takes a copy of the UI's request, brings scene and settings up to date, latches input and camera
// as late as it can, records the GPU work, fills the profile record and hands both on as the
// pending frame. The scheduler's cached deadline has to survive until the missed-deadline check
// near the end.
void prepare_one_frame(WorkerState& state) {
    // Bands left from the frame before must be submitted or dropped before this one changes the
    // renderer's scene.
    settle_banded_frame(state);
    state.renderer->await_previous_frame();
    FrameRequest request;
    {
        std::lock_guard lock(state.shared.request->mutex);
        if (!state.shared.request->value) {
            // Without a request there is nothing to draw. frame_needed stays set, so a frame is
            // prepared once the UI posts a request.
            state.scheduler.clear_cache();
            return;
        }
        FrameRequest& slot = *state.shared.request->value;
        request = slot;
        // Input, look movement and the sticky flag count for one frame only; the rest stays in the
        // slot, so further frames can be prepared without a new request from the UI.
        slot.input_events.clear();
        slot.look_delta[0] = slot.look_delta[1] = 0.0f;
        slot.sticky = false;
    }
    WorkerClock<PipelineCommand>& clock = *state.clock;
    // Cleared before the work and raised again at the end if the picture is not finished.
    state.frame_needed = false;
    const Instant prepare_start = clock.now();
    FrameRecord record;
    record.prepare_start = prepare_start;

    // Scenes are compared by pointer, not content. During play the scene comes from
    // adopt_play_frame and the requested one is ignored.
    if (!state.play_active && request.scene && request.scene != state.last_request_scene) {
        const bool renamed = request.scene == state.renamed_scene;
        state.render_scene = render_scene_for(request.scene);
        state.last_request_scene = request.scene;
        state.renamed_scene.reset();
        // A rename gives a new pointer but the same picture, so it must neither force a rebuild
        // nor tell the renderer of an edit.
        if (!renamed) {
            state.scene_changed = state.scene_rebuild = true;
            state.renderer->scene_edited();
        }
    }
    const Instant t_setup = clock.now();

    FrameRenderSettings applied = state.renderer->settings();
    // Compared before the new settings are applied, because afterwards both modes would be equal.
    if (request.settings.mode != applied.mode) state.renderer->reset_accumulation();
    const float lod_error = applied.lod_pixel_error;
    applied = request.settings;
    // A request of 0.05 becomes 0.1 and one of 40 becomes 16; a NaN or infinite value keeps the
    // error limit already in use.
    applied.lod_pixel_error = std::isfinite(request.settings.lod_pixel_error)
                                  ? std::clamp(request.settings.lod_pixel_error, 0.1f, 16.0f)
                                  : lod_error;
    state.renderer->apply_settings(applied);
    if (state.renderer->size_viewport(request.viewport_size[0], request.viewport_size[1],
                                      request.uncapped_size))
        ++state.targets_generation;
    state.renderer->update_scene(*state.render_scene, request.highlight, !state.scene_changed,
                                 state.scene_changed && !state.scene_rebuild);
    // Reset only after update_scene has read them; changes arriving from here on belong to the
    // next frame.
    state.scene_changed = state.scene_rebuild = state.scene_opened = false;
    report_texture_failures(state);
    if (auto animation = state.renderer->take_animation_error()) {
        if (!state.play_active) {
            log_error(state, "Animation: " + *animation, false);
        } else {
            // A broken animation during play pauses the simulation, and the event carries the play
            // epoch so that it can be matched to its session. Outside play it is only logged.
            send_simulation(state, sim::Pause{true});
            state.events.send(
                {WorkerEvent::Kind::SimulationPaused, "Animation paused: " + *animation, state.play_epoch});
        }
    }

    // Gameplay input due now joins the events the UI queued with the request.
    const Instant input_taken = clock.now();
    {
        std::lock_guard lock(state.shared.input->mutex);
        auto& due = state.shared.input->value.due;
        request.input_events.insert(request.input_events.end(), due.begin(), due.end());
        due.clear();
    }
    for (const InputEvent& event : request.input_events) state.input_history.push_back(event);
    while (state.input_history.size() > kInputHistoryLength) state.input_history.pop_front();
    std::vector<InputEvent> shown = take_shown_input(state);
    // Keeps the highest input number any frame has shown, so it does not fall when events are
    // shown out of order.
    for (const InputEvent& event : shown) state.max_input_seq = std::max(state.max_input_seq, event.number);

    // The view latch: the play camera with the look input the simulation has not yet applied.
    OrbitCamera camera = request.camera;
    float yaw = state.view.yaw, pitch = state.view.pitch;
    if (state.play_active && !state.play_paused && state.latest_frame) {
        // The look input the simulation has not applied yet, read from where it stopped.
        const LookSettings& look = state.latest_frame->look;
        // With a limit of 0 the clamp below holds the pitch level instead of receiving bounds in
        // the wrong order.
        const float limit = pitch_limit(look.max_pitch);
        StepInput due = state.shared.simulation.input->preview(state.latest_frame->held_input, clock.now());
        for (const auto& [dx, dy] : due.look_deltas) {
            yaw -= dx * look.sensitivity;
            // Clamped after each movement, not once for the sum: from 0.9 with a limit of 1.0,
            // changes of +0.3 and -0.3 give 1.0 and then 0.7, not 0.9.
            pitch = std::clamp(pitch + dy * look.sensitivity, -limit, limit);
        }
    }
    if (state.play_active && state.view.active) {
        // A unit vector for any yaw and pitch, so the point given to the camera below lies exactly
        // one unit from the view position, which matches the 1.0 passed with it.
        const Vec3 forward{std::sin(yaw) * std::cos(pitch), std::sin(pitch), std::cos(yaw) * std::cos(pitch)};
        const Vec3 position{state.view.position[0], state.view.position[1], state.view.position[2]};
        camera = OrbitCamera{position - forward, yaw, pitch, 1.0f, state.view.fov};
    }
    record.spans.push_back({t_setup, clock.now(), 3});

    bool brief = false;
    if (!state.preview) {
        if (state.latest_frame) {
            brief = track_brief_effects(state.brief_effects, state.latest_frame->effects);
            // Going over the particle budget is reported, but the frame is still recorded.
            if (Status checked = state.renderer->check_particle_budget(state.latest_frame->effects);
                !checked.ok())
                log_error(state, "Effect preview: " + error_text(checked.error()), true);
        }
    } else {
        brief = advance_preview(state, clock.now());
    }

    // The game's screen effect shows only while its play runs; Stop draws the picture without it.
    const bool game_effect = state.play_active && state.latest_frame && state.latest_frame->ui;
    state.renderer->set_screen_effect(game_effect ? state.latest_frame->ui->screen_effect : ScreenEffect{});

    const Instant t_record = clock.now();
    RecordedFrame recorded = state.renderer->record_frame(*state.render_scene, camera, request.highlight);
    // Recording updates the scene once more: a texture that failed meanwhile is told now, not at a
    // next frame that nothing may ask for.
    report_texture_failures(state);
    const Instant t_recorded = clock.now();
    // The renderer reports durations, not instants, so the spans are laid end to end. Recording
    // from 0 to 5 ms with 1 ms for instances and 2 ms for the scene gives 0 to 1, 1 to 3 and 3 to
    // 5.
    const Instant a = t_record + from_ms(recorded.instance_ms);
    const Instant b = a + from_ms(recorded.scene_ms);
    record.spans.push_back({t_record, a, 4});
    record.spans.push_back({a, b, 5});
    // The reported durations may add up to slightly more than the measured time; the maximum keeps
    // the last span from ending before it starts.
    record.spans.push_back({b, std::max(b, t_recorded), 6});

    const Instant t_publish = clock.now();
    if (!state.play_active) {
        record.published_scene = state.render_scene;
    } else if (state.latest_frame) {
        const auto seen = std::make_pair(state.play_epoch, state.view.scene.scene_generation);
        // During play the scene goes along only when this epoch and generation differ from the
        // pair marked as seen; otherwise published_scene is not set here.
        if (state.play_scene_seen != seen) record.published_scene = state.latest_frame->base_scene;
    }
    record.spans.push_back({t_publish, clock.now(), 7});

    const Instant prepared = clock.now();
    const Duration total = prepared - prepare_start;
    state.scheduler.record_preparation_time(total);
    // Uses the start, not the end, so the minimum frame interval runs from start to start and is
    // not lengthened by the preparation itself.
    state.scheduler.record_frame_start(prepare_start);
    record.total_ms = float(to_ms(total));
    for (const InputEvent& event : shown)
        record.inputs.push_back({.event = event, .taken = input_taken, .prepared = prepared});

    record.frame = recorded.frame;
    record.queue_depth = request.scheduling == SchedulingMode::Throughput ? 2 : 1;
    record.targets_generation = state.targets_generation;
    record.requested = request.settings;
    record.applied = state.renderer->settings();
    record.simulation_step =
        state.play_active && state.latest_frame ? uint32_t(state.latest_frame->frame_number) : 0;
    record.draw = state.renderer->draw_statistics();
    // A raster stand-in for a path tracer still compiling has traced nothing.
    record.accumulated_samples =
        record.draw.path_tracer_compiling ? 0 : state.renderer->accumulated_samples();
    record.view_serial = request.view_serial;
    record.viewport_size[0] = request.viewport_size[0];
    record.viewport_size[1] = request.viewport_size[1];
    // A frame recorded without GPU work leaves the previous picture standing, so image_frame keeps
    // the number of the frame that drew it.
    if (recorded.work) state.last_drawn_frame = recorded.frame;
    record.image_frame = state.last_drawn_frame;
    record.lod = state.renderer->lod_statistics();
    record.objects = state.render_scene->objects.size();
    if (state.play_active && state.latest_frame) {
        const PlayFrame& play = *state.latest_frame;
        record.update_ms = play.step_ms;
        // The steps of a simulation frame count once, in the first prepared frame that shows it.
        if (play.frame_number != state.profiled_play_frame) {
            state.profiled_play_frame = play.frame_number;
            record.fixed_steps = play.steps_last_wake;
            for (const StepSpan& span : play.step_spans)
                record.spans.push_back({span.start, span.end, span.stage});
        }
        record.simulation_time = play.time;
        record.dropped_catch_up_s = play.dropped_time;
        record.bodies = play.entities;
    }
    record.max_input_seq = state.max_input_seq;
    record.look_delta[0] = request.look_delta[0];
    record.look_delta[1] = request.look_delta[1];
    record.sticky = request.sticky;
    record.brief_effect = brief;
    const auto target = state.scheduler.cached_target();
    // Needs the target this frame was scheduled for, so it must come before clear_cache. With no
    // cached target nothing counts as missed.
    record.missed_deadline = target && *target < clock.now();
    if (record.missed_deadline) {
        std::lock_guard lock(state.shared.status->mutex);
        ++state.shared.status->value.missed_deadlines;
    }
    record.report = state.renderer->report();
    // Kept in a local because the record is moved into the pending frame before the value is
    // needed for the last time.
    const bool record_compiling = record.draw.path_tracer_compiling;
    // Logged only on the change from not compiling to compiling, so a long compilation gives one
    // line and not one per frame.
    if (record_compiling && !state.path_tracer_compiling)
        state.events.send({WorkerEvent::Kind::Log, std::string(kPathTracerCompiling), 0});
    state.path_tracer_compiling = record_compiling;
    state.pending_frame = PendingFrame{std::move(record), std::move(recorded.work)};

    // Tries to submit at once; run_turn calls it again on each turn for a frame that could not go
    // yet.
    submit_prepared_frame(state);

    const bool path_trace = request.settings.mode == RenderMode::PathTrace;
    // Play needs no redraw of its own: every PlayFrame the simulation publishes asks for one.
    // A raster stand-in is drawn again once the path tracer is ready (background_results_ready).
    const bool tracing = path_trace && !record_compiling;
    // A path-traced picture asks for another frame up to 4096 samples: at 4095 it does, at 4096 it
    // does not unless denoising is on. The value is added to the flag, so a request made in the
    // meantime is not lost.
    state.frame_needed |=
        (tracing && (request.settings.nvidia_denoise || state.renderer->accumulated_samples() < 4096)) ||
        state.renderer->deferred_resize() || (state.preview && !state.preview->paused);
    // The deadline belonged to this frame; if it stayed, the next frame would be due at once.
    state.scheduler.clear_cache();
}

}  // namespace

std::shared_ptr<const Scene> render_scene_for(std::shared_ptr<const Scene> scene) {
    // The scene must not be null. Without parents the same pointer is returned and nothing is
    // copied.
    if (std::none_of(scene->objects.begin(), scene->objects.end(), has_parent)) return scene;
    FlattenedScene flat = scene->flattened();
    // The flattened result can still refer to the original, and then the original is shared
    // instead of duplicated.
    if (!flat.is_copy()) return scene;
    return std::make_shared<const Scene>(flat.scene());
}

// The order matters: GPU errors first, so that a stopped renderer blocks the rest; then all
// waiting commands, so that the decision sees their effect; then the frame already under way; and
// only then a new one.
bool run_turn(WorkerState& state) {
    stop_on_gpu_error(state);
    file_gpu_readouts(state);
    for (;;) {
        auto command = state.inbox.try_receive();
        if (!command) break;
        // Ends the worker at once on shutdown, without handling the commands still queued behind
        // it.
        if (!handle_pipeline_command(state, std::move(*command))) return false;
    }
    follow_banded_frame(state);
    submit_prepared_frame(state);
    // The idle worker looks at least every idle wait, so a texture decoded in the background is
    // shown within one, with nothing else to wake the editor.
    if (!state.rendering_stopped && state.renderer->background_results_ready()) state.frame_needed = true;

    // Read after the commands are handled, as they may take long and the deadline has to be
    // compared with the current time.
    const Instant now = state.clock->now();
    // Filled by position: the wait for a scene goes into the scheduler's waiting_for_step, and a
    // frame still going out in bands counts as pending.
    const SchedulerFlags flags{state.waiting_for_simulation, state.waiting_for_scene,
                               state.pending_frame.has_value() || state.banded.has_value(),
                               state.rendering_stopped, state.frame_needed};
    const ScheduleDecision decision =
        state.scheduler.decide(flags, *state.shared.request, *state.shared.status, now);
    // The next frame is recorded only once the one before is off the GPU: commands that come
    // meanwhile (a scene replaced, the view moved) are taken first, so that it shows what they say
    // and not the scene of the frame it waited for.
    if (decision.due && state.renderer->await_previous_frame(kBandWait)) return true;
    if (decision.due) {
        prepare_one_frame(state);
        return true;
    }
    // A band on the GPU: wake when it ends, so the next follows at once (commands wait at most a
    // little for it).
    if (state.banded && state.renderer->await_band(kBandWait)) return true;
    // Counted from the instant the decision was made, so time spent since then shortens the wait
    // instead of delaying the deadline.
    auto command = state.clock->wait_for_command(state.inbox, now + decision.wait);
    if (command) return handle_pipeline_command(state, std::move(*command));
    // Running out of time is the normal end of an idle wait and keeps the loop going; only a
    // closed channel ends it.
    return command.error() != ReceiveError::Disconnected;
}

void prepare_frame(WorkerState& state) {
    state.scheduler.clear_cache();
    while (run_turn(state)) {
    }
}

}  // namespace zerel::editor::worker
