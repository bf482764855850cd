// `zerel_cli bench [workers]`: times 600 dynamics steps of 4096 falling spheres
// serially and on the worker pool, and checks that both give the same scene.
#include <chrono>
#include <optional>

#include "cli/commands.h"
#include "core/scene/builtin_scenes.h"
#include "core/scene/scene.h"
#include "core/thread/worker_pool.h"

namespace zerel::cli {

namespace {

// 600 steps of 1/60 s make ten simulated seconds for each of the two runs.
constexpr int kBodies = 4096;
constexpr int kSteps = 600;
constexpr float kStep = 1.0f / 60.0f;

// An unsigned decimal with an optional "+"; anything else counts as no count.
std::optional<uint64_t> parse_worker_count(std::string_view text) {
    // Only one plus is dropped: "+8" gives 8, while "+" alone and "++8" give no count.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const uint64_t digit = static_cast<uint64_t>(c - '0');
        // Tested before multiplying, because unsigned overflow would wrap silently. At
        // 1844674407370955161 a next digit of 5 still fits and gives UINT64_MAX; a 6 is refused.
        if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    const auto elapsed = std::chrono::steady_clock::now() - start;
    const auto whole = std::chrono::duration_cast<std::chrono::seconds>(elapsed);
    const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed - whole);
    return static_cast<double>(whole.count()) + static_cast<double>(nanos.count()) / 1e9;
}

}  // namespace

// Builds one scene, copies it, steps the copy in a plain loop and the first on the pool, then
// compares the two. The worker count is read from context.project; text that is no number passes
// on as no count, not as an error.
Status cmd_bench(CommandContext& context) {
    std::unique_ptr<WorkerPool> pool = ZEREL_TRY(build_worker_pool(parse_worker_count(context.project)));

    Scene scene = material_playground_scene();
    scene.objects.clear();
    for (int i = 0; i < kBodies; ++i) {
        ZEREL_TRY(scene.add_object(PrimitiveKind::Sphere));
        Object& sphere = scene.objects.back();
        sphere.dynamic = true;
        // A 64 × 64 grid at height 20, one unit apart: the low six bits of i give x, the rest z,
        // so body 130 stands at x 2, z 2.
        sphere.transform.position = {static_cast<float>(i & 63), 20.0f, static_cast<float>(i >> 6)};
    }
    // Copied after the spheres are placed and before any step, so both runs start from the same
    // state.
    Scene serial = scene.clone();

    const std::optional<float> ground =
        serial.ground.enabled ? std::optional<float>(serial.ground.height) : std::nullopt;
    const auto serial_start = std::chrono::steady_clock::now();
    for (int step = 0; step < kSteps; ++step) {
        for (Object& object : serial.objects) {
            if (object.dynamic) step_dynamic(object, kStep, ground);
        }
    }
    const double serial_seconds = seconds_since(serial_start);

    const auto parallel_start = std::chrono::steady_clock::now();
    for (int step = 0; step < kSteps; ++step) scene.step_dynamics(kStep, *pool);
    const double parallel_seconds = seconds_since(parallel_start);

    // Compared before anything is printed, so a mismatch returns the error and no timings.
    if (!(scene == serial)) return Error("Parallel simulation diverged");
    // The speedup is serial time over parallel time: 200 ms against 50 ms prints 4.00, and below 1
    // the pool was slower.
    context.output.out(
        fmt::format("{} bodies \u00d7 {} steps \u00b7 {} workers\nSerial: {:.2f} ms\nParallel: {:.2f} "
                    "ms\nSpeedup: {:.2f}\u00d7\n",
                    kBodies, kSteps, pool->thread_count(), serial_seconds * 1000.0, parallel_seconds * 1000.0,
                    serial_seconds / parallel_seconds));
    return {};
}

}  // namespace zerel::cli
