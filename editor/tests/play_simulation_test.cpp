// The simulation thread against a stub frame-preparation worker (plain
// channel ends): the catch-up schedule, pause and single steps, failures
// that pause, game UI events, reloads, Stop and scene switches.
#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "core/process/process.h"
#include "core/scene/scene_file.h"
#include "core/tests/scoped_env.h"
#include "core/tests/test_folder.h"
#include "core/trust/trust_record.h"
#include "editor/play/simulation.h"
#include "script/engine_root.h"
#include "tests/eventually.h"

namespace zerel {
namespace {

using namespace std::chrono_literals;

Object entity(uint32_t id, std::optional<std::string> script = {}) {
    Object object;
    object.id = id;
    object.name = "Entity";
    // An empty `script` means the entity runs no script and can play without a gameplay library.
    // Names are all alike, so the tests tell entities apart by id or index.
    object.script = std::move(script);
    return object;
}

Scene scene_of(std::vector<Object> objects) {
    Scene scene;
    scene.name = "Play";
    scene.objects = std::move(objects);
    return scene;
}

// A simulation state whose worker and UI ends the test holds.
struct StubWorker {
    // The channels come in as default arguments so that each pair can be split in the initialiser
    // list: the receiving ends stay with the test and the sending ends go into the state.
    explicit StubWorker(std::filesystem::path root,
                        std::pair<Sender<SimulationEvent>, Receiver<SimulationEvent>> events_channel =
                            make_unbounded_channel<SimulationEvent>(),
                        std::pair<Sender<WorkerMessage>, Receiver<WorkerMessage>> worker_channel =
                            make_unbounded_channel<WorkerMessage>())
        : events(std::move(events_channel.second)),
          worker(std::move(worker_channel.second)),
          state(std::make_unique<SimulationState>(std::move(events_channel.first),
                                                  std::move(worker_channel.first), std::move(root), Scene{},
                                                  SimulationShared{})) {}

    std::vector<SimulationEvent> drain_events() {
        // Takes only what is already queued and never waits. Events are removed as they are read,
        // so a second call returns just the newer ones.
        std::vector<SimulationEvent> out;
        while (auto received = events.try_receive()) out.push_back(std::move(*received));
        return out;
    }
    std::vector<WorkerMessage> snapshots() {
        std::vector<WorkerMessage> out;
        // Messages of other kinds are taken out and dropped here, so they cannot be looked for
        // after this call.
        while (auto received = worker.try_receive())
            if (received->kind == WorkerMessage::Kind::SceneSnapshot) out.push_back(std::move(*received));
        return out;
    }
    void play(Scene scene, uint64_t session = 1, std::optional<std::string> path = {}) {
        // Runs the command directly on the test's thread. No simulation thread exists here, so
        // steps happen only when a test calls `run_due_steps` or sends a single step.
        handle_command(*state, sim::Play{std::move(scene), std::move(path), session}, SimClock::now());
    }
    std::shared_ptr<const PlayFrame> frame() { return state->shared.frame_slot->copy(); }

