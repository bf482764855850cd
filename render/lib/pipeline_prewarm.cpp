// The prewarm threads.
#include "render/lib/pipeline_prewarm.h"

#include <algorithm>

#include <fmt/core.h>

#include "core/scene/scene.h"

namespace zerel::render {

namespace {

PipelineVariants& table_of(PrewarmTable table, const PrewarmTables& tables,
                           const RayReconstructionTables* rr) {
    switch (table) {
        case PrewarmTable::PathTracer:
            return *tables.path_tracer;
        case PrewarmTable::PathTracerWithoutLightSampling:
            return *tables.path_tracer_without_light_sampling;
        case PrewarmTable::DenoiseAndDisplay:
            return *tables.denoise_and_display;
        case PrewarmTable::RrTrace:
            return *rr->trace;
        case PrewarmTable::RrTraceWithoutLightSampling:
            return *rr->trace_without_light_sampling;
        case PrewarmTable::RrInputs:
            return *rr->inputs;
        case PrewarmTable::RrPresent:
            return *rr->present;
    }
    return *tables.path_tracer;
}

void compile_steps(const PrewarmTables& tables, const std::vector<PrewarmStep>& steps,
                   bool ray_reconstruction) {
    std::optional<RayReconstructionTables> rr;
    if (ray_reconstruction) {
        rr = tables.ray_reconstruction();
        if (!rr) return;  // their own thread reported why
    }
    for (const PrewarmStep& step : steps) table_of(step.table, tables, rr ? &*rr : nullptr).get(step.key);
    if (tables.cache) tables.cache->save();
}

}  // namespace

PipelinePrewarm::PipelinePrewarm(PrewarmTables tables, StartThread start_thread)
    : tables_(std::move(tables)), start_thread_(std::move(start_thread)) {}

PipelinePrewarm::~PipelinePrewarm() {
    for (Running& running : running_) running.thread.join();
}

void PipelinePrewarm::prune_finished() {
    std::erase_if(running_, [](Running& running) {
        if (!running.done->load()) return false;
        running.thread.join();  // it has finished its work; only its exit remains
        return true;
    });
}

void PipelinePrewarm::prewarm(const Scene& scene, const RendererSettings& settings, bool hardware_rt,
                              const Environment& env) {
    if (!off_when_exactly_zero(env("ZEREL_PREWARM"))) return;
    prune_finished();
    const PredictedSwitches switches =
        predict_switches(scene, hardware_rt && settings.hardware_rt, light_selection_override());
    const bool ray_reconstruction = settings.nvidia_denoise && tables_.ray_reconstruction;
    auto done = std::make_shared<std::atomic<bool>>(false);
    auto body = [tables = tables_,
                 steps = prewarm_steps(switches, ray_reconstruction, settings.samples_per_frame),
                 ray_reconstruction, done] {
        compile_steps(tables, steps, ray_reconstruction);
        done->store(true);
    };
    auto thread = start_thread_(kPrewarmThreadName, std::move(body));
    if (!thread) {
        // Never fatal: the frame compiles what it needs itself, and unsaved work stays safe.
        fmt::print(stderr, "ZEREL: could not start a pipeline prewarm thread: {}\n",
                   thread.error().message());
        return;
    }
    running_.push_back({std::move(*thread), std::move(done)});
}

bool PipelinePrewarm::compile(const std::vector<Variant>& variants, const Environment& env) {
    if (!off_when_exactly_zero(env("ZEREL_PREWARM"))) return false;
    prune_finished();
    std::vector<Variant> wanted;
    for (const Variant& variant : variants) {
        const std::pair<const PipelineVariants*, SwitchKey> id{variant.first.get(), variant.second};
        if (variant.first->compiled(variant.second) || std::ranges::find(asked_, id) != asked_.end())
            continue;
        asked_.push_back(id);
        wanted.push_back(variant);
    }
    if (wanted.empty()) return true;
    auto done = std::make_shared<std::atomic<bool>>(false);
    auto body = [wanted, cache = tables_.cache, done] {
        for (const Variant& variant : wanted) variant.first->get(variant.second);
        if (cache) cache->save();
        done->store(true);
    };
    auto thread = start_thread_(kPrewarmThreadName, std::move(body));
    if (!thread) {
        fmt::print(stderr, "ZEREL: could not start a pipeline prewarm thread: {}\n",
                   thread.error().message());
        for (const Variant& variant : wanted)
            std::erase(asked_,
                       std::pair<const PipelineVariants*, SwitchKey>(variant.first.get(), variant.second));
        return false;
    }
    running_.push_back({std::move(*thread), std::move(done)});
    return true;
}

}  // namespace zerel::render
