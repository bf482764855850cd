// The prewarm threads.
#include "render/lib/pipeline_prewarm.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>

#include <fmt/core.h>

#include "core/process/free_heap.h"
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

// The compile delay of ZEREL_COMPILE_DELAY_MS.
std::chrono::milliseconds compile_delay(const Environment& env) {
    const std::optional<uint32_t> delay = parse_u32_switch(text_value(env, "ZEREL_COMPILE_DELAY_MS"));
    return std::chrono::milliseconds(std::min(delay.value_or(0), kMaxCompileDelayMs));
}

// False when `stop` was set before `delay` passed.
bool wait_unless_stopped(std::chrono::milliseconds delay, const std::atomic<bool>& stop) {
    const auto until = std::chrono::steady_clock::now() + delay;
    while (std::chrono::steady_clock::now() < until) {
        if (stop.load()) return false;
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
            std::chrono::milliseconds(20), until - std::chrono::steady_clock::now()));
    }
    return !stop.load();
}

void compile_steps(const PrewarmTables& tables, const std::vector<PrewarmStep>& steps,
                   bool ray_reconstruction, std::chrono::milliseconds delay, const std::atomic<bool>& stop) {
    std::optional<RayReconstructionTables> rr;
    if (ray_reconstruction) rr = tables.ray_reconstruction();  // none: their own thread reported why
    for (const PrewarmStep& step : steps) {
        if (ray_reconstruction_step(step) && !rr) continue;
        if (!wait_unless_stopped(delay, stop)) return;
        table_of(step.table, tables, rr ? &*rr : nullptr).get(step.key);
    }
    if (tables.cache) tables.cache->save();
}

}  // namespace

PipelinePrewarm::PipelinePrewarm(PrewarmTables tables, StartThread start_thread)
    : tables_(std::move(tables)), start_thread_(std::move(start_thread)) {}

PipelinePrewarm::~PipelinePrewarm() {
    stop_->store(true);
    for (Running& running : running_) running.thread.join();
}

bool PipelinePrewarm::idle() const {
    return std::ranges::all_of(running_, [](const Running& running) { return running.done->load(); });
}

void PipelinePrewarm::prune_finished() {
    std::erase_if(running_, [](Running& running) {
        if (!running.done->load()) return false;
        running.thread.join();  // it has finished its work; only its exit remains
        return true;
    });
}

void PipelinePrewarm::prewarm(const Scene& scene, const RendererSettings& settings, bool hardware_rt,
                              const Environment& env, std::chrono::milliseconds hold) {
    if (!off_when_exactly_zero(env("ZEREL_PREWARM"))) return;
    prune_finished();
    const PredictedSwitches switches =
        predict_switches(scene, hardware_rt && settings.hardware_rt, light_selection_override());
    const bool ray_reconstruction = settings.nvidia_denoise && tables_.ray_reconstruction;
    std::vector<PrewarmStep> steps = prewarm_steps(switches, ray_reconstruction, settings.samples_per_frame);
    const std::chrono::milliseconds delay = compile_delay(env);
    {
        const std::lock_guard lock(queued_->mutex);
        if (queued_->running) {
            Queued::Next& next = queued_->next;
            next.steps = merged_prewarm_steps(std::move(steps), next.steps);
            next.ray_reconstruction |= ray_reconstruction;
            next.tables = tables_;
            next.delay = delay;
            return;
        }
        queued_->running = true;
    }
    auto done = std::make_shared<std::atomic<bool>>(false);
    auto body = [queued = queued_, next = Queued::Next{tables_, std::move(steps), ray_reconstruction, delay},
                 done, stop = stop_, hold]() mutable {
        const bool waited = wait_unless_stopped(hold, *stop);
        for (;;) {
            if (waited) compile_steps(next.tables, next.steps, next.ray_reconstruction, next.delay, *stop);
            const std::lock_guard lock(queued->mutex);
            if (!waited || queued->next.steps.empty() || stop->load()) {
                queued->next = {};
                queued->running = false;
                break;
            }
            next = std::exchange(queued->next, {});
        }
        done->store(true);
    };
    if (!start(kPrewarmThreadName, std::move(body), std::move(done))) {
        const std::lock_guard lock(queued_->mutex);
        queued_->running = false;
    }
}

