// The frame-preparation loop over a fake renderer and a stepped clock: play
// epochs, queue depth, the brief-effect hold, input history, GPU errors,
// commands and shutdown.
#include <gtest/gtest.h>

#include <cmath>

#include "core/effects/effect_asset_text.h"
#include "core/tests/test_folder.h"
#include "editor/tests/worker_support.h"

namespace zerel::editor::worker {
namespace {

using namespace testing;
using Kind = PipelineCommand::Kind;

// Builds the request the tests start from: a scheduling mode and a 640 x 360 viewport. The other
// fields keep their defaults, so a test sets the view serial, scene, reference time or input
// events itself where they matter.
FrameRequest request_with(SchedulingMode mode) {
    FrameRequest request;
    request.scheduling = mode;
    request.viewport_size[0] = 640;
    request.viewport_size[1] = 360;
    return request;
}

// Wakes the worker and runs the turns one frame takes: drain + prepare.
void wake_and_turn(WorkerRig& rig, int turns = 1) {
    // A single Wake is sent however many turns follow, so with turns above 1 the later turns get
    // no fresh command from here.
    rig.send({.kind = Kind::Wake});
    rig.turns(turns);
}

// Object ids start at 1 while indices start at 0, so objects[1] has id 2.
// BodyStatesUpdateMatchingObjectsOnly needs that offset to tell an id match from an index match.
Scene named_scene(const std::string& name, size_t objects = 0) {
    Scene scene;
    scene.name = name;
    for (size_t i = 0; i < objects; ++i) {
        Object object;
        object.id = uint32_t(i + 1);
        scene.objects.push_back(object);
    }
    return scene;
}

// The session has to equal the play_epoch of the Play command for the worker to take the frame; a
// test that wants a stale output passes another number.
PlayFrame output(uint64_t number, uint64_t session, std::shared_ptr<const Scene> scene) {
    PlayFrame out;
    out.frame_number = number;
    out.session = session;
    out.base_scene = std::move(scene);
    out.playing = true;
    out.input_suspended = true;  // no continuous redraw
    return out;
}

// A Wake alone is not enough: three turns without a request record nothing and end in the idle
// wait. The first request then gives frame 1, and the submission, the published record and the
// frame counter agree on that number.
TEST(WorkerLoop, NoFrameBeforeTheFirstRequest) {
    WorkerRig rig;
    wake_and_turn(rig, 3);
    EXPECT_EQ(rig.recorded(), 0u);
    EXPECT_EQ(rig.clock->last_wait, kIdleWait);
    rig.request(request_with(SchedulingMode::Immediate));
    wake_and_turn(rig);
    EXPECT_EQ(rig.recorded(), 1u);
    EXPECT_EQ(rig.submitted(), std::vector<uint64_t>{1});
    auto record = rig.worker().shared.record->value;
    ASSERT_TRUE(record);
    EXPECT_EQ(record->frame, 1u);
    EXPECT_EQ(record->queue_depth, 1u);
    EXPECT_EQ(rig.worker().shared.frame_counter->load(), 1u);
}

// The wait for the GPU's previous frame comes before a frame's preparation: neither the preparation
// time nor its "Record render commands" span holds it.
TEST(WorkerLoop, WaitForThePreviousFrameIsNotPreparation) {
    WorkerRig rig;
    // The wait is made far longer than the recording, so a leak of it into the preparation time
    // could not hide in the tolerance: the total would be near 403 ms instead of 3 ms.
    rig.log->await_time = 400ms;
    rig.log->record_time = 3ms;
    rig.request(request_with(SchedulingMode::Immediate));
    wake_and_turn(rig);
    ASSERT_EQ(rig.recorded(), 1u);
    EXPECT_EQ(rig.log->awaits, 1u);
    auto record = rig.worker().shared.record->value;
    ASSERT_TRUE(record);
    EXPECT_NEAR(record->total_ms, 3.0f, 0.01f);
    // The history is shared under this mutex, and the frame found below is read through a pointer,
    // so the lock stays held until the span loop is done.
    std::lock_guard lock(rig.worker().shared.history->mutex);
    const ProfileFrame* frame = find_profile_frame(rig.worker().shared.history->value, record->frame);
    ASSERT_TRUE(frame);
    for (const FrameSpan& span : frame->spans)
        EXPECT_LE(span.end - span.start, Duration(3ms)) << int(span.kind);
}

// A frame that goes out in bands is published once its last band is submitted; when the view moves
// meanwhile, a frame that only adds samples is dropped with its record, and a view's first frame is not.
// An edited scene's upload, which comes before the view asking for the edited scene, drops it the same
// way rather than waiting for its bands.
TEST(WorkerLoop, BandedFramesArePublishedWhenWholeOrDroppedWhenTheViewMoved) {
    // A rename uploads nothing and lets the frame finish, also once the view asks for the renamed scene.
    enum class Command { None, Edit, Rename, RenameAsked };
    // One row of the table: move_view and command are what happens between the first band and the
    // last, fresh is passed to the fake renderer, and published and dropped are the frame counter
    // and drop count expected afterwards.
    struct Case {
        const char* name;
        bool move_view, fresh;
        Command command;
        uint64_t published;
        uint32_t dropped;
    };
    // Two rows drop the frame: a moved view and an edited scene, both with fresh false. The same
    // two events with fresh true still publish it, and a rename publishes it in both of its rows.
    const Case cases[] = {{"still view", false, false, Command::None, 1, 0},
                          {"moved view", true, false, Command::None, 0, 1},
                          {"moved view, first frame", true, true, Command::None, 1, 0},
                          {"scene edited, view not yet asked", false, false, Command::Edit, 0, 1},
                          {"scene edited, first frame", false, true, Command::Edit, 1, 0},
                          {"scene renamed, view not yet asked", false, false, Command::Rename, 1, 0},
                          {"scene renamed, view asked for it", false, false, Command::RenameAsked, 1, 0}};
    for (const Case& c : cases) {
        WorkerRig rig;
        // Name and position vary separately. An Edit keeps "Cube" and moves it from x = 0 to x =
        // 2, while a rename keeps x = 0 and turns "Cube" into "Crate"; the scene's own name is
        // "start" throughout.
        const auto scene_with = [](const char* name, float x) {
            Scene scene = named_scene("start", 1);
            scene.objects[0].name = name;
            scene.objects[0].transform.position = {x, 0.0f, 0.0f};
            return std::make_shared<const Scene>(std::move(scene));
        };
        const std::shared_ptr<const Scene> first = scene_with("Cube", 0.0f);
        rig.send({.kind = Kind::SceneChanged, .scene = first});
        rig.turns(1);
        // Read after the first scene has been handled, so the comparison at the end counts just
        // the uploads that the command under test adds.
        const uint32_t uploads = rig.log->uploads;
        // With three bands, the turn after the Wake submits the frame but cannot finish it. That
        // opens the gap in which the view or the scene changes; the counter at 0 and the empty
        // record confirm it.
        rig.log->bands = 3;
        rig.log->fresh = c.fresh;
        FrameRequest request = request_with(SchedulingMode::Immediate);
        request.view_serial = 1;
        request.scene = first;
        rig.request(request);
        wake_and_turn(rig);
        EXPECT_EQ(rig.submitted(), std::vector<uint64_t>{1}) << c.name;
        EXPECT_EQ(rig.worker().shared.frame_counter->load(), 0u)
            << c.name << ": published before its last band";
        EXPECT_FALSE(rig.worker().shared.record->value) << c.name;
        if (c.move_view) {
            // The serial going from 1 to 2 is the whole move: scene, size and mode of the request
            // stay as they were.
            request.view_serial = 2;
            rig.request(request);
        }
        if (c.command != Command::None) {
            const auto changed =
                c.command == Command::Edit ? scene_with("Cube", 2.0f) : scene_with("Crate", 0.0f);
            rig.send({.kind = Kind::SceneChanged, .scene = changed});
            if (c.command == Command::RenameAsked) {
                request.scene = changed;
                rig.request(request);
            }
        }
        // An Edit gets one turn, in which the frame must be settled either way, dropped or
        // published, along with the upload. The other cases get three turns, enough for the
        // remaining bands to go out.
        rig.turns(c.command == Command::Edit ? 1 : 3);
        EXPECT_EQ(rig.worker().shared.frame_counter->load(), c.published) << c.name;
        EXPECT_EQ(rig.log->dropped, c.dropped) << c.name;
        EXPECT_EQ(rig.log->uploads, uploads + (c.command == Command::Edit ? 1 : 0)) << c.name;
        // Either way the frame completes, so the next one is not held back by it.
        rig.complete_next();
        EXPECT_TRUE(rig.worker().shared.status->value.in_flight.empty()) << c.name;
    }
}

// Play makes the worker wait for the simulation and forwards a sim::Play whose session is the
// command's play_epoch, here 2. An output of session 1 leaves that wait in place; one of session 2
// ends it and is recorded in the same turn.
TEST(WorkerLoop, OutputsOfAnotherPlayEpochAreIgnored) {
    WorkerRig rig;
    rig.request(request_with(SchedulingMode::Immediate));
    auto play_scene = std::make_shared<const Scene>(named_scene("level"));
    rig.send({.kind = Kind::Play, .scene = play_scene, .path = "level.scene", .play_epoch = 2});
    rig.turns(1);
    ASSERT_TRUE(rig.worker().waiting_for_simulation);
    auto forwarded = rig.simulation->try_receive();
    ASSERT_TRUE(forwarded);
    auto* play = std::get_if<sim::Play>(&*forwarded);
    ASSERT_TRUE(play);
    EXPECT_EQ(play->session, 2u);
    EXPECT_EQ(play->path, "level.scene");
    EXPECT_EQ(play->scene.name, "level");

    rig.publish(output(5, 1, play_scene));  // the old play's output
    wake_and_turn(rig, 2);
    EXPECT_EQ(rig.recorded(), 0u);
    EXPECT_TRUE(rig.worker().waiting_for_simulation);

    rig.publish(output(6, 2, play_scene));
    rig.turns(1);
    EXPECT_FALSE(rig.worker().waiting_for_simulation);
    EXPECT_EQ(rig.recorded(), 1u);
    EXPECT_EQ(rig.worker().render_scene->name, "level");

    // A snapshot of another session is neither prepared nor answered.
    rig.send({.kind = Kind::SceneSnapshot, .scene = play_scene, .play_epoch = 1, .value = 9});
    rig.turns(1);
    EXPECT_FALSE(rig.worker().waiting_for_scene);
    // The count covers the whole test, so taking up the play scene has uploaded nothing either.
    EXPECT_EQ(rig.log->uploads, 0u);
    EXPECT_FALSE(rig.simulation->try_receive());
}

TEST(WorkerLoop, QueueDepthIsOneOrTwoInThroughput) {
    for (auto [mode, depth] : {std::pair{SchedulingMode::Late, 1u},
                               {SchedulingMode::Immediate, 1u},
                               {SchedulingMode::Throughput, 2u}}) {
        WorkerRig rig;
        FrameRequest request = request_with(mode);
        // The reference is set to the stepped clock's present time, the same for the three modes,
        // so that they differ in nothing but the scheduling.
        request.reference = rig.clock->now();
        rig.request(request);
        for (int frame = 0; frame < 3; ++frame) {
            rig.send({.kind = Kind::Wake});
            // A mode may need several turns before it records, so turns run until the count passes
            // this frame's index. The cap of 40 ends the loop when nothing more can be recorded:
            // in Late the third pass stays at 2 recorded frames and uses up its turns.
            for (int turn = 0; turn < 40 && rig.recorded() == uint32_t(frame); ++turn) rig.turns(1);
        }
        EXPECT_EQ(rig.recorded(), depth + 1) << scheduling_name(mode) << ": one more frame waits as pending";
        EXPECT_EQ(rig.submitted().size(), depth) << scheduling_name(mode);
        EXPECT_TRUE(rig.worker().pending_frame);
        // One completion frees one place, which the pending frame takes on the next turn: Late
        // goes from 1 submitted frame to 2, Throughput from 2 to 3.
        rig.complete_next();
        rig.turns(1);
        EXPECT_EQ(rig.submitted().size(), depth + 1)
            << scheduling_name(mode) << ": submitted after a completion";
    }
}

// A frame recorded while the queue is full names the scene's GPU resources as they were: a scene change
// submits it before its upload replaces them, whatever the queue depth says.
// A frame of the scene being replaced that still waits for the queue is dropped before the new
// scene's upload: drawing it first would hold the new scene back by a whole frame of the old one.
TEST(WorkerLoop, PendingFrameOfAReplacedSceneIsDroppedBeforeTheUpload) {
    WorkerRig rig;
    FrameRequest request = request_with(SchedulingMode::Late);
    request.reference = rig.clock->now();
    rig.request(request);
    // Late allows one frame in the queue, so of the two recorded here the first is submitted and
    // the second is left as the pending frame.
    for (int frame = 0; frame < 2; ++frame) {
        rig.send({.kind = Kind::Wake});
        for (int turn = 0; turn < 40 && rig.recorded() == uint32_t(frame); ++turn) rig.turns(1);
    }
    ASSERT_TRUE(rig.worker().pending_frame) << "the second frame waits for the first";
    ASSERT_EQ(rig.submitted().size(), 1u);
    // Number and upload count are noted before the command, since the turn that handles it
    // discards the pending frame and uploads.
    const uint64_t old_frame = rig.worker().pending_frame->record.frame;
    const uint32_t uploads = rig.log->uploads;
    rig.send({.kind = Kind::SceneChanged, .scene = std::make_shared<const Scene>(named_scene("edited", 1))});
    rig.turns(1);
    EXPECT_EQ(rig.log->uploads, uploads + 1);
    // The same turn may already have prepared a frame of the edited scene, so the check compares
    // frame numbers instead of requiring that no frame is pending.
    EXPECT_FALSE(rig.worker().pending_frame && rig.worker().pending_frame->record.frame == old_frame);
    EXPECT_EQ(rig.submitted(), (std::vector<uint64_t>{1})) << "the old scene's waiting frame was not drawn";
}

TEST(WorkerLoop, CompletionsKeepGpuFrameTimeWithin01To100Ms) {
    WorkerStatusSlot status;
    ProfileHistory history;
    const Instant t0 = Instant(1000s);
    status.value.in_flight = {{1, t0}};
    // Frame 1 went in at t0 and completes 2 s later. The queue latency keeps the full 2000 ms,
    // while the GPU frame time is cut to 100 ms; the completed frame also leaves in_flight.
    on_frame_completed(status, history, 1, t0, t0 + 2s);
    EXPECT_EQ(status.value.gpu_frame_ms, 100.0f);
    EXPECT_TRUE(status.value.in_flight.empty());
    EXPECT_EQ(status.value.queue_latency_ms, 2000.0f);
    // These completions take no time at all, and 200 of them let the value settle on the 0.1 ms
    // floor even if it gets there gradually. Frame 2 was never in in_flight, so the call has to
    // accept a number it does not find there.
    for (int i = 0; i < 200; ++i) on_frame_completed(status, history, 2, t0 + 2s, t0 + 2s);
    EXPECT_EQ(status.value.gpu_frame_ms, 0.1f);
}

TEST(WorkerLoop, ProfileHistoryKeeps120Frames) {
    ProfileHistory history;
    // Ids 1 to 121 are one more than the history holds, so id 1 is let go and id 2 moves to the
    // front.
    for (uint64_t id = 1; id <= 121; ++id) push_profile_frame(history, ProfileFrame{.id = id});
    ASSERT_EQ(history.value.size(), 120u);
    EXPECT_EQ(history.value.front().id, 2u);
}

// Makes one record per listed instance, with the instance's id as the record's generation. The
// records start at 0, so the snapshot's time is also their age in seconds. They share one emitter,
// and runtime_generation is a separate number that stands for the whole snapshot.
EffectSnapshot brief_snapshot(uint64_t generation, std::vector<uint64_t> instances, double time) {
    auto emitter = std::make_shared<ParticleEmitter>();
    emitter->burst = 8;
    emitter->lifetime = {0.1f, 0.2f};
    auto records = std::make_shared<std::vector<EffectEmitterRecord>>();
    for (uint64_t id : instances)
        records->push_back({.emitter = emitter, .generation = id, .start_time = 0.0});
    EffectSnapshot snapshot;
    snapshot.emitters = records;
    snapshot.runtime_generation = generation;
    snapshot.time = time;
    return snapshot;
}

// An instance counts once, while it is young enough and its id has not been seen in this runtime
// generation. Instance 9 is unseen but 0.3 s old, past the 0.25 s limit, so it does not count;
// instance 7 counts again under generation 2.
TEST(WorkerLoop, BriefEffectsAreNewOncePerInstanceAndGeneration) {
    BriefEffectTracker tracker;
    EXPECT_TRUE(track_brief_effects(tracker, brief_snapshot(1, {7}, 0.1)));
    EXPECT_FALSE(track_brief_effects(tracker, brief_snapshot(1, {7}, 0.15))) << "already seen";
    EXPECT_TRUE(track_brief_effects(tracker, brief_snapshot(1, {7, 8}, 0.2))) << "a new instance";
    EXPECT_FALSE(track_brief_effects(tracker, brief_snapshot(1, {9}, 0.3))) << "older than 0.25 s";
    // A deadline is planted by hand to show that a change of generation clears it. Left in place,
    // a hold set for the previous generation's effects would delay frames of the new one.
    tracker.hold_deadline = Instant(1s);
    EXPECT_TRUE(track_brief_effects(tracker, brief_snapshot(2, {7}, 0.1))) << "a new generation";
    EXPECT_FALSE(tracker.hold_deadline);
}

TEST(WorkerLoop, FrameShowingABriefEffectIsHeld250MsOrUntilPresented) {
    for (bool presented : {false, true}) {
        WorkerRig rig;
        // Throughput has room for two frames, so when the second one is recorded but not
        // submitted, the hold is the reason and not a full queue.
        rig.request(request_with(SchedulingMode::Throughput));
        auto scene = std::make_shared<const Scene>(named_scene("level"));
        rig.send({.kind = Kind::Play, .scene = scene, .play_epoch = 1});
        PlayFrame out = output(1, 1, scene);
        // At 0.05 s the instance is well within the 0.25 s limit, so the first frame is marked as
        // showing a brief effect and its submission sets the deadline.
        out.effects = brief_snapshot(1, {3}, 0.05);
        rig.publish(out);
        rig.turns(2);
        ASSERT_EQ(rig.submitted().size(), 1u);
        ASSERT_TRUE(rig.worker().shared.record->value->brief_effect);
        ASSERT_TRUE(rig.worker().brief_effects.hold_deadline);
        // Copied by value, because the worker's optional may be reset during the turns below while
        // the test still measures against this instant.
        const Instant hold_deadline = *rig.worker().brief_effects.hold_deadline;
        EXPECT_LE(hold_deadline - rig.clock->now(), 250ms) << "set at submission, one turn ago";

        wake_and_turn(rig, 2);
        EXPECT_EQ(rig.recorded(), 2u);
        EXPECT_EQ(rig.submitted().size(), 1u) << "held although the queue has room";
        if (presented) {
            // The UI reports frame 1 presented.
            rig.worker().tracker = std::make_shared<PresentTracker>(rig.worker().shared.history, nullptr,
                                                                    std::nullopt, NamedThread());
            // Frame 1 is the one being held on screen, so a last tracked frame of 1 ends the hold
            // without the test advancing the clock to the deadline.
            rig.worker().tracker->lock().state.last_tracked_frame = 1;
        } else {
            // Stops 1 us short of the deadline, then goes the rest of the way. Both steps are
            // measured from the clock's current time, so they land right even if the turn between
            // them moves the clock.
            rig.clock->advance(hold_deadline - rig.clock->now() - 1us);
            rig.turns(1);
            EXPECT_EQ(rig.submitted().size(), 1u) << "still held just before 250 ms";
            rig.clock->advance(hold_deadline - rig.clock->now());
        }
        // Frame 1 has not completed in either branch; the pending frame goes out because the hold
        // is over and Throughput has a second place.
        rig.turns(1);
        EXPECT_EQ(rig.submitted().size(), 2u) << (presented ? "presented" : "250 ms passed");
    }
}

TEST(WorkerLoop, InputHistoryKeepsTheNewest128) {
    WorkerRig rig;
    FrameRequest request = request_with(SchedulingMode::Immediate);
    // One event more than the history keeps: number 1 is let go and number 2 becomes the front.
    for (uint64_t n = 1; n <= 129; ++n)
        request.input_events.push_back({.number = n, .session = 1, .sequence = n, .needs_simulation = true});
    rig.request(request);
    wake_and_turn(rig);
    ASSERT_EQ(rig.recorded(), 1u);
    ASSERT_EQ(rig.worker().input_history.size(), 128u);
    EXPECT_EQ(rig.worker().input_history.front().number, 2u);
    EXPECT_TRUE(rig.worker().shared.request->value->input_events.empty()) << "the worker took them";
    // The events need the simulation and no Play was sent, so none of them has been shown and the
    // highest shown number is still 0.
    EXPECT_EQ(rig.worker().max_input_seq, 0u);
}

// Event 10 is shown because its sequence 1 is covered by last_sequence = 1, and event 11 because
// it needs no simulation. Event 12 has sequence 2, which the simulation has not taken, so it stays
// in the history for a later frame.
TEST(WorkerLoop, InputShownOnceTheSimulationConsumedIt) {
    WorkerRig rig;
    auto scene = std::make_shared<const Scene>(named_scene("level"));
    rig.send({.kind = Kind::Play, .scene = scene, .play_epoch = 1});
    FrameRequest request = request_with(SchedulingMode::Immediate);
    request.input_events = {{.number = 10, .session = 1, .sequence = 1, .needs_simulation = true},
                            {.number = 11, .needs_simulation = false},
                            {.number = 12, .session = 1, .sequence = 2, .needs_simulation = true}};
    rig.request(request);
    PlayFrame out = output(1, 1, scene);
    out.held_input.last_sequence = 1;  // what the simulation's step took
    rig.publish(out);
    rig.turns(2);
    ASSERT_EQ(rig.recorded(), 1u);
    const FrameRecord& record = *rig.worker().shared.record->value;
    ASSERT_EQ(record.inputs.size(), 2u);
    EXPECT_EQ(record.inputs[0].event.number, 10u);
    EXPECT_EQ(record.inputs[1].event.number, 11u);
    // This is an event number, despite the name: 11 is the highest number shown, while the
    // sequences here go no further than 2.
    EXPECT_EQ(record.max_input_seq, 11u);
    ASSERT_EQ(rig.worker().input_history.size(), 1u);
    EXPECT_EQ(rig.worker().input_history.front().number, 12u);
}

// Native and agent input the simulation applied reaches the frame record with its source, each once,
// though later PlayFrames carry the same traces again.
TEST(WorkerLoop, AppliedTracesJoinTheFrameOnce) {
    WorkerRig rig;
    auto scene = std::make_shared<const Scene>(named_scene("level"));
    rig.send({.kind = Kind::Play, .scene = scene, .play_epoch = 1});
    rig.request(request_with(SchedulingMode::Immediate));
    PlayFrame out = output(1, 1, scene);
    // Covers the sequences 1 and 2 of both traces below.
    out.held_input.last_sequence = 2;
    out.applied_traces = std::make_shared<const std::vector<InputTrace>>(
        std::vector<InputTrace>{{.source = "native", .input_id = 5, .sequence = 1, .applied_by_step = true},
                                {.source = "mcp", .input_id = 6, .sequence = 2, .applied_by_step = true}});
    rig.publish(out);
    rig.turns(2);
    ASSERT_EQ(rig.recorded(), 1u);
    const FrameRecord& first = *rig.worker().shared.record->value;
    ASSERT_EQ(first.inputs.size(), 2u);
    EXPECT_EQ(first.inputs[0].event.source, "native");
    // The trace's input_id becomes the event's number.
    EXPECT_EQ(first.inputs[0].event.number, 5u);
    EXPECT_EQ(first.inputs[1].event.source, "mcp");

    // Only the frame number changes; the same trace list goes out again, which is what a repeated
    // PlayFrame looks like to the worker.
    out.frame_number = 2;
    rig.publish(out);
    rig.turns(2);
    ASSERT_EQ(rig.recorded(), 2u);
    // The second frame may still wait for the first to leave the queue.
    const auto& pending = rig.worker().pending_frame;
    const FrameRecord& second = pending ? pending->record : *rig.worker().shared.record->value;
    EXPECT_TRUE(second.inputs.empty()) << "taken once";
}

TEST(WorkerLoop, GpuErrorStopsRenderingWithOneLine) {
    WorkerRig rig;
    rig.request(request_with(SchedulingMode::Immediate));
    wake_and_turn(rig);
    ASSERT_EQ(rig.recorded(), 1u);
    rig.log->gpu_error = "Device lost";
    // Three more Wakes of two turns each give the worker ample chance to record again or repeat
    // its message. It does neither, and the drained list starts from the beginning of the test, so
    // the frame before the error logged nothing.
    for (int i = 0; i < 3; ++i) wake_and_turn(rig, 2);
    EXPECT_EQ(rig.recorded(), 1u);
    const auto events = rig.drain_events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, WorkerEvent::Kind::Log);
    EXPECT_EQ(events[0].number, 1u);
    // The renderer's text has no full stop; the worker adds it together with the advice.
    EXPECT_EQ(events[0].text, "Device lost. Rendering has stopped; save your work and restart the editor.");
}

TEST(WorkerLoop, ShutdownEndsTheLoopWithCommandsQueuedBehindIt) {
    WorkerRig rig;
    rig.send({.kind = Kind::Shutdown});
    rig.send({.kind = Kind::SceneChanged, .scene = std::make_shared<const Scene>()});
    // A false return is what ends the loop. The scene change queued behind the Shutdown is not
    // handled in that turn, as the upload count of 0 shows.
    EXPECT_FALSE(run_turn(rig.worker()));
    EXPECT_EQ(rig.log->uploads, 0u);

    WorkerRig closed;
    closed.inbox.reset();
    // Resetting the inbox closes the channel without a Shutdown. If the loop missed that, this
    // call would not return and the test would hang instead of failing.
    prepare_frame(closed.worker());  // returns once every sender is gone
}

TEST(WorkerLoop, LodPixelErrorIsClampedOnlyWhenFinite) {
    // Low values rise to 0.1, high ones fall to 16 and 2 passes unchanged. NaN needs its own rule,
    // giving 1: comparisons with NaN are false, so an ordinary clamp would hand it on.
    const std::pair<float, float> cases[] = {{NAN, 1.0f}, {0.01f, 0.1f}, {100.0f, 16.0f}, {2.0f, 2.0f}};
    for (auto [requested, applied] : cases) {
        WorkerRig rig;
        FrameRequest request = request_with(SchedulingMode::Immediate);
        request.settings.lod_pixel_error = requested;
        rig.request(request);
        wake_and_turn(rig);
        EXPECT_EQ(rig.log->settings.lod_pixel_error, applied) << requested;
    }
}

TEST(WorkerLoop, BodyStatesUpdateMatchingObjectsOnly) {
    WorkerRig rig;
    auto scene = std::make_shared<const Scene>(named_scene("level", 2));
    rig.send({.kind = Kind::Play, .scene = scene, .play_epoch = 1});
    PlayFrame out = output(1, 1, scene);
    // An update needs an index in range and the same id at that index. Index 0 holds id 1, so {0,
    // 2} is skipped, and index 1 holds id 2, so the last entry moves that object to (1, 2, 3).
    std::vector<EntityUpdate> bodies = {{.index = 5, .id = 1},  // out of range
                                        {.index = 0, .id = 2},  // id mismatch
                                        {.index = 1, .id = 2, .transform = {.position = {1, 2, 3}}}};
    out.entities = std::make_shared<const std::vector<EntityUpdate>>(bodies);
    rig.publish(out);
    rig.turns(1);
    EXPECT_EQ(rig.worker().render_scene->objects[1].transform.position.y, 2.0f);
    EXPECT_EQ(rig.worker().render_scene->objects[0].transform.position.y, 0.0f);
    EXPECT_EQ(scene->objects[1].transform.position.y, 0.0f) << "the shared scene stays unchanged";

    // Same states again: nothing changes; a NaN always differs.
    rig.worker().scene_changed = false;
    out.frame_number = 2;
    rig.publish(out);
    rig.turns(1);
    EXPECT_FALSE(rig.worker().scene_changed);
    bodies[2].transform.position.x = NAN;
    out.entities = std::make_shared<const std::vector<EntityUpdate>>(bodies);
    // The first round would count as a change in any case, since x goes from 1 to NaN. The second
    // sends the same NaN again, and it still counts because NaN is unequal to itself.
    for (uint64_t seq : {3, 4}) {
        out.frame_number = seq;
        rig.publish(out);
        rig.worker().scene_changed = false;
        rig.turns(1);
        EXPECT_TRUE(rig.worker().scene_changed) << seq;
    }
}

TEST(WorkerLoop, SceneSnapshotsArePreparedAndAnswered) {
    // The rig starts out showing "edit", so the upload log can tell the restored scene from the
    // new one, "next".
    WorkerRig rig(named_scene("edit"));
    auto scene = std::make_shared<const Scene>(named_scene("next"));
    rig.send({.kind = Kind::Play, .scene = scene, .play_epoch = 3});
    // This turn handles Play. The message it forwards is then taken off the channel, or the first
    // call of answer() would find it in place of a ScenePrepared.
    rig.turns(1);
    (void)rig.simulation->try_receive();
    // Takes one message off the channel per call. If there is none, or one of another type, it
    // returns a stand-alone value marked "no answer", so the checks fail with that text instead of
    // a null pointer being read.
    auto answer = [&]() -> sim::ScenePrepared {
        auto received = rig.simulation->try_receive();
        EXPECT_TRUE(received);
        auto* prepared = received ? std::get_if<sim::ScenePrepared>(&*received) : nullptr;
        return prepared ? *prepared : sim::ScenePrepared{"no answer"};
    };

    // A failed preparation restores the shown scene and carries the error.
    rig.log->failing_uploads = 2;
    rig.log->upload_error = "texture missing";
    rig.send({.kind = Kind::SceneSnapshot, .scene = scene, .play_epoch = 3, .value = 4});
    rig.turns(1);
    EXPECT_EQ(rig.log->uploaded_scene_names, (std::vector<std::string>{"next", "edit"}));
    const auto events = rig.drain_events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].text, "Restoring scene assets: texture missing");
    sim::ScenePrepared failed = answer();
    EXPECT_EQ(failed.error, "texture missing");
    EXPECT_EQ(failed.session, 3u);
    // The command's value comes back as the generation, 4, and its play_epoch as the session, 3,
    // so the simulation can match the answer to its snapshot.
    EXPECT_EQ(failed.generation, 4u);
    EXPECT_FALSE(rig.worker().waiting_for_scene);

    // A prepared scene is answered, and no frame is prepared until its PlayFrame.
    rig.request(request_with(SchedulingMode::Immediate));
    rig.send({.kind = Kind::SceneSnapshot, .scene = scene, .play_epoch = 3, .value = 6});
    rig.turns(1);
    sim::ScenePrepared prepared = answer();
    EXPECT_FALSE(prepared.error);
    EXPECT_EQ(prepared.generation, 6u);
    EXPECT_TRUE(rig.worker().waiting_for_scene);
    EXPECT_TRUE(rig.worker().play_resources);
    PlayFrame older = output(1, 3, scene);
    // Generation 5 precedes the prepared 6, so this output, though of the right session, does not
    // end the wait and nothing is recorded until one with generation 6 arrives.
    older.view.scene.scene_generation = 5;
    rig.publish(older);
    wake_and_turn(rig, 2);
    EXPECT_EQ(rig.recorded(), 0u);
    PlayFrame switched = output(2, 3, scene);
    switched.view.scene.scene_generation = 6;
    rig.publish(switched);
    wake_and_turn(rig, 2);
    EXPECT_FALSE(rig.worker().waiting_for_scene);
    EXPECT_EQ(rig.recorded(), 1u);

    // Stop then re-uploads the edit scene and tells the simulation.
    rig.send(
        {.kind = Kind::Stop, .scene = std::make_shared<const Scene>(named_scene("edit")), .play_epoch = 4});
    rig.turns(1);
    EXPECT_EQ(rig.log->uploaded_scene_names.back(), "edit");
    EXPECT_FALSE(rig.worker().play_resources);
    // Both earlier answers have been taken, so the next message on the channel has to be the Stop,
    // with the command's play_epoch 4 as its session.
    auto stop = rig.simulation->try_receive();
    ASSERT_TRUE(stop);
    ASSERT_TRUE(std::holds_alternative<sim::Stop>(*stop));
    EXPECT_EQ(std::get<sim::Stop>(*stop).session, 4u);
}