    Receiver<SimulationEvent> events;
    Receiver<WorkerMessage> worker;
    // Declared last and therefore destroyed first, while the receiving ends of its channels still
    // exist.
    std::unique_ptr<SimulationState> state;
};

class Simulation : public ::testing::Test {
protected:
    // Must be declared before `stub_`, which takes its path when it is constructed.
    TempDir project_ = test_folder();
    StubWorker stub_{project_.path()};
};

TEST_F(Simulation, LateWakeUpRunsEightStepsAndGivesUpTheRest) {
    stub_.play(scene_of({entity(1)}));
    ASSERT_TRUE(stub_.state->playing);
    SimTime now = SimClock::now();
    // A wake-up 200 ms late. Eight steps of about 16.67 ms use up 133.33 ms, and the 66.67 ms left
    // over are counted as dropped instead of being caught up later.
    stub_.state->deadline = now - 200ms;
    run_due_steps(*stub_.state, now);
    EXPECT_EQ(stub_.state->steps_last_wake, 8u);
    EXPECT_DOUBLE_EQ(stub_.state->dropped_time, 0.066666664);
    // The schedule starts afresh from now. Had the old deadline merely moved on by eight steps, it
    // would still lie in the past and the next wake-up would be late again.
    EXPECT_EQ(stub_.state->deadline, now + kStepLength);
    EXPECT_DOUBLE_EQ(stub_.state->time, 8 * double(kStepSeconds));
    EXPECT_EQ(stub_.frame()->steps_last_wake, 8u);
    EXPECT_DOUBLE_EQ(stub_.frame()->dropped_time, 0.066666664);

    // A viewport report does not move the deadline; Pause does.
    stub_.state->deadline = now - 1ms;
    handle_command(*stub_.state, ViewportReport{1, {640, 480, 1, 0.5f, 0.5f}, 3, 0}, SimClock::now());
    // Reports can arrive at any time, so if one moved the deadline, it would shift the step
    // schedule.
    EXPECT_EQ(stub_.state->deadline, now - 1ms);
    EXPECT_EQ(stub_.state->view.viewport.hovered_widget, 0u);  // copied at the next step
    // The deadline is 1 ms past, so exactly one step is due, and that step copies the reported
    // widget into the view.
    run_due_steps(*stub_.state, now);
    EXPECT_EQ(stub_.state->view.viewport.hovered_widget, 3u);
}

TEST_F(Simulation, PauseAndSingleSteps) {
    stub_.play(scene_of({entity(1)}));
    handle_command(*stub_.state, sim::Step{}, SimClock::now());  // playing, not paused: no step
    EXPECT_EQ(stub_.state->time, 0.0);

    handle_command(*stub_.state, sim::Pause{true}, SimClock::now());
    handle_command(*stub_.state, sim::Step{}, SimClock::now());
    // The single step runs at once and advances the clock by one step length, whatever the
    // deadline says.
    EXPECT_DOUBLE_EQ(stub_.state->time, double(kStepSeconds));
    EXPECT_EQ(stub_.state->steps_last_wake, 1u);
    EXPECT_TRUE(stub_.frame()->input_suspended);

    // Resuming after a long pause: the next step one step length later, nothing dropped.
    SimTime before = SimClock::now();
    handle_command(*stub_.state, sim::Pause{false}, SimClock::now());
    // The deadline is counted from the moment the command is handled, which is not before
    // `before`, hence the lower bound.
    EXPECT_GE(stub_.state->deadline, before + kStepLength);
    // At `before` the new deadline has not been reached, so no step runs and the time spent paused
    // is not counted as dropped.
    run_due_steps(*stub_.state, before);
    EXPECT_EQ(stub_.state->dropped_time, 0.0);

    handle_command(*stub_.state, sim::Stop{scene_of({}), 2}, SimClock::now());
    handle_command(*stub_.state, sim::Step{}, SimClock::now());  // idle: no step
    // Stop set the clock back to zero, and a step without a session leaves it there.
    EXPECT_EQ(stub_.state->time, 0.0);
}

TEST_F(Simulation, GameUiEventsKeepTheFirst256FiniteOnes) {
    stub_.play(scene_of({}), 4);
    std::vector<GameUiEvent> events;
    // The two values that are not finite come first on purpose: if the limit were applied before
    // the filter, they would take two places and the last id kept would be 253.
    events.push_back({1, std::nanf("")});
    events.push_back({1, INFINITY});
    for (uint32_t i = 0; i < 300; ++i) events.push_back({i, float(i)});
    handle_command(*stub_.state, sim::GameUiEvents{3, events}, SimClock::now());  // an earlier session
    EXPECT_TRUE(stub_.state->ui_events.empty());
    handle_command(*stub_.state, sim::GameUiEvents{4, events}, SimClock::now());
    // Of 302 events sent, two are filtered out and 300 remain. The first 256 are kept in order,
    // ids 0 to 255, and the other 44 are dropped.
    ASSERT_EQ(stub_.state->ui_events.size(), 256u);
    EXPECT_EQ(stub_.state->ui_events.front().id, 0u);
    EXPECT_EQ(stub_.state->ui_events.back().id, 255u);

    // A viewport report of an earlier session keeps its sizes, not its widgets.
    handle_command(*stub_.state, ViewportReport{3, {10, 20, 2, 0.1f, 0.2f}, 5, 6}, SimClock::now());
    EXPECT_EQ(stub_.state->viewport.sizes[1], 20.0f);
    // The report named widgets 5 and 6, but widget ids mean something only within the session that
    // drew them, so both stay 0.
    EXPECT_EQ(stub_.state->viewport.hovered, 0u);
    EXPECT_EQ(stub_.state->viewport.pressed, 0u);
}

TEST_F(Simulation, PlayNeedsGameplayForSpawnsAndScripts) {
    Scene scene = scene_of({entity(1)});
    // The entity has no script, so the player spawn alone makes Play ask for a gameplay library,
    // and this state has none.
    scene.player_spawn = PlayerSpawn{};
    stub_.play(std::move(scene), 7);
    EXPECT_FALSE(stub_.state->playing);
    std::vector<SimulationEvent> events = stub_.drain_events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, SimulationEvent::Kind::PlayFailed);
    EXPECT_EQ(events[0].text, "Play: Build gameplay before entering play mode");
    // The failure carries the session of the Play that was refused, so the receiver can tell it
    // from another attempt.
    EXPECT_EQ(events[0].session, 7u);
}

TEST_F(Simulation, StopTakesTheEditorsSceneAndClearsTheSession) {
    Scene edit = scene_of({entity(1), entity(2)});
    // A dynamic entity is listed in `bodies` from the start, before it has moved. The list holds
    // indices into the scene's objects, so the entity with id 2 appears as 1.
    edit.objects[1].dynamic = true;
    edit.objects[1].velocity = {1, 0, 0};
    stub_.play(edit.clone(), 1, "levels/a.zscene");
    EXPECT_EQ(stub_.state->bodies, std::vector<size_t>{1});
    // The scene Play starts with is generation 1. Generation 0, checked after Stop, means that no
    // play scene is running.
    EXPECT_EQ(stub_.state->view.scene.scene_generation, 1u);
    handle_command(*stub_.state, sim::Stop{edit.clone(), 2}, SimClock::now());
    EXPECT_EQ(stub_.state->scene, edit);
    // The base scene has to be replaced together with the scene, since it would otherwise still
    // describe the session that ended.
    EXPECT_EQ(*stub_.state->base_scene, edit);
    EXPECT_TRUE(stub_.state->bodies.empty());
    EXPECT_EQ(stub_.state->view.scene.scene_generation, 0u);
    EXPECT_EQ(stub_.state->view.scene.path_length, 0u);
    EXPECT_FALSE(stub_.state->playing);
    EXPECT_EQ(stub_.state->session, 2u);
}

TEST_F(Simulation, PublicationAddsEntitiesThatChange) {
    stub_.play(scene_of({entity(1), entity(2)}));
    EXPECT_TRUE(stub_.state->bodies.empty());
    // Writes to the scene directly, as a moving entity would change it. Neither entity is dynamic,
    // so only `publish` can notice the change and add index 1.
    stub_.state->scene.objects[1].transform.position.x = 3;
    publish(*stub_.state);
    EXPECT_EQ(stub_.state->bodies, std::vector<size_t>{1});
    ASSERT_EQ(stub_.frame()->entities->size(), 1u);
    EXPECT_EQ(stub_.frame()->entities->front().id, 2u);
    stub_.state->scene.objects[1].transform.position.x = 0;  // changed back: stays listed
    // The frame before carried x = 3. If the entity left the list now, no frame would carry its
    // return to 0 and a reader would keep the old position.
    publish(*stub_.state);
    EXPECT_EQ(stub_.state->bodies, std::vector<size_t>{1});
}

// ---- Scene switches ---------------------------------------------------------------------

class SceneSwitch : public Simulation {
protected:
    void SetUp() override {
        ASSERT_TRUE(
            save_scene_file(scene_of({entity(10), entity(11)}), project_.path() / "next.zscene").ok());
        // This file loads without trouble, but its entity needs a script and this fixture has no
        // gameplay library, so the scene cannot be played.
        ASSERT_TRUE(
            save_scene_file(scene_of({entity(20, "Mover")}), project_.path() / "scripted.zscene").ok());
        // Kept as a copy, so tests can check that a failed switch left the running scene exactly
        // as it was.
        running_ = scene_of({entity(1)});
        stub_.play(running_.clone(), 1, "start.zscene");
    }