bool PipelinePrewarm::compile(const std::vector<Variant>& variants, const Environment& env,
                              Priority priority) {
    if (!off_when_exactly_zero(env("ZEREL_PREWARM"))) return false;
    prune_finished();
    struct Work {
        Variant variant;
        gpu::WarmUpJob warm_up;  // empty where the driver needs none
    };
    std::vector<Work> wanted;
    std::vector<gpu::WarmUpJob> optimised;  // warm-ups of the optimised code after quick first compiles
    for (const Variant& variant : variants) {
        const std::pair<const PipelineVariants*, SwitchKey> id{variant.table.get(), variant.key};
        if (variant.table->ready(variant.key) || std::ranges::find(asked_, id) != asked_.end()) continue;
        asked_.push_back(id);
        // The shapes of the groups are taken now, while they exist.
        gpu::WarmUpJob warm_up;
        if (auto desc = variant.table->desc(variant.key)) {
            gpu::Device& device = *variant.table->device();
            const bool background = priority == Priority::Background;
            // Where the driver compiles at the first dispatch and the SPIR-V optimiser has not run
            // for this shader yet (on lavapipe ten of the path tracer's 25 s), an awaited variant
            // takes the quick code; the optimised one is compiled and warmed up in the background
            // afterwards, so that later processes find both in the caches.
            if (!background && !variant.table->compiled(variant.key) &&
                !device.optimised_code_at_hand(*desc)) {
                if (gpu::WarmUpJob later = device.warm_up_job(*desc, variant.groups, true)) {
                    optimised.push_back(std::move(later));
                    variant.table->compile_quickly(variant.key);
                    desc->quick_code = true;
                }
            }
            warm_up = device.warm_up_job(*desc, variant.groups, background);
        }
        wanted.push_back({variant, std::move(warm_up)});
    }
    if (wanted.empty()) return true;
    auto done = std::make_shared<std::atomic<bool>>(false);
    auto body = [wanted, cache = tables_.cache, done, delay = compile_delay(env), stop = stop_, priority] {
        if (priority == Priority::Background) lower_current_thread_priority();  // the warm-up thread's too
        // The warm-ups on the driver's own device run beside the pipelines' creation here: on a CPU
        // device both are compiles of about the same length, each on a core of its own.
        auto warm_ups = [&wanted, &stop] {
            for (const Work& work : wanted)
                if (work.warm_up && work.warm_up(*stop) == gpu::WarmUp::Cancelled) return;
        };
        Result<NamedThread> warming = NamedThread::spawn("zerel-warm-up", warm_ups);
        for (const Work& work : wanted) {
            if (!wait_unless_stopped(delay, *stop)) break;
            work.variant.table->get(work.variant.key);
        }
        if (warming)
            warming->join();  // leaves at once on a stop
        else
            warm_ups();
        if (stop->load()) return done->store(true);
        // A warm-up that failed leaves the driver's compile to the first dispatch, as without one.
        for (const Work& work : wanted) work.variant.table->mark_ready(work.variant.key);
        if (cache) cache->save();
        done->store(true);
    };
    if (!start(kPrewarmThreadName, std::move(body), std::move(done))) {
        for (const Work& work : wanted)
            std::erase(asked_, std::pair<const PipelineVariants*, SwitchKey>(work.variant.table.get(),
                                                                             work.variant.key));
        return false;
    }
    // ZEREL_LOWER_WARM_UPS=0 keeps them at the process's priority: a test that waits for them on a
    // busy machine, where a lowered thread gets next to no processor, still sees them end.
    if (!optimised.empty())
        warm_up_in_background(std::move(optimised), off_when_exactly_zero(env("ZEREL_LOWER_WARM_UPS")));
    return true;
}