TEST(WorkerLoop, EffectPreviewIsRefusedDuringPlayAndStepWithoutPreviewOnlyWantsAFrame) {
    WorkerRig rig;
    // The flag is set directly, without a Play command, so that neither the simulation nor a wait
    // for it plays a part here.
    rig.worker().play_active = true;
    rig.send({.kind = Kind::EffectPreview, .path = "effects/spark.effect", .action = 0});
    rig.turns(1);
    auto events = rig.drain_events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].text, "Stop Play before previewing effects");
    EXPECT_FALSE(rig.worker().frame_needed);

    rig.worker().play_active = false;
    rig.send({.kind = Kind::EffectPreview, .action = PipelineCommand::kStepPreview});
    rig.turns(1);
    EXPECT_TRUE(rig.worker().frame_needed);
    EXPECT_FALSE(rig.worker().preview);
}

TEST(WorkerLoop, EffectPreviewTemplateIdsExhausted) {
    Scene scene;
    // The id is the largest 32-bit unsigned value, so one more than the largest id does not fit.
    // The start fails and the scene's list keeps its single entry.
    scene.effects.push_back(EffectTemplate{.id = 4294967295u, .path = "a.effect"});
    WorkerRig rig(scene);
    auto started = start_effect_preview(rig.worker(), "b.effect", 1, {0, 0, 0});
    ASSERT_FALSE(started.ok());
    EXPECT_EQ(started.error().message(), "Effect template IDs exhausted");
    EXPECT_EQ(rig.worker().render_scene->effects.size(), 1u);
}

