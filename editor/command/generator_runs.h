// Generator runs off the UI thread: a preview evaluates waiting parameter
// patches on a copy of the scene, a job runs object batch operations whose
// result becomes one undo step. Each sends exactly one message back.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "core/json/json_value.h"
#include "editor/app/generator_state.h"
#include "editor/command/app_forward.h"

namespace zerel {

// Starts a preview of the waiting patches unless one runs or nothing waits.
void start_generator_preview(EditorApp& app);

// Registers a job of `kind` in the job log and starts (or queues) its
// thread; the id at once.
uint64_t start_generator_job(EditorApp& app, JsonArray operations, std::string_view kind);

// The thread bodies: each evaluates once and sends its one message; a send
// to a receiver that is gone is dropped.
void generator_preview_thread(Sender<PreviewResult> sender, std::vector<GeneratorPatch> patches,
                              GenerationContext context, std::shared_ptr<const Scene> base);
void generator_job_thread(Sender<JobResult> sender, JsonArray operations, GenerationContext context,
                          std::shared_ptr<const Scene> base);

// The "update" operations of the patches, in order.
JsonArray patch_operations(const std::vector<GeneratorPatch>& patches);

}  // namespace zerel
