// The simulation thread's loop: commands, the fixed-step schedule with its
// catch-up limit, start-up and exit.
#include <fmt/format.h>

#include <cmath>
#include <cstdio>

#include "core/scene/project_manifest.h"
#include "editor/play/simulation.h"
#include "script/engine_root.h"
#include "script/script_names.h"

namespace zerel {

namespace {

ViewState initial_view() {
    ViewState view;
    view.fov = 75.0f;
    view.viewport.pixels_per_point = 1.0f;
    view.viewport.pointer_x = -1.0f;
    view.viewport.pointer_y = -1.0f;
    return view;
}

// The error_code overload does not throw, so a path that is missing or cannot be examined just
// gives false.
bool names_file(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::is_regular_file(path, error);
}

// Does the parts of Play that can fail, before handle_play replaces the running scene. Templates
// must be registered before placed effects can spawn from them. A scene that needs no gameplay
// code may play without a host; with one, the scene is bound before the look settings are read.
Status start_play(SimulationState& state, const sim::Play& play) {
    LoadedSceneEffects loaded = ZEREL_TRY(load_effect_asset(state.project_root, play.scene));
    state.effects = ZEREL_TRY(register_effect_templates(loaded.templates, EffectBudget{65536, 256}));
    ZEREL_TRY(state.effects.spawn_placed_effects(play.scene));
    if (!state.host && needs_gameplay_code(play.scene))
        return Error("Build gameplay before entering play mode");
    if (state.host) {
        ZEREL_TRY(state.host->bind_scene(play.scene));
        state.look = ZEREL_TRY(state.host->look_settings());
    }
    return ok_status();
}

// Clears what belongs to the old session, then tries start_play. On failure state.scene and
// base_scene keep their old contents, playing stays false and the stages are skipped, so nothing
// is published. On success the view, clocks and held input start afresh.
void handle_play(SimulationState& state, sim::Play& play, bool& run_stages) {
    state.pending_switch.reset();
    state.effects.clear();
    state.audio.reset();
    state.ui_frame = std::make_shared<const GameUiFrame>();
    state.ui_time = 0;
    state.ui_events.clear();
    state.ui_overflow = {};
    state.viewport.hovered = 0;
    state.viewport.pressed = 0;
    state.playing = false;
    // Set before start_play, so that anything reported from here on belongs to the new session.
    state.session = play.session;
    if (Status started = start_play(state, play); !started) {
        state.shared.input->end_session(play.session, true);
        state.send_event({SimulationEvent::Kind::PlayFailed,
                          fmt::format("Play: {}", started.error().one_line()), false, play.session});
        run_stages = false;
        return;
    }
    ViewState view = initial_view();
    if (play.scene.player_spawn) {
        const PlayerSpawn& spawn = *play.scene.player_spawn;
        view.position = {spawn.position.x, spawn.position.y, spawn.position.z};
        view.yaw = spawn.yaw;
        view.pitch = spawn.pitch;
        view.active = 1;
    }
    view.scene = normalize_scene_path(play.path.value_or(""), 1);
    state.view = view;
    // The body list and the base copy are taken from play.scene before it is moved away. The copy
    // stays unchanged as the reference that publish compares against.
    state.bodies = initial_bodies(play.scene);
    state.base_scene = std::make_shared<const Scene>(play.scene.clone());
    state.scene = std::move(play.scene);
    state.held_input = HeldInput{};
    state.time = 0;
    state.dropped_time = 0;
    state.playing = true;
    state.paused = false;
    // Comes last because it reads both state.scene and, through audio_listener, state.view.
    start_scene_audio(state);
}

// The scene to show after play arrives with the command and becomes both the running and the base
// scene. handle_command then publishes it with playing false. A failed host reset is only logged
// and does not hold up the stop.
void handle_stop(SimulationState& state, sim::Stop& stop) {
    state.pending_switch.reset();
    state.view.scene = ScenePath{};
    state.effects.clear();
    state.audio.reset();
    state.ui_frame = std::make_shared<const GameUiFrame>();
    state.ui_events.clear();
    state.session = stop.session;
    state.playing = false;
    state.paused = false;
    state.base_scene = std::make_shared<const Scene>(stop.scene.clone());
    state.scene = std::move(stop.scene);
    state.bodies.clear();
    state.view.active = 0;
    state.held_input = HeldInput{};
    state.time = 0;
    state.dropped_time = 0;
    if (state.host)
        if (Status reset = state.host->reset(); !reset)
            state.log(fmt::format("Gameplay cleanup: {}", reset.error().one_line()), true);
}

// Refused during play, paused or not. The first load creates the host and later ones reload it in
// place; every outcome, the refusal included, goes back as one event.
void handle_reload(SimulationState& state, const sim::ReloadLibrary& reload) {
    bool rust = reload.request.backend == HostBackend::Native;
    Status loaded = ok_status();
    if (state.playing) {
        loaded = Error("Stop before reloading updaters");
    } else if (!state.host) {
        Result<GameplayHost> host = GameplayHost::load(reload.request);
        if (host)
            state.host.emplace(std::move(*host));
        else
            loaded = host.error();
    } else {
        loaded = state.host->reload(reload.request);
    }
    if (loaded)
        state.send_event({SimulationEvent::Kind::ReloadSucceeded, reload.label, rust, 0});
    else
        state.send_event({SimulationEvent::Kind::ReloadFailed,
                          fmt::format("Load: {}", loaded.error().one_line()), rust, 0});
}

// Events of another session are dropped, since their widgets belong to a UI that is gone. The
// queue is emptied by the next successful UI run.
void handle_ui_events(SimulationState& state, const sim::GameUiEvents& command) {
    if (!state.playing || command.session != state.session) return;
    for (const GameUiEvent& event : command.events) {
        // With 250 events waiting and 10 finite ones arriving, 6 are taken and the last 4 dropped.
        if (state.ui_events.size() >= kMaxUiEvents) break;
        if (std::isfinite(event.value)) state.ui_events.push_back(event);
    }
}

void handle_viewport(SimulationState& state, const ViewportReport& report) {
    state.viewport = report;
    // Sizes and pointer hold for any session, but the hovered and pressed ids mean something only
    // in the session they were reported for.
    if (report.session != state.session) {
        state.viewport.hovered = 0;
        state.viewport.pressed = 0;
    }
}

}  // namespace

// Members are initialized in the order of their declaration, so scene is ready when base_scene
// clones it. The clone needs this->scene, because the parameter of the same name has already been
// moved from.
SimulationState::SimulationState(Outlet<SimulationEvent> events, Outlet<WorkerMessage> worker,
                                 std::filesystem::path root, Scene scene, SimulationShared shared)
    : events(std::move(events)),
      worker(std::move(worker)),
      effects(EffectBudget{65536, 256}),
      project_root(std::move(root)),
      scene(std::move(scene)),
      shared(std::move(shared)),
      ui_frame(std::make_shared<const GameUiFrame>()),
      base_scene(std::make_shared<const Scene>(this->scene.clone())),
      view(initial_view()),
      deadline(SimClock::now() + kStepLength) {}

void SimulationState::send_event(SimulationEvent event) {
    (void)events.send(std::move(event));
    shared.repaint();
}

void SimulationState::log(std::string text, bool is_error) {
    send_event({SimulationEvent::Kind::Log, std::move(text), is_error, 0});
}

void SimulationState::log_file_failure(std::string text) {
    std::fprintf(stderr, "zerel_editor: %s\n", text.c_str());
    log(std::move(text), true);
}

// Stamps the snapshot with the current session and the generation, the same pair that
// ScenePrepared brings back.
void SimulationState::send_snapshot(std::shared_ptr<const Scene> snapshot, uint32_t generation) {
    (void)worker.send(
        WorkerMessage{WorkerMessage::Kind::SceneSnapshot, std::move(snapshot), session, generation});
}

// Returns nothing when a needed file is missing, which the caller treats as a project without
// gameplay code, not as an error. The chosen backend is the only one tried.
std::optional<HostRequest> project_host_request(const std::filesystem::path& project_root,
                                                bool rust_backend) {
    if (rust_backend) {
        std::filesystem::path library = native_gameplay_library_path(project_root);
        if (!names_file(library)) return std::nullopt;
        return HostRequest{HostBackend::Native, {}, library};
    }
    Result<std::optional<ProjectManifest>> read = load_project_manifest(project_root);
    // A manifest that is absent or cannot be read is replaced by an inferred one.
    ProjectManifest manifest =
        read && read->has_value() ? std::move(**read) : infer_project_manifest(project_root);
    std::filesystem::path assembly = manifest.scripts_assembly_path(project_root);
    std::filesystem::path bridge = project_root / ".zerel" / "managed" / "ZEREL.Managed.dll";
    if (!names_file(assembly) || !names_file(bridge)) return std::nullopt;
    return HostRequest{HostBackend::Managed, bridge, assembly};
}

// Except for Shutdown, ScenePrepared and a failed Play, every command ends with effects, audio and
// a publication, so the editor sees its result even while no steps run.
bool handle_command(SimulationState& state, SimulationCommand command, SimTime now) {
    bool run_stages = true;
    bool reset_deadline = false;
    if (std::holds_alternative<sim::Shutdown>(command)) return false;
    if (auto* play = std::get_if<sim::Play>(&command)) {
        handle_play(state, *play, run_stages);
        reset_deadline = true;
    } else if (auto* prepared = std::get_if<sim::ScenePrepared>(&command)) {
        handle_scene_prepared(state, *prepared);
        run_stages = false;
    } else if (auto* stop = std::get_if<sim::Stop>(&command)) {
        handle_stop(state, *stop);
    } else if (auto* pause = std::get_if<sim::Pause>(&command)) {
        // Moving the deadline on resume keeps the paused time from being caught up as late steps.
        state.paused = pause->paused;
        reset_deadline = true;
    } else if (std::holds_alternative<sim::Step>(command)) {
        // A step counts only in a paused session; while the schedule is running it would add an
        // extra one.
        if (state.playing && state.paused) {
            simulation_step(state, now, true);
            state.steps_last_wake = 1;
        }
        reset_deadline = true;
    } else if (auto* reload = std::get_if<sim::ReloadLibrary>(&command)) {
        handle_reload(state, *reload);
    } else if (auto* events = std::get_if<sim::GameUiEvents>(&command)) {
        handle_ui_events(state, *events);
    } else if (auto* report = std::get_if<ViewportReport>(&command)) {
        handle_viewport(state, *report);
    }
    if (run_stages) {
        effects_stage(state);
        audio_stage(state);
        publish(state);
    }
    // Only the step-driving commands move the deadline: viewport reports
    // arrive with every pointer movement and must not hold the steps back.
    if (reset_deadline) state.deadline = SimClock::now() + kStepLength;
    return true;
}

// Here now stays fixed, so slow steps cannot prolong the loop. If the deadline is 200 ms behind,
// eight steps bring it to about 67 ms behind; that rest goes into dropped_time and the schedule
// restarts one step after now. However many steps ran, they share one publication.
void run_due_steps(SimulationState& state, SimTime now) {
    uint32_t steps = 0;
    while (state.deadline <= now) {
        // A step can pause the session by failing, so this is checked again before each one.
        if (steps == kMaxCatchUpSteps || state.paused) {
            state.dropped_time += std::chrono::duration<double>(now - state.deadline).count();
            state.deadline = now + kStepLength;
            break;
        }
        simulation_step(state, state.deadline, false);
        state.deadline += kStepLength;
        ++steps;
    }
    if (steps > 0) {
        state.steps_last_wake = steps;
        publish(state);
    }
}

// Marks a turn of the simulation thread in the input mailbox, which the editor reads.
class TurnMark {
public:
    // Tying the end mark to the destructor closes the turn on every way out, including the breaks
    // in simulation_loop.
    explicit TurnMark(GameplayInput& input) : input_(input) { input_.mark_turn_start(SimClock::now()); }
    ~TurnMark() { input_.mark_turn_end(); }
    TurnMark(const TurnMark&) = delete;
    TurnMark& operator=(const TurnMark&) = delete;

private:
    GameplayInput& input_;
};

void simulation_loop(SimulationStart start) {
    SimulationState state(std::move(start.events), std::move(start.worker), std::move(start.project_root),
                          std::move(start.scene), std::move(start.shared));
    // Loading the gameplay library counts as a turn of its own, closed by the reset below.
    std::optional<TurnMark> loading(std::in_place, *state.shared.input);
    if (std::optional<HostRequest> request = project_host_request(state.project_root, start.rust_backend)) {
        Result<GameplayHost> host = GameplayHost::load(*request);
        if (host)
            state.host.emplace(std::move(*host));
        else
            state.log_file_failure(fmt::format("Gameplay initialization: {}", host.error().one_line()));
    }
    loading.reset();
    state.deadline = SimClock::now() + kStepLength;
    Receiver<SimulationCommand> commands = std::move(start.commands);
    for (;;) {
        SimTime now = SimClock::now();
        bool stepping = state.playing && !state.paused;
        // An overdue step does not wait for a command, and a running schedule waits no longer than
        // its deadline. Otherwise the thread wakes at least every 50 ms, so a pending scene switch
        // is polled without a command.
        Received<SimulationCommand> received =
            stepping
                ? (state.deadline <= now ? commands.try_receive() : commands.receive_until(state.deadline))
                : commands.receive_for(std::chrono::milliseconds(50));
        // Created after the wait, so idle time is not part of the turn.
        TurnMark turn(*state.shared.input);
        // At most one command is handled per turn, so due steps still run between commands when
        // many are queued. A timeout falls through to the steps, while a closed channel ends the
        // loop as Shutdown does.
        if (received) {
            if (!handle_command(state, std::move(*received), SimClock::now())) break;
        } else if (received.error() == ReceiveError::Disconnected) {
            break;
        }
        if (state.pending_switch) poll_switch(state);
        if (state.playing && !state.paused) run_due_steps(state, SimClock::now());
    }
    if (state.host) (void)state.host->reset();
}

Result<std::unique_ptr<SimulationOwner>> SimulationOwner::start(SimulationStart start,
                                                                Sender<SimulationCommand> sender) {
    // The lambda shares ownership of the start data and moves it out once, on the new thread.
    auto body = std::make_shared<SimulationStart>(std::move(start));
    Result<NamedThread> thread =
        NamedThread::spawn("zerel-simulation", [body] { simulation_loop(std::move(*body)); });
    if (!thread) return thread.error().context("Could not create simulation owner");
    return std::unique_ptr<SimulationOwner>(new SimulationOwner(std::move(sender), std::move(*thread)));
}

// Shutdown has to be sent before the join, because commands_ is still open here and the loop would
// otherwise keep running. If the loop has already ended, the send result does not matter and the
// join returns.
SimulationOwner::~SimulationOwner() {
    (void)commands_.send(sim::Shutdown{});
    if (thread_.joinable()) thread_.join();
}

}  // namespace zerel