TEST(WorkerLoop, EffectPreviewTakesTheNextTemplateIdAndLeavesTheSceneAlone) {
    TempDir project = test_folder();
    const std::string effect = write_effect_asset(EffectAsset::make_default());
    for (const char* name : {"Effects/a.zerelfx", "Effects/b.zerelfx", "Effects/new.zerelfx"})
        write_text(project.path() / name, effect);
    Scene scene;
    // The gap between the ids tells the rules apart: the preview must get 7 + 1 = 8, neither the
    // free 4 nor a number taken from the count.
    scene.effects = {EffectTemplate{.id = 3, .path = "Effects/a.zerelfx"},
                     EffectTemplate{.id = 7, .path = "Effects/b.zerelfx"}};
    WorkerRig rig(scene);
    rig.worker().project_root = project.path();
    auto preview = start_effect_preview(rig.worker(), "Effects/new.zerelfx", 5, {1, 2, 3});
    ASSERT_TRUE(preview.ok()) << preview.error().one_line();
    EXPECT_TRUE(preview->runtime.templates().contains(8)) << "one more than the largest id";
    ASSERT_EQ(preview->runtime.instances().size(), 1u);
    EXPECT_EQ(rig.worker().render_scene->effects.size(), 2u);
    EXPECT_EQ(rig.log->upload_streams, std::vector<bool>{false}) << "previews upload without streaming";

    // The command is queued before the preview is put in place but handled in the turn after it,
    // so the worker has a running preview when the missing file makes the start fail.
    rig.send({.kind = Kind::EffectPreview, .path = "Effects/missing.zerelfx", .action = 0});
    rig.worker().preview = std::move(preview).value();
    rig.turns(1);
    ASSERT_TRUE(rig.worker().preview) << "a failed start keeps the running preview";
    const auto events = rig.drain_events();
    ASSERT_EQ(events.size(), 1u);
    // Searching backwards from position 0 can match just at the start, so this tests the prefix
    // and leaves the rest of the message open.
    EXPECT_EQ(events[0].text.rfind("Effect preview: ", 0), 0u) << events[0].text;
    rig.send({.kind = Kind::EffectPreview, .action = PipelineCommand::kClearPreview});
    rig.turns(1);
    EXPECT_FALSE(rig.worker().preview);
}