    // Asks for a scene and waits for the loader's result.
    void request(uint32_t id, std::string path) {
        GameUiFrame frame;
        frame.scene_request = id;
        frame.scene_path = std::move(path);
        start_switch(*stub_.state, frame);
        EXPECT_TRUE(eventually(
            [&] {
                // Two outcomes end the wait. Without a pending switch, nothing was started or the
                // load failed. In the `Loaded` state the scene has been read and the worker's
                // answer is still due; tests give that answer themselves with `ScenePrepared`.
                if (!stub_.state->pending_switch ||
                    std::holds_alternative<PendingSceneSwitch::Loaded>(stub_.state->pending_switch->state))
                    return true;
                poll_switch(*stub_.state);
                return false;
            },
            "the scene loader's result", 2ms));
    }

    Scene running_;
};

TEST_F(SceneSwitch, PreparedSceneIsCommittedWithTheNextGeneration) {
    // A value other than zero, so that a clock reset by the switch would show in the check further
    // down.
    stub_.state->time = 2.5;
    request(5, "next.zscene");
    // The state is 2 while the worker prepares the scene. It becomes 3 once the scene is committed
    // and 4 if the switch fails, and Stop sets it back to 0.
    EXPECT_EQ(stub_.state->view.scene.scene_state, 2u);
    std::vector<WorkerMessage> snapshots = stub_.snapshots();
    ASSERT_EQ(snapshots.size(), 1u);
    // The requested scene goes out under the running generation plus one, 1 + 1 = 2, while the
    // game still runs generation 1.
    EXPECT_EQ(snapshots[0].generation, 2u);
    EXPECT_EQ(snapshots[0].scene->objects.size(), 2u);

    // An answer for an older generation is ignored.
    handle_command(*stub_.state, sim::ScenePrepared{{}, 1, 1}, SimClock::now());
    EXPECT_TRUE(stub_.state->pending_switch);

    // Session 1 and generation 2 both match the pending switch and the error is empty, so this
    // answer commits the scene.
    handle_command(*stub_.state, sim::ScenePrepared{{}, 1, 2}, SimClock::now());
    EXPECT_FALSE(stub_.state->pending_switch);
    EXPECT_EQ(stub_.state->view.scene.scene_state, 3u);
    EXPECT_EQ(stub_.state->view.scene.scene_generation, 2u);
    EXPECT_EQ(stub_.state->view.scene.scene_request, 5u);
    EXPECT_EQ(stub_.state->view.scene.path_text(), "next.zscene");
    EXPECT_EQ(stub_.state->scene.objects.size(), 2u);
    EXPECT_EQ(stub_.state->time, 2.5);  // the game's clock runs on

    // The same request id starts nothing, even with another path.
    request(5, "scripted.zscene");
    EXPECT_FALSE(stub_.state->pending_switch);

    // A late answer for a newer generation sends the worker back to the running scene.
    handle_command(*stub_.state, sim::ScenePrepared{{}, 1, 9}, SimClock::now());
    // Generation 9 is not the running one, so the worker holds a scene nobody plays. It is sent
    // the running scene again under its own generation, 2.
    snapshots = stub_.snapshots();
    ASSERT_EQ(snapshots.size(), 1u);
    EXPECT_EQ(snapshots[0].generation, 2u);
}

TEST_F(SceneSwitch, AbandonedSwitchKeepsTheRunningScene) {
    request(6, "scripted.zscene");
    // Reading the snapshot here also empties the queue, so `back` below holds only what is sent
    // after the worker's answer.
    ASSERT_EQ(stub_.snapshots().size(), 1u);
    handle_command(*stub_.state, sim::ScenePrepared{{}, 1, 2}, SimClock::now());
    // The worker reported success, yet the switch fails: the scripts without a gameplay library
    // are noticed only when the scene is to be committed.
    EXPECT_EQ(stub_.state->view.scene.scene_state, 4u);
    EXPECT_EQ(stub_.state->view.scene.scene_generation, 1u);
    EXPECT_EQ(stub_.state->scene, running_);
    std::vector<WorkerMessage> back = stub_.snapshots();
    ASSERT_EQ(back.size(), 1u);
    // The worker had already prepared generation 2, so it has to be given the running scene again,
    // under the unchanged generation 1.
    EXPECT_EQ(back[0].generation, 1u);
    EXPECT_EQ(*back[0].scene, running_);
    bool logged = false;
    for (const SimulationEvent& event : stub_.drain_events())
        logged |=
            event.text ==
            "Loading scene scripted.zscene failed; the current scene keeps running: the scene has entity "
            "scripts but no gameplay library is loaded";
    EXPECT_TRUE(logged);
}

// A requested scene plays flattened; a script on a group's root, which then moves none of the
// entities under it, is named in the log while the scene loads.
TEST_F(SceneSwitch, RequestedGroupsAreFlattenedAndScriptedRootsNamed) {
    Object root = entity(30, "Mover");
    root.name = "Model";
    root.primitive = PrimitiveKind::Empty;
    root.transform.position = {4.0f, 0.0f, 0.0f};
    Object part = entity(31);
    part.parent = 30;
    ASSERT_TRUE(save_scene_file(scene_of({root, part}), project_.path() / "grouped.zscene").ok());
    request(9, "grouped.zscene");
    std::vector<WorkerMessage> snapshots = stub_.snapshots();
    ASSERT_EQ(snapshots.size(), 1u);
    for (const Object& object : snapshots[0].scene->objects) EXPECT_FALSE(object.parent) << object.id;
    // The part sits at 0 relative to its root at x = 4. Flattening removes the link and must write
    // the sum, 4, into the part so that it stays where it was.
    EXPECT_EQ(snapshots[0].scene->objects[1].transform.position.x, 4.0f);
    std::vector<std::string> logs;
    for (const SimulationEvent& event : stub_.drain_events()) logs.push_back(event.text);
    // No `ScenePrepared` was sent, so the warning must come from loading, before any commit. The
    // text is compared whole, with the name, the id and the count of entities under the root.
    EXPECT_NE(std::find(logs.begin(), logs.end(),
                        "Warning: Model (id 30) uses script Mover but is the root of a group: Play runs the "
                        "scene flattened, so its script moves nothing and leaves the 1 entity under it in "
                        "place; put the script on an entity without children"),
              logs.end())
        << fmt::format("{}", fmt::join(logs, "\n"));
}

TEST_F(SceneSwitch, MissingSceneOrWorkerErrorFails) {
    request(7, "missing.zscene");
    // A load that fails ends the switch by itself; the worker is not involved and has nothing to
    // answer.
    EXPECT_FALSE(stub_.state->pending_switch);
    EXPECT_EQ(stub_.state->view.scene.scene_state, 4u);

    request(8, "next.zscene");
    // Generation 2 still matches, because the failed request 7 did not use up a number. With any
    // text in the error field the switch is given up.
    handle_command(*stub_.state, sim::ScenePrepared{"out of memory", 1, 2}, SimClock::now());
    EXPECT_EQ(stub_.state->view.scene.scene_state, 4u);
    EXPECT_EQ(stub_.state->scene, running_);
}

TEST_F(SceneSwitch, StopWhileLoadingDiscardsTheResult) {
    GameUiFrame frame;
    frame.scene_request = 9;
    frame.scene_path = "next.zscene";
    // Calls `start_switch` directly and not `request`, which would wait for the loader. Stop can
    // thus arrive while the file is still being read.
    start_switch(*stub_.state, frame);
    handle_command(*stub_.state, sim::Stop{running_.clone(), 2}, SimClock::now());
    EXPECT_FALSE(stub_.state->pending_switch);
    EXPECT_EQ(stub_.state->view.scene.scene_state, 0u);
}

// ---- The C++ fixture game --------------------------------------------------------------

#ifdef ZEREL_FIXTURE_GAME

class WithGame : public Simulation {
protected:
    void SetUp() override {
        // Set before the library is trusted and loaded, so both steps use the temporary
        // configuration folder and not the user's own.
        env_.set("XDG_CONFIG_HOME", config_.path().c_str());
        ASSERT_TRUE(trust_library(ZEREL_FIXTURE_GAME).ok());
        auto host = GameplayHost::load({HostBackend::Native, {}, ZEREL_FIXTURE_GAME});
        ASSERT_TRUE(host.ok()) << host.error().one_line();
        // Puts the host straight into the state. Play can then use scripts without a
        // `ReloadLibrary` command and the events it sends.
        stub_.state->host.emplace(std::move(*host));
    }