void PipelinePrewarm::compile_ahead(const std::vector<Variant>& variants, const Environment& env) {
    if (!off_when_exactly_zero(env("ZEREL_PREWARM"))) return;
    prune_finished();
    std::vector<std::pair<const PipelineVariants*, SwitchKey>> ids;
    std::vector<Variant> kept;
    for (const Variant& variant : variants) {
        const std::pair<const PipelineVariants*, SwitchKey> id{variant.table.get(), variant.key};
        if (variant.table->compiled(variant.key) || std::ranges::find(asked_, id) != asked_.end()) continue;
        std::optional<gpu::ComputePipelineDesc> desc = variant.table->desc(variant.key);
        if (!desc) continue;
        gpu::Device& device = *variant.table->device();
        if (!device.code_kept(*desc)) {
            desc->quick_code = true;
            if (!device.code_kept(*desc)) continue;  // its compile would be a driver's, not worth it ahead
            variant.table->compile_quickly(variant.key);
        }
        asked_.push_back(id);
        ids.push_back(id);
        kept.push_back(variant);
    }
    if (kept.empty()) return;
    auto done = std::make_shared<std::atomic<bool>>(false);
    auto body = [kept, cache = tables_.cache, done, delay = compile_delay(env), stop = stop_] {
        // One thread: on lavapipe a second one creating pipelines beside it gained nothing. At the
        // editor's own priority: in the idle class, beside busy programs, it got no processor, so
        // that a switch at the first frame waited for the whole translation.
        for (const Variant& variant : kept) {
            if (!wait_unless_stopped(delay, *stop)) break;
            variant.table->get(variant.key);
        }
        if (stop->load()) return done->store(true);
        // The driver's cache holds their code: their first dispatch only loads it.
        for (const Variant& variant : kept) variant.table->mark_ready(variant.key);
        if (cache) cache->save();
        done->store(true);
    };
    if (!start(kPrewarmThreadName, std::move(body), std::move(done)))
        for (const auto& id : ids) std::erase(asked_, id);
}

void PipelinePrewarm::warm_up_in_background(std::vector<gpu::WarmUpJob> jobs, bool lowered) {
    auto done = std::make_shared<std::atomic<bool>>(false);
    auto body = [jobs = std::move(jobs), done, stop = stop_, lowered] {
        // Nothing waits for it: on a CPU device its SPIR-V optimiser takes the core that the awaited
        // compile (one driver thread) leaves idle, and no core from the frames after it.
        if (lowered) lower_current_thread_priority();
        for (const gpu::WarmUpJob& job : jobs)
            if (stop->load() || job(*stop) == gpu::WarmUp::Cancelled) break;
        done->store(true);
    };
    start(kOptimisedWarmUpThreadName, std::move(body),
          std::move(done));  // without it later processes compile that code themselves
}

bool PipelinePrewarm::start(const char* name, std::function<void()> body,
                            std::shared_ptr<std::atomic<bool>> done) {
    // What the driver compiled for a thread's work has been freed by the time it ends; glibc would
    // keep those pages (over a gigabyte for the path tracer on lavapipe). A stop skips it: the
    // process ends anyway.
    // The trim goes to a thread at the owner's priority: these threads may be lowered, and one
    // preempted with an arena's lock held would hold every thread that frees there.
    auto thread = start_thread_(name, [body = std::move(body), stop = stop_, trimmer = &trimmer_] {
        body();
        if (!stop->load()) trimmer->request();
    });
    if (!thread) {
        // Never fatal: the frame compiles what it needs itself, and unsaved work stays safe.
        fmt::print(stderr, "ZEREL: could not start a pipeline prewarm thread: {}\n",
                   thread.error().message());
        return false;
    }
    running_.push_back({std::move(*thread), std::move(done)});
    return true;
}

}  // namespace zerel::render
