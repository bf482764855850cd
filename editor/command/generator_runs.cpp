// The preview and job threads and how they are started.
#include "editor/command/generator_runs.h"

#include "editor/app/editor_app.h"
#include "editor/command/object_batch.h"

namespace zerel {

// Runs object batches on threads against a frozen copy of the scene. Starting a run clones
// app.scene into a shared const base, opens a channel, and hands the sender to the thread while
// the app keeps the receiver. The app also keeps the base, because the polling code compares it
// with the current scene before using a result. Previews turn patches into operations here; jobs
// receive theirs ready made. One preview runs at a time, but jobs collect in a list.
JsonArray patch_operations(const std::vector<GeneratorPatch>& patches) {
    JsonArray operations;
    operations.reserve(patches.size());
    for (const GeneratorPatch& entry : patches) {
        JsonMap patch;
        patch.insert_or_assign("generator", entry.patch);
        JsonMap operation;
        operation.insert_or_assign("id", entry.id);
        operation.insert_or_assign("op", "update");
        operation.insert_or_assign("patch", std::move(patch));
        operations.emplace_back(std::move(operation));
    }
    return operations;
}

void generator_preview_thread(Sender<PreviewResult> sender, std::vector<GeneratorPatch> patches,
                              GenerationContext context, std::shared_ptr<const Scene> base) {
    const JsonArray operations = patch_operations(patches);
    // The base is shared with the UI thread and stays const; the changed scene comes back inside
    // the result.
    Result<ObjectBatchResult> run = run_object_batch(*base, operations, context);
    if (run) {
        (void)sender.send(PreviewResult(std::move(run->scene)));
    } else {
        (void)sender.send(PreviewResult(run.error().one_line()));
    }
}

void generator_job_thread(Sender<JobResult> sender, JsonArray operations, GenerationContext context,
                          std::shared_ptr<const Scene> base) {
    Result<ObjectBatchResult> run = run_object_batch(*base, operations, context);
    if (run) {
        (void)sender.send(JobResult(JobScene{std::move(run->scene), std::move(run->results)}));
    } else {
        (void)sender.send(JobResult(run.error().one_line()));
    }
}

void start_generator_preview(EditorApp& app) {
    // A single slot holds the preview, so patches that arrive during a run gather and form the
    // next one.
    if (app.generator_preview || !app.pending_generator_patches) return;
    std::vector<GeneratorPatch> patches = std::move(*app.pending_generator_patches);
    // A moved-from optional still holds a value, so without the reset the list would go on
    // counting as waiting and generator_previews_idle would stay false.
    app.pending_generator_patches.reset();
    auto base = std::make_shared<const Scene>(app.scene.clone());
    auto [sender, receiver] = make_unbounded_channel<PreviewResult>();
    GenerationContext context = generation_context(app.project_root, app.scene_path);
    // Copied before the lambda takes the patches, so the app can keep the list this preview is
    // evaluating.
    std::vector<GeneratorPatch> shown = patches;
    app.generator_threads.start(
        "zerel-generator-preview",
        [sender = std::move(sender), patches = std::move(patches), context = std::move(context),
         base]() mutable {
            generator_preview_thread(std::move(sender), std::move(patches), std::move(context),
                                     std::move(base));
        },
        false);
    app.generator_preview = GeneratorPreview{std::move(receiver), std::move(base), std::move(shown)};
}

uint64_t start_generator_job(EditorApp& app, JsonArray operations, std::string_view kind) {
    // The id exists before the thread starts, so the caller can return it at once and the result
    // can be matched to its log entry later.
    const uint64_t id = app.start_job(kind);
    auto base = std::make_shared<const Scene>(app.scene.clone());
    auto [sender, receiver] = make_unbounded_channel<JobResult>();
    GenerationContext context = generation_context(app.project_root, app.scene_path);
    app.generator_threads.start(
        "zerel-generator-job",
        [sender = std::move(sender), operations = std::move(operations), context = std::move(context),
         base]() mutable {
            generator_job_thread(std::move(sender), std::move(operations), std::move(context),
                                 std::move(base));
        },
        true);
    app.generator_jobs.push_back(GeneratorJob{std::move(receiver), std::move(base), id});
    return id;
}

}  // namespace zerel