TEST(WorkerLoop, ViewLatchClampsPitchAndTreatsABadLimitAs0) {
    // The pitch starts at 0.5 and the look input pushes it far up, so a limit of 1.45 gives 1.45.
    // NaN, negative and infinite limits count as 0, which brings even the starting 0.5 down to 0.
    const std::pair<float, float> cases[] = {{1.45f, 1.45f}, {NAN, 0.0f}, {-1.0f, 0.0f}, {INFINITY, 0.0f}};
    for (auto [limit, expected_pitch] : cases) {
        WorkerRig rig;
        rig.request(request_with(SchedulingMode::Immediate));
        auto scene = std::make_shared<const Scene>(named_scene("level"));
        rig.send({.kind = Kind::Play, .scene = scene, .play_epoch = 1});
        // Look input the simulation has not taken yet waits in the gameplay mailbox.
        auto clock = rig.clock;
        auto input = std::make_shared<GameplayInput>([clock] { return clock->now(); });
        input->begin_session(1, true);
        // At 0.01 per unit, 10 sideways turns the yaw by -0.1, and 1000 would add 10 to the pitch,
        // taking it from 0.5 to 10.5 without a limit.
        input->submit_local({}, 10.0f, 1000.0f, false, true, {});  // far past any limit
        rig.worker().shared.simulation.input = input;
        PlayFrame out = output(1, 1, scene);
        // Reverses what output() sets, since this test needs pending input to reach the camera.
        // Frames may then follow one another without a new request, hence the check for at least
        // one recorded frame.
        out.input_suspended = false;
        out.view.active = 1;
        out.view.pitch = 0.5f;
        out.look = {0.01f, limit};
        rig.publish(out);
        rig.turns(2);
        ASSERT_GE(rig.recorded(), 1u) << limit;
        EXPECT_EQ(rig.log->last_camera.pitch, expected_pitch) << limit;
        EXPECT_FLOAT_EQ(rig.log->last_camera.yaw, -0.1f) << limit;
        EXPECT_EQ(rig.log->last_camera.distance, 1.0f);
    }
}

}  // namespace
}  // namespace zerel::editor::worker