    SimulationEvent only_pause_event() {
        std::vector<SimulationEvent> paused;
        // All queued events are taken out here and the other kinds are lost, so a test must read
        // those before it calls this.
        for (SimulationEvent& event : stub_.drain_events())
            if (event.kind == SimulationEvent::Kind::SimulationPaused) paused.push_back(std::move(event));
        // An ASSERT cannot be used in a function that returns a value, so the next line guards the
        // access by returning an empty event.
        EXPECT_EQ(paused.size(), 1u);
        return paused.empty() ? SimulationEvent{} : paused[0];
    }

    // Declared before `env_`, so the environment variable is given up before the folder it names
    // is removed.
    TempDir config_ = test_folder();
    ScopedEnv env_;
};

TEST_F(WithGame, FailingTickPausesWithItsMessage) {
    stub_.state->shared.input->begin_session(3, true);
    stub_.play(scene_of({entity(1, "FailTick")}), 3);
    ASSERT_TRUE(stub_.state->playing);
    SimTime now = SimClock::now();
    // At 50 ms late several steps are due. The first one fails and pauses, so only one runs and
    // the rest of the delay is counted as dropped.
    stub_.state->deadline = now - 50ms;
    run_due_steps(*stub_.state, now);
    EXPECT_TRUE(stub_.state->paused);
    EXPECT_EQ(stub_.state->steps_last_wake, 1u);  // the catch-up stopped at the pause
    EXPECT_GT(stub_.state->dropped_time, 0.0);
    SimulationEvent event = only_pause_event();
    EXPECT_EQ(event.session, 3u);
    EXPECT_TRUE(event.text.starts_with("Simulation paused: ")) << event.text;
    EXPECT_NE(event.text.find("tick failed"), std::string::npos) << event.text;

    // Resumed, the steps run again with the same host.
    handle_command(*stub_.state, sim::Pause{false}, SimClock::now());
    // Resuming puts the deadline one step ahead, so it is moved back by hand to make a step due at
    // once. The script fails again, and the new pause proves that the step ran.
    stub_.state->deadline = SimClock::now() - 1ms;
    run_due_steps(*stub_.state, SimClock::now());
    EXPECT_TRUE(stub_.state->paused);
    EXPECT_TRUE(stub_.state->host);
}

TEST_F(WithGame, EffectsFailureTellsTheEditor) {
    stub_.play(scene_of({entity(1, "EffectsBad")}), 5);
    ASSERT_TRUE(stub_.state->playing);
    // No step was run in this test: the failure already shows while Play is being handled. The
    // session stays open but paused, and does not end as a failed Play.
    EXPECT_TRUE(stub_.state->paused);
    SimulationEvent event = only_pause_event();
    EXPECT_TRUE(event.text.starts_with("Gameplay effects stopped: ")) << event.text;
    EXPECT_EQ(event.session, 5u);
}

TEST_F(WithGame, ReloadWhilePausedIsRefused) {
    stub_.play(scene_of({entity(1, "Move")}), 2);
    // A paused session is still a session: its scripts belong to the loaded library, so replacing
    // the library has to wait for Stop.
    handle_command(*stub_.state, sim::Pause{true}, SimClock::now());
    handle_command(*stub_.state,
                   sim::ReloadLibrary{{HostBackend::Native, {}, ZEREL_FIXTURE_GAME}, "Rust scripts"},
                   SimClock::now());
    std::vector<SimulationEvent> events = stub_.drain_events();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().kind, SimulationEvent::Kind::ReloadFailed);
    EXPECT_EQ(events.back().text, "Load: Stop before reloading updaters");
    // The refused reload must leave the old library in place, since the paused session goes on
    // with it.
    EXPECT_TRUE(stub_.state->host);

