// Applying generator actions and results to the edit scene.
#include "editor/command/generator_results.h"

#include <fmt/format.h>

#include "editor/app/editor_app.h"
#include "editor/command/dispatch.h"
#include "editor/command/generator_runs.h"
#include "editor/command/object_batch.h"
#include "editor/command/regeneration.h"
#include "editor/command/scene_commit.h"
#include "procgen/eval/regenerate_stale.h"
#include "procgen/project/project_generators.h"

namespace zerel {

namespace {

// Brings generator edits, thread results and repairs of stale outputs into app.scene, and reports
// what fails. generator_frame drives it once a frame. Quick patches are evaluated at once; slow
// ones wait in pending_generator_patches for a preview thread. Live results replace the scene
// under pending_edit_base without an undo step, while job results go through commit_scene. A
// thread's result is used only while the scene still equals the copy the thread started from.
// Paths that replace the scene also renew regeneration_checked_scene, so the stale check does not
// take generator output for an outside edit.
void report(EditorApp& app, std::string text) {
    app.set_status_message(text);
    app.push_notification(std::move(text), true);
}

// The job log receives the bare text, the user the same text with the job id in front. The text is
// moved away last because both messages need it.
void report_job_failure(EditorApp& app, uint64_t id, std::string text) {
    report(app, fmt::format("Generator job {}: {}", id, text));
    app.finish_job(id, editor::JobFailure{std::move(text)});
}

// Installs a generator result as a live edit: no undo step until the
// interaction's commit, which the pending edit base makes possible.
void install_live_edit(EditorApp& app, Scene result) {
    // Only the first live edit of an interaction stores the base. Overwriting it on later ones
    // would make undo return to the middle of a drag.
    if (!app.pending_edit_base) app.pending_edit_base = app.scene.clone();
    // Moving saves a copy, but app.scene has lost its objects until the next line, so nothing may
    // read or compare the scene in between.
    std::vector<Object> previous = std::move(app.scene.objects);
    app.scene = std::move(result);
    refresh_generator_snapshot(app, previous);
}

// Two kinds of node defer: the one whose last inline evaluation was slow, and any project
// generator, whatever it costs. An id that matches no object is not deferred.
bool defers(const EditorApp& app, const GeneratorPatch& entry) {
    if (app.slow_generator == entry.id) return true;
    for (const Object& object : app.scene.objects) {
        if (object.id == entry.id) return is_project_generator_entity(object);
    }
    return false;
}

// Keeps one entry per node: two patches for node 4 and one for node 7 become two entries, in order
// of first arrival.
void queue_patches(EditorApp& app, std::vector<GeneratorPatch> entries) {
    std::vector<GeneratorPatch> pending = app.pending_generator_patches
                                              ? std::move(*app.pending_generator_patches)
                                              : std::vector<GeneratorPatch>{};
    for (GeneratorPatch& entry : entries) {
        auto same = std::find_if(pending.begin(), pending.end(),
                                 [&](const GeneratorPatch& held) { return held.id == entry.id; });
        if (same != pending.end()) {
            merge_json(same->patch, entry.patch);
        } else {
            pending.push_back(std::move(entry));
        }
    }
    app.pending_generator_patches = std::move(pending);
    // Reads the list just stored. If a preview is already running this does nothing, and the
    // patches wait until a later generator_frame finds the slot free.
    start_generator_preview(app);
}

void evaluate_patches(EditorApp& app, const std::vector<GeneratorPatch>& entries) {
    const editor::MonotonicInstant started = app.clock();
    Result<ObjectBatchResult> run = run_object_batch(app.scene, patch_operations(entries),
                                                     generation_context(app.project_root, app.scene_path));
    // An unchanged result sets no edit base, so a patch without effect leaves nothing to commit.
    if (!run) {
        report(app, "Generator: " + run.error().one_line());
    } else if (run->scene != app.scene) {
        install_live_edit(app, std::move(run->scene));
    }
    // The time includes installing the result. At 45 ms the first entry's node is marked and its
    // next patch goes to the preview thread; at 12 ms any earlier mark is cleared. Only one node
    // is remembered at a time.
    const auto elapsed = std::max(app.clock() - started, editor::MonotonicInstant::duration::zero());
    if (!entries.empty() && elapsed > kSlowGeneratorEvaluation) {
        app.slow_generator = entries.front().id;
    } else {
        app.slow_generator.reset();
    }
}

// Waiting patches must go too, or they would be evaluated on top of the batch's result.
void cancel_previews(EditorApp& app) {
    app.pending_generator_patches.reset();
    app.generator_preview.reset();  // the thread's late send fails silently
}

std::optional<JsonArray> run_batch(EditorApp& app, JsonArray operations) {
    cancel_previews(app);
    // A copy rather than a move, since the command works on app.scene itself.
    const std::vector<Object> previous = app.scene.objects;
    JsonMap arguments;
    arguments.insert_or_assign("operations", std::move(operations));
    std::optional<JsonValue> answer = run_named_command(app, "object.batch", JsonValue(std::move(arguments)));
    if (!answer) return std::nullopt;
    // Runs before the answer's shape is checked: the command has succeeded, so the scene may have
    // changed even if no results array can be returned.
    refresh_generator_snapshot(app, previous);
    if (answer->kind() != JsonValue::Kind::kObject) return std::nullopt;
    const JsonValue* results = answer->as_object().find("results");
    if (results == nullptr || results->kind() != JsonValue::Kind::kArray) return std::nullopt;
    return results->as_array();
}

void finish_job_result(EditorApp& app, const GeneratorJob& job, JobResult message) {
    if (std::string* error = std::get_if<std::string>(&message)) {
        return report_job_failure(app, job.id, std::move(*error));
    }
    JobScene& result = std::get<JobScene>(message);
    // The result replaces the whole scene, so a change to any object since the start, even one
    // unrelated to the job, would be lost. The job is refused instead.
    if (*job.base != app.scene)
        return report_job_failure(app, job.id, std::string(kSceneChangedWhileGenerating));
    const std::vector<Object> previous = app.scene.objects;
    Status committed = commit_scene(app, std::move(result.scene));
    if (!committed) return report_job_failure(app, job.id, committed.error().one_line());
    refresh_generator_snapshot(app, previous);
    JsonMap value;
    value.insert_or_assign("results", std::move(result.results));
    value.insert_or_assign("revision", app.revision);
    app.push_notification(fmt::format("Generator job {} finished", job.id), false);
    app.finish_job(job.id, JsonValue(std::move(value)));
}

void poll_jobs(EditorApp& app) {
    for (size_t i = 0; i < app.generator_jobs.size();) {
        Received<JobResult> received = app.generator_jobs[i].receiver.try_receive();
        // An empty channel means the job is still running; a disconnected one means its thread
        // ended without sending.
        if (!received && received.error() != ReceiveError::Disconnected) {
            ++i;
            continue;
        }
        // Leaves the list before it is finished. The index stays put because the next job slides
        // into the slot: with three jobs, removing index 1 puts the third there.
        GeneratorJob job = std::move(app.generator_jobs[i]);
        app.generator_jobs.erase(app.generator_jobs.begin() + static_cast<std::ptrdiff_t>(i));
        if (!received) {
            report_job_failure(app, job.id, std::string(kGeneratorThreadLost));
        } else {
            finish_job_result(app, job, std::move(*received));
        }
    }
}

void poll_preview(EditorApp& app) {
    if (!app.generator_preview) return;
    Received<PreviewResult> received = app.generator_preview->receiver.try_receive();
    if (!received && received.error() != ReceiveError::Disconnected) return;
    // Compared before the reset, which releases this hold on the base. A preview that no longer
    // fits is dropped without a message, but an error is reported either way.
    const bool fits = *app.generator_preview->base == app.scene;
    app.generator_preview.reset();
    if (!received) return report(app, fmt::format("Generator: {}", kGeneratorThreadLost));
    if (std::string* error = std::get_if<std::string>(&*received)) return report(app, "Generator: " + *error);
    if (fits) install_live_edit(app, std::move(std::get<Scene>(*received)));
}

// A scene change made without an undo step still counts for agents: a new
// revision, and the scene shown wherever it is drawn.
void publish_without_undo(EditorApp& app) {
    ++app.revision;
    app.scene_snapshot = std::make_shared<const Scene>(app.scene.clone());
    app.send_scene_to_worker();
}

}  // namespace

std::optional<JsonArray> handle_generator_action(EditorApp& app, GeneratorAction action) {
    if (app.playing) return std::nullopt;
    std::optional<JsonArray> answer;
    if (auto* patch = std::get_if<GeneratorAction::Patch>(&action.kind)) {
        // One deferred entry sends the whole action to the queue, so its patches are still
        // evaluated together.
        const bool deferred = std::any_of(patch->entries.begin(), patch->entries.end(),
                                          [&](const GeneratorPatch& entry) { return defers(app, entry); });
        if (deferred) {
            queue_patches(app, std::move(patch->entries));
            return std::nullopt;  // the selection is pruned once the preview lands
        }
        evaluate_patches(app, patch->entries);
    } else if (auto* batch = std::get_if<GeneratorAction::Batch>(&action.kind)) {
        answer = run_batch(app, std::move(batch->operations));
    } else if (auto* select = std::get_if<GeneratorAction::Select>(&action.kind)) {
        app.selection = {select->id};
    } else if (auto* toggle = std::get_if<GeneratorAction::ToggleEditPoints>(&action.kind)) {
        // Toggling the node already being edited flips the mode; toggling another one moves the
        // mode there and turns it on.
        if (app.edit_points.id == toggle->id) {
            app.edit_points.on = !app.edit_points.on;
        } else {
            app.edit_points = EditPoints{true, toggle->id};
        }
        app.selected_edit_point.reset();
    }
    prune_selection(app);
    return answer;
}

// Jobs come before the preview: when a job's commit changes the scene, a preview arriving in the
// same frame no longer fits its base and is dropped.
void poll_generator_results(EditorApp& app) {
    app.generator_threads.pump();
    poll_generator_list(app);
    poll_jobs(app);
    poll_preview(app);
    app.generator_threads.pump();
}

void regenerate_when_idle(EditorApp& app, bool pointer_held) {
    if (app.playing || pointer_held || !generator_previews_idle(app)) return;
    if (!scene_has_generator_data(app.scene)) {
        app.regeneration_checked_scene.reset();
        return;
    }
    // The first sight of generator data only records a baseline; changes are looked for from the
    // next idle frame on.
    if (!app.regeneration_checked_scene) {
        app.regeneration_checked_scene = std::make_shared<const Scene>(app.scene.clone());
        return;
    }
    if (*app.regeneration_checked_scene == app.scene) return;
    // Works on a copy, so a failed or invalid regeneration leaves app.scene as it was.
    Scene copy = app.scene.clone();
    Result<std::vector<uint32_t>> regenerated = regenerate_stale_generators(
        copy, generation_context(app.project_root, app.scene_path), *app.regeneration_checked_scene);
    Status checked = regenerated ? copy.validate() : Status(regenerated.error());
    if (!checked) {
        report(app, "Generator: " + checked.error().one_line());
        // The baseline moves on after a failure as well; otherwise the same error would be
        // reported on every idle frame.
        app.regeneration_checked_scene = std::make_shared<const Scene>(app.scene.clone());
        return;
    }
    if (regenerated->empty()) {
        app.regeneration_checked_scene = std::make_shared<const Scene>(app.scene.clone());
        return;
    }
    std::vector<Object> previous = std::move(app.scene.objects);
    app.scene = std::move(copy);
    // With a live edit pending the change joins that edit's commit.
    if (!app.pending_edit_base) {
        publish_without_undo(app);
        app.regeneration_checked_scene = std::make_shared<const Scene>(app.scene.clone());
        return;
    }
    refresh_generator_snapshot(app, previous);
}

void refresh_generator_snapshot(EditorApp& app, const std::vector<Object>& previous) {
    // Moving an object leaves the set of paths alone and sends nothing; a mesh path that appears
    // or vanishes sends the scene.
    if (mesh_path_set(previous) != mesh_path_set(app.scene.objects)) {
        app.scene_snapshot = std::make_shared<const Scene>(app.scene.clone());
        app.send_scene_to_worker();
    }
    app.regeneration_checked_scene = std::make_shared<const Scene>(app.scene.clone());
}

bool generator_previews_idle(const EditorApp& app) {
    return !app.generator_preview && !app.pending_generator_patches;
}

bool generator_work_pending(const EditorApp& app) {
    return app.generator_preview || app.pending_generator_patches || !app.generator_jobs.empty() ||
           app.generator_list_load;
}

// Results are taken before the next preview starts, so a finished one frees the slot for waiting
// patches within the same frame. The stale check comes last and skips frames where either remains.
void generator_frame(EditorApp& app, std::optional<GeneratorAction> action, bool pointer_held) {
    if (action) (void)handle_generator_action(app, std::move(*action));
    poll_generator_results(app);
    start_generator_preview(app);
    regenerate_when_idle(app, pointer_held);
}

}  // namespace zerel
