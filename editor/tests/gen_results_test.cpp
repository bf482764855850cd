// Generator edits reaching the scene: the synchronous path and its slow
// mark, previews and their freshness, batches cancelling previews, jobs
// committed or refused, lost threads, and the stale check.
#include <gtest/gtest.h>

#include "editor/command/scene_commit.h"
#include "editor/tests/gen_test_support.h"
#include "procgen/eval/regenerate_stale.h"

namespace zerel::editor {
namespace {

using command_testing::compact;
using command_testing::parse;

// Merging goes down only where both sides hold an object; in any other pairing the patch value
// takes the place of the target value.
TEST(MergeJson, ObjectsMergeMemberByMemberOtherValuesReplace) {
    struct Case {
        const char* target;
        const char* patch;
        const char* merged;
    };
    // In the second row, "a" is an object on both sides, so x stays and y joins it, while "seed"
    // is new and simply added. Arrays are replaced whole: [1,2] with [3] gives [3]. The last two
    // rows mix an object with a number, one each way.
    const Case cases[] = {
        {R"({"params":{"count":3,"gap":1}})", R"({"params":{"count":5}})",
         R"({"params":{"count":5,"gap":1}})"},
        {R"({"params":{"a":{"x":1}}})", R"({"params":{"a":{"y":2}},"seed":4})",
         R"({"params":{"a":{"x":1,"y":2}},"seed":4})"},
        {R"({"a":[1,2]})", R"({"a":[3]})", R"({"a":[3]})"},
        {R"({"a":1})", R"({"a":null})", R"({"a":null})"},  // stored as null, never removed
        {R"({"a":{"b":1}})", R"({"a":7})", R"({"a":7})"},
        {"5", R"({"a":1})", R"({"a":1})"},
    };
    for (const Case& c : cases) {
        // merge_json edits its target in place, so each row parses its own copy.
        JsonValue target = parse(c.target);
        merge_json(target, parse(c.patch));
        EXPECT_EQ(compact(target), c.merged) << c.target << " + " << c.patch;
    }
}

TEST(MeshPathSet, SortedWithoutRepeats) {
    // The fourth object keeps no mesh and must be skipped. The paths are set out of order, and the
    // third object repeats the first one's, so sorting and removal of repeats both matter.
    std::vector<Object> objects(4);
    objects[0].mesh = MeshRef{};
    objects[0].mesh->path = "b.zerelasset";
    objects[1].mesh = MeshRef{};
    objects[1].mesh->path = "a.zerelasset";
    objects[2].mesh = objects[0].mesh;
    EXPECT_EQ(mesh_path_set(objects), (std::vector<std::string>{"a.zerelasset", "b.zerelasset"}));
}

// Adds nothing to the shared fixture; it gives these tests a suite name of their own.
class GeneratorResultsTest : public GeneratorAppFixture {};

// An edit to a node without the slow mark runs at once on the calling thread. It changes the scene
// but not the revision, which moves when the whole interaction is committed.
TEST_F(GeneratorResultsTest, SynchronousEditIsALiveEditAndThirtyMillisecondsStaysFast) {
    struct Case {
        int64_t step_ns;
        bool slow;
    };
    // The limit is inclusive: exactly 30 ms stays fast and one nanosecond more marks the node as
    // slow.
    for (const Case c : {Case{30'000'000, false}, Case{30'000'001, true}, Case{1'000'000'000, true}}) {
        MonotonicInstant now{};
        // Each reading returns the present time and then moves it on, so two readings in a row
        // differ by exactly one step. That makes the measured duration exact, with no real
        // waiting.
        app->clock = [&now, step = std::chrono::nanoseconds(c.step_ns)] {
            MonotonicInstant reading = now;
            now += step;
            return reading;
        };
        const uint64_t revision = app->revision;
        (void)handle_generator_action(*app, patch(node, R"({"params":{"count":4}})"));
        EXPECT_EQ(count_param(), 4u);
        EXPECT_EQ(outputs(), 4u) << "one output per copy";
        EXPECT_EQ(app->revision, revision) << "a live edit is no commit";
        // Holds the scene from before the edit, which the commit further down needs as its undo
        // state.
        ASSERT_TRUE(app->pending_edit_base);
        EXPECT_EQ(app->slow_generator.has_value(), c.slow) << c.step_ns;
        // The edit also records the scene as checked, so the idle stale check does not see it as a
        // change to regenerate again.
        ASSERT_TRUE(app->regeneration_checked_scene);
        EXPECT_EQ(*app->regeneration_checked_scene, app->scene);
        // The inspector's commit at the end of the interaction: one undo step.
        Scene base = std::move(*app->pending_edit_base);
        // Moving out of an optional leaves it engaged, so it has to be reset by hand or the edit
        // would still look pending.
        app->pending_edit_base.reset();
        ASSERT_TRUE(apply_scene(*app, std::move(base)));
        EXPECT_EQ(app->revision, revision + 1);
        // The mark must go before the next patch; with it set, the edit that restores count 3
        // would run as a preview and not at once.
        app->slow_generator.reset();
        (void)handle_generator_action(*app, patch(node, R"({"params":{"count":3}})"));
        // The restoring edit uses the same clock, so in the slow rows it sets the mark again.
        // Clearing both fields lets the next row start without a pending edit, and dropping the
        // base commits nothing.
        app->pending_edit_base.reset();
        app->slow_generator.reset();
    }
}

TEST_F(GeneratorResultsTest, FailedSynchronousEditReportsAndStillMeasures) {
    MonotonicInstant now{};
    // Two readings lie 40 ms apart, above the 30 ms limit, so any measured edit counts as slow.
    app->clock = [&now] { return now += std::chrono::milliseconds(40); };
    const Scene before = app->scene.clone();
    (void)handle_generator_action(*app, patch(node, R"({"params":{"count":"many"}})"));
    // The text "many" is refused as a count, and the scene must stay equal to the copy, with no
    // half-applied parameter.
    EXPECT_EQ(app->scene, before);
    ASSERT_FALSE(errors().empty());
    EXPECT_TRUE(errors().back().starts_with("Generator: ")) << errors().back();
    // The time counts even when the edit fails, so the next edit of this node goes to a preview.
    EXPECT_EQ(app->slow_generator, node);
    // An id not in the scene never defers on its own account.
    app->slow_generator.reset();
    (void)handle_generator_action(*app, patch(999, R"({"params":{}})"));
    EXPECT_FALSE(app->generator_preview);
}

TEST_F(GeneratorResultsTest, SlowNodePreviewsMergePendingAndLandAsLiveEdit) {
    // Setting the mark directly takes the preview path without having to slow the clock.
    app->slow_generator = node;
    (void)handle_generator_action(*app, patch(node, R"({"params":{"count":5}})"));
    EXPECT_TRUE(app->generator_preview);
    EXPECT_EQ(count_param(), 3u) << "the scene waits for the preview";
    // While it runs, later edits merge into one pending entry.
    (void)handle_generator_action(*app, patch(node, R"({"params":{"count":6}})"));
    (void)handle_generator_action(*app, patch(node, R"({"seed":9})"));
    // The patch with count 5 is already with the running preview, so just the two later patches
    // wait here, merged because they are for the same node.
    ASSERT_TRUE(app->pending_generator_patches);
    ASSERT_EQ(app->pending_generator_patches->size(), 1u);
    EXPECT_EQ(compact(app->pending_generator_patches->front().patch), R"({"params":{"count":6},"seed":9})");
    start_generator_preview(*app);  // a running preview is never replaced
    // The waiting patches are still there, so the extra call neither started a second preview nor
    // used them up.
    EXPECT_TRUE(app->pending_generator_patches);
    // Settling lets the running preview finish and the merged patches follow in one of their own,
    // so the scene ends at count 6.
    settle();
    EXPECT_EQ(count_param(), 6u);
    EXPECT_EQ(outputs(), 6u);
    // A landed preview is a live edit like the synchronous one: it leaves a base for a later
    // commit.
    EXPECT_TRUE(app->pending_edit_base);
    EXPECT_FALSE(app->pending_generator_patches);
    EXPECT_TRUE(errors().empty());
}

TEST_F(GeneratorResultsTest, PreviewWithAnOutdatedBaseIsDroppedSilently) {
    app->slow_generator = node;
    (void)handle_generator_action(*app, patch(node, R"({"params":{"count":5}})"));
    ASSERT_TRUE(app->generator_preview);
    // The preview was computed from the scene before this rename. Landing it now would bring back
    // the old name, so its result has to be dropped.
    app->scene.objects.front().name = "Renamed meanwhile";
    const Scene changed = app->scene.clone();
    settle();
    // Comparing the whole scene covers both the kept name and the count that was not applied.
    EXPECT_EQ(app->scene, changed);
    EXPECT_TRUE(errors().empty());
}

TEST_F(GeneratorResultsTest, BatchCancelsPreviewAndAnswersResults) {
    app->slow_generator = node;
    (void)handle_generator_action(*app, patch(node, R"({"params":{"count":5}})"));
    (void)handle_generator_action(*app, patch(node, R"({"params":{"count":7}})"));
    // One patch is running and one is waiting, so the batch has both kinds of work to cancel.
    ASSERT_TRUE(app->generator_preview && app->pending_generator_patches);
    const uint64_t revision = app->revision;
    JsonArray operations;
    // The node has no overrides, so this removes 0 and leaves the parameters alone. Any change of
    // count afterwards could only come from a patch that was not cancelled.
    operations.push_back(parse(fmt::format(R"({{"op":"reset_override","id":{}}})", node)));
    std::optional<JsonArray> results =
        handle_generator_action(*app, GeneratorAction{GeneratorAction::Batch{std::move(operations)}});
    ASSERT_TRUE(results);
    EXPECT_EQ(compact(JsonValue(*results)), fmt::format(R"([{{"id":{},"removed":0}}])", node));
    EXPECT_FALSE(app->generator_preview);
    EXPECT_FALSE(app->pending_generator_patches);
    // The app no longer tracks the cancelled preview, so its thread is waited for explicitly. Its
    // late send has then happened before settling and the checks.
    wait_for_threads();
    settle();
    EXPECT_EQ(count_param(), 3u) << "the cancelled patches never reach the scene";
    EXPECT_TRUE(errors().empty()) << "the cancelled thread's late send is not reported";
    // The batch changes nothing of substance, so the test allows no commit or one, but not more.
    EXPECT_LE(app->revision, revision + 1);
}

TEST_F(GeneratorResultsTest, SelectToggleAndPlayMode) {
    (void)handle_generator_action(*app, GeneratorAction{GeneratorAction::Select{node}});
    EXPECT_EQ(app->selection, std::vector<uint32_t>{node});
    (void)handle_generator_action(*app, GeneratorAction{GeneratorAction::Select{999}});
    EXPECT_TRUE(app->selection.empty()) << "pruned against the scene";

    // Gives the first toggle a selected point to clear.
    app->selected_edit_point = SelectedEditPoint{node, 2};
    // Toggling the same id switches the flag: on, off, on. Toggling a different id while on moves
    // editing there and keeps it on, as the last pair shows.
    const std::pair<uint32_t, bool> toggles[] = {{node, true}, {node, false}, {node, true}, {cube, true}};
    for (auto [id, on] : toggles) {
        (void)handle_generator_action(*app, GeneratorAction{GeneratorAction::ToggleEditPoints{id}});
        EXPECT_EQ(app->edit_points.on, on);
        EXPECT_EQ(app->edit_points.id, id);
        EXPECT_FALSE(app->selected_edit_point);
    }

    // The selection is still empty from the pruned id above, so if Select is ignored in play mode
    // it stays empty.
    app->playing = true;
    const Scene before = app->scene.clone();
    (void)handle_generator_action(*app, GeneratorAction{GeneratorAction::Select{node}});
    EXPECT_TRUE(app->selection.empty());
    JsonArray operations;
    operations.push_back(parse(fmt::format(R"({{"op":"bake","id":{}}})", node)));
    // No results at all are returned, unlike a batch that ran, which answers with one entry per
    // operation.
    EXPECT_FALSE(
        handle_generator_action(*app, GeneratorAction{GeneratorAction::Batch{std::move(operations)}}));
    (void)handle_generator_action(*app, patch(node, R"({"params":{"count":5}})"));
    EXPECT_EQ(app->scene, before);
    app->playing = false;
}

TEST_F(GeneratorResultsTest, JobsCommitOrAreRefusedWhenTheSceneChanged) {
    // Doubled braces are fmt's escape for literal ones; the two single pairs take the node id and
    // the count.
    auto update = [&](int count) {
        JsonArray operations;
        operations.push_back(parse(
            fmt::format(R"({{"op":"update","id":{},"patch":{{"generator":{{"params":{{"count":{}}}}}}}}})",
                        node, count)));
        return operations;
    };
    // Both jobs start from the same scene with count 3, so whichever commits first makes the
    // other's base outdated.
    const uint64_t first = start_generator_job(*app, update(4), "generator");
    const uint64_t second = start_generator_job(*app, update(5), "generator");
    EXPECT_NE(first, second);
    EXPECT_NE(app->generator_jobs[0].base, app->generator_jobs[1].base);
    const uint64_t revision = app->revision;
    // Both threads must be done before the single poll, so that this one call handles both
    // results. The first commits count 4, and that commit is what gets the second refused.
    wait_for_threads();
    poll_generator_results(*app);  // both in one poll, in list order
    EXPECT_TRUE(app->generator_jobs.empty());
    EXPECT_EQ(count_param(), 4u);
    EXPECT_EQ(app->revision, revision + 1);
    // A success logs one result per operation and the revision the commit produced.
    EXPECT_EQ(
        compact(*app->job_log.find(first)),
        fmt::format(R"({{"id":{},"kind":"generator","result":{{"results":[{{"id":{}}}],"revision":{}}},)"
                    R"("status":"succeeded"}})",
                    first, node, revision + 1));
    // A refused job logs an error in place of a result, and the same text goes to the console with
    // the job id.
    EXPECT_EQ(compact(*app->job_log.find(second)),
              fmt::format(R"({{"error":"{}","id":{},"kind":"generator","status":"failed"}})",
                          kSceneChangedWhileGenerating, second));
    EXPECT_EQ(errors(), std::vector<std::string>{
                            fmt::format("Generator job {}: {}", second, kSceneChangedWhileGenerating)});
    bool finished = false;
    for (const ConsoleEntry& entry : app->console_log)
        finished |= !entry.is_error && entry.message == fmt::format("Generator job {} finished", first);
    EXPECT_TRUE(finished);

    // A result equal to the scene succeeds and keeps the revision.
    const uint64_t same = start_generator_job(*app, update(4), "generator");
    // The node already has count 4, so the result equals the scene. The job still counts as
    // succeeded, but no revision is spent.
    settle();
    EXPECT_EQ(app->job_log.find(same)->as_object().find("status")->as_string(), "succeeded");
    EXPECT_EQ(app->revision, revision + 1);
}

TEST_F(GeneratorResultsTest, JobThreadsAreCappedAndQueued) {
    // Jobs without operations leave the scene as it is, so none of them can make another's base
    // outdated and all are able to succeed.
    JsonArray none;
    std::vector<uint64_t> ids;
    // Two more than the cap, so with slow threads at least two jobs have to queue.
    for (size_t i = 0; i < kMaxGeneratorJobThreads + 2; ++i)
        ids.push_back(start_generator_job(*app, none, "generator"));
    // An upper bound rather than an exact count, because early jobs may already have ended.
    EXPECT_LE(app->generator_threads.running_jobs(), kMaxGeneratorJobThreads);
    settle();
    // Queued jobs must start as running ones end; a job left in the queue would not show
    // "succeeded".
    for (uint64_t id : ids)
        EXPECT_EQ(app->job_log.find(id)->as_object().find("status")->as_string(), "succeeded");
}

TEST_F(GeneratorResultsTest, LostThreadsFinishAsFailedAndClearThePreview) {
    // No thread is ever started, so nothing can send a result for the job or the preview.
    app->generator_threads.spawn = [](std::string, std::function<void()>) -> Result<NamedThread> {
        return Error("no threads left");
    };
    const uint64_t job = start_generator_job(*app, JsonArray{}, "regenerate");
    app->slow_generator = node;
    (void)handle_generator_action(*app, patch(node, R"({"params":{"count":5}})"));
    // The failed start goes unnoticed here: the preview is still recorded, and the loss comes to
    // light at the next poll.
    ASSERT_TRUE(app->generator_preview);
    poll_generator_results(*app);
    EXPECT_FALSE(app->generator_preview);
    EXPECT_TRUE(app->generator_jobs.empty());
    EXPECT_EQ(app->job_log.find(job)->as_object().find("status")->as_string(), "failed");
    // The job is reported before the preview, and the preview's message carries no job id.
    EXPECT_EQ(errors(),
              (std::vector<std::string>{fmt::format("Generator job {}: {}", job, kGeneratorThreadLost),
                                        fmt::format("Generator: {}", kGeneratorThreadLost)}));
    // A thread that ends without sending leaves the same trace; later previews start again.
    app->generator_threads.spawn = [](std::string name, std::function<void()>) {
        // A real thread runs, but with an empty body. The function passed in is dropped unrun, so
        // no result arrives.
        return NamedThread::spawn(std::move(name), [] {});
    };
    (void)handle_generator_action(*app, patch(node, R"({"params":{"count":6}})"));
    settle();
    // Adds one error to the two above. The slow mark from earlier is still set, so this patch took
    // the preview path.
    EXPECT_EQ(errors().size(), 3u);
    // Puts back a spawner that runs the body, to show that the earlier losses do not block a new
    // preview.
    app->generator_threads.spawn = [](std::string name, std::function<void()> body) {
        return NamedThread::spawn(std::move(name), std::move(body));
    };
    (void)handle_generator_action(*app, patch(node, R"({"params":{"count":6}})"));
    settle();
    EXPECT_EQ(count_param(), 6u);
}

TEST_F(GeneratorResultsTest, StaleCheckRegeneratesInPlaceWithANewRevision) {
    // There is no earlier scene to compare with yet, so this call sets the reference point for the
    // calls below.
    regenerate_when_idle(*app, false);
    ASSERT_TRUE(app->regeneration_checked_scene) << "the first look only records the scene";
    const uint64_t revision = app->revision;
    // An edit made outside generator code: the source cube moves its material.
    Scene edited = app->scene.clone();
    // The edit is made on a clone and moved in, without touching the checked scene, so the idle
    // check sees a difference.
    find_entity(edited, cube)->material.roughness = 0.25f;
    app->scene = std::move(edited);
    regenerate_when_idle(*app, true);  // a held pointer waits
    EXPECT_EQ(app->revision, revision);
    // Empties the worker's queue, so that the commands found after the next call come from the
    // regeneration.
    host.worker->take_commands();
    regenerate_when_idle(*app, false);
    // The regeneration commits on its own: one new revision, with the checked scene and the
    // snapshot both brought level with the scene.
    EXPECT_EQ(app->revision, revision + 1);
    EXPECT_EQ(*app->regeneration_checked_scene, app->scene);
    EXPECT_EQ(*app->scene_snapshot, app->scene);
    EXPECT_FALSE(host.worker->take_commands().empty());
    // Outputs carry the source's material, so the roughness of 0.25 must have reached each
    // generated object.
    for (const Object& object : app->scene.objects) {
        if (object.generated) {
            EXPECT_EQ(object.material.roughness, 0.25f);
        }
    }
    // The rerun also renews the node's stamp; with the old one, the node would still count as
    // outdated.
    EXPECT_TRUE(generator_node_is_current(app->scene, node));

    // With a live edit pending, the regeneration joins that edit's commit.
    app->pending_edit_base = app->scene.clone();
    // Changed after the base was cloned, so the base still holds 0.25 while the scene has 0.5,
    // just as in the middle of an interaction.
    find_entity(app->scene, cube)->material.roughness = 0.5f;
    regenerate_when_idle(*app, false);
    // The outputs are updated but the revision stays, because the commit of the pending edit will
    // cover both changes.
    EXPECT_EQ(app->revision, revision + 1);
    for (const Object& object : app->scene.objects) {
        if (object.generated) {
            EXPECT_EQ(object.material.roughness, 0.5f);
        }
    }

    // A scene without generator data clears the snapshot.
    app->scene = empty_scene();
    // With no generator data left there is nothing to compare later, so the recorded scene is
    // dropped, not replaced by the empty one.
    regenerate_when_idle(*app, false);
    EXPECT_FALSE(app->regeneration_checked_scene);
}

}  // namespace
}  // namespace zerel::editor