    handle_command(*stub_.state, sim::Stop{scene_of({}), 3}, SimClock::now());
    handle_command(*stub_.state,
                   sim::ReloadLibrary{{HostBackend::Native, {}, ZEREL_FIXTURE_GAME}, "Rust scripts"},
                   SimClock::now());
    events = stub_.drain_events();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().kind, SimulationEvent::Kind::ReloadSucceeded);
    // On success the text is the label given with the command, while on failure it is the reason.
    EXPECT_EQ(events.back().text, "Rust scripts");
}

#endif  // ZEREL_FIXTURE_GAME

TEST(SimulationThread, RunsAndShutsDownThroughItsOwner) {
    TempDir project = test_folder();
    auto commands = make_unbounded_channel<SimulationCommand>();
    auto events = make_unbounded_channel<SimulationEvent>();
    auto worker = make_unbounded_channel<WorkerMessage>();
    SimulationShared shared;
    // The slot is held by pointer, and copying `shared` into the start data copies pointers. The
    // test and the thread therefore see the same slot and the same flag.
    auto slot = shared.frame_slot;
    SimulationStart start{std::move(events.first),
                          std::move(worker.first),
                          std::move(commands.second),
                          project.path(),
                          Scene{},
                          shared,
                          true};
    auto owner = SimulationOwner::start(std::move(start), std::move(commands.first));
    ASSERT_TRUE(owner.ok());
    (void)(*owner)->commands().send(sim::Play{scene_of({entity(1)}), {}, 1});
    // Frames arrive while playing; the worker takes each notice up.
    for (int frames = 0; frames < 3;) {
        auto message = worker.second.receive_for(kHangLimit);
        ASSERT_TRUE(message.ok());
        // Stands in for the worker, which clears the flag when it takes a notice up; the loop then
        // waits for the next one. Three rounds show that frames keep coming.
        shared.frame_pending->store(false);
        ++frames;
    }
    EXPECT_TRUE(slot->copy()->playing);
    // Dropping the owner has to end the thread, or the test would not finish.
    owner->reset();
}

#ifdef ZEREL_CARGO
// The thread loads a built and trusted Rust library at start, plays a
// scripted entity on its schedule, and unloads the game when dropped.
TEST(SimulationThread, PlaysTheRustFixtureGame) {
    TempDir folder = test_folder();
    ScopedEnv env;
    env.set("XDG_CONFIG_HOME", (folder.path() / "config").c_str());
    const std::filesystem::path crate = std::filesystem::path(ZEREL_TEST_DATA) / ".." / ".." / ".." /
                                        "gameplay" / "tests" / "data" / "rust_game";
    const std::filesystem::path target = folder.path() / "target";
    ProcessRequest build;
    build.program = ZEREL_CARGO;
    // Builds without network access and without changing Cargo.lock, so the test depends only on
    // what is already on the machine.
    build.args = {"build",   "--offline",       "--locked",
                  "--quiet", "--manifest-path", (crate / "Cargo.toml").string()};
    // Sends the build's output to the temporary folder, so nothing is written into the crate's
    // source folder.
    build.env_changes = {{"CARGO_TARGET_DIR", target.string()}};
    auto built = run_process(build);
    ASSERT_TRUE(built.ok()) << built.error().one_line();
    ASSERT_TRUE(built->success()) << built->stderr_bytes << built->stdout_bytes;
    const std::filesystem::path project = folder.path() / "project";
    // The thread is given only the project folder, so the library must lie exactly where the
    // engine looks for it within a project.
    const std::filesystem::path library = native_gameplay_library_path(project);
    std::filesystem::create_directories(library.parent_path());
    std::filesystem::copy_file(target / "debug" / "libzerel_gameplay.so", library);
    // Comes after the copy, because the file to be trusted is the one in the project, not the one
    // in the build folder.
    ASSERT_TRUE(trust_library(library).ok());

    auto commands = make_unbounded_channel<SimulationCommand>();
    auto events = make_unbounded_channel<SimulationEvent>();
    auto worker = make_unbounded_channel<WorkerMessage>();
    SimulationShared shared;
    SimulationStart start{std::move(events.first),
                          std::move(worker.first),
                          std::move(commands.second),
                          project,
                          Scene{},
                          shared,
                          true};
    auto owner = SimulationOwner::start(std::move(start), std::move(commands.first));
    ASSERT_TRUE(owner.ok());
    (void)(*owner)->commands().send(sim::Play{scene_of({entity(1, "Rust.Spin")}), {}, 1});
    std::shared_ptr<const PlayFrame> frame;
    for (int i = 0; i < 200; ++i) {
        ASSERT_TRUE(worker.second.receive_for(kHangLimit).ok());
        // Cleared before the slot is read, so a notice raised after the read is not wiped out.
        shared.frame_pending->store(false);
        frame = shared.frame_slot->copy();
        // With steps of about 16.67 ms, 0.1 s is reached after some six steps, enough for the
        // script to turn its entity. The limit of 200 messages keeps the loop finite if the clock
        // does not advance.
        if (frame->time > 0.1) break;
    }
    ASSERT_TRUE(frame && frame->playing);
    ASSERT_EQ(frame->entities->size(), 1u);
    EXPECT_GT(frame->entities->front().transform.rotation.y, 0.0f);  // the game turned it
    (void)(*owner)->commands().send(sim::Stop{scene_of({}), 2});
    owner->reset();
    // Read only after the owner is gone, so events sent up to the thread's end are included. The
    // receiving end belongs to the test and outlives the thread.
    while (auto event = events.second.try_receive())
        EXPECT_NE(event->kind, SimulationEvent::Kind::PlayFailed) << event->text;
}
#endif  // ZEREL_CARGO

}  // namespace
}  // namespace zerel
