// Costs of generator evaluation: a node with 20,000 outputs evaluated, and
// the same node applied (rerun over its previous outputs, ids kept by key) in
// a scene of 10,000 other objects.
#include <benchmark/benchmark.h>

#include "core/scene/builtin_scenes.h"
#include "core/scene/scene.h"
#include "procgen/eval/apply_node.h"
#include "procgen/eval/evaluate_node.h"
#include "procgen/ops/generator_op.h"

namespace {

using namespace zerel;

// The fixture never sets a count on its node, so this value reaches the operator as the default of
// its "count" parameter. Both benchmarks abort if a run yields any other number of outputs.
constexpr int kOutputs = 20000;
constexpr int kSceneObjects = 10000;

// One copy of the source per output, on a square lattice.
class LatticeOp final : public GeneratorOp {
public:
    std::string name() const override { return "project.lattice"; }
    std::string label() const override { return "Lattice"; }
    std::string doc() const override { return "Copies on a square lattice"; }
    uint32_t version() const override { return 1; }
    uint64_t code_stamp() const override { return 0; }
    std::vector<ParamSpec> params() const override {
        return {ParamSpec{ParamKind::entity(), JsonValue(), "source", "Source", "Entity copied"},
                ParamSpec{ParamKind::choice({"instances", "entities"}), JsonValue("entities"), "mode",
                          "Output", "instances or entities"},
                ParamSpec{ParamKind::integer(1, 100000), JsonValue(kOutputs), "count", "Count", "Copies"}};
    }
    Result<OpOutput> evaluate(OpRequest& request, const Params& params) const override {
        const int64_t count = params.get_int("count");
        std::vector<Placement> placements;
        placements.reserve(static_cast<size_t>(count));
        for (int64_t i = 0; i < count; ++i) {
            Transform t;
            // Rows are 200 wide with a spacing of 2: i = 405 gives column 5, row 2, so position
            // (10, 0, 4) and the key "x5.z2".
            t.position = {static_cast<float>(i % 200) * 2.0f, 0.0f, static_cast<float>(i / 200) * 2.0f};
            // The key depends on the index alone and no two indices share one, so a rerun produces
            // the same keys and each output can be paired with its predecessor.
            placements.push_back(Placement{fmt::format("x{}.z{}", i % 200, i / 200), t});
        }
        return placement_output(request, params, std::move(placements));
    }
};

struct Fixture {
    Scene scene = empty_scene();
    GenerationContext context{"Generated/bench", std::nullopt};
    uint32_t node = 0;

    Fixture() {
        // Registration has to come before the apply below, which refers to the operator only by
        // its name string.
        set_project_generators({std::make_shared<LatticeOp>()});
        // Room for the plain objects, the outputs and the node itself: 30,001 entries.
        scene.objects.reserve(kSceneObjects + kOutputs + 1);
        for (int i = 0; i < kSceneObjects; ++i) {
            const uint32_t id =
                scene.add_object(i % 2 == 0 ? PrimitiveKind::Cube : PrimitiveKind::Sphere).value();
            scene.objects.back().transform.position = {static_cast<float>(i % 100), 0.0f,
                                                       static_cast<float>(i / 100)};
            (void)id;
        }
        // Added after the loop, the node sits at index kSceneObjects, which is where both
        // benchmarks look up its generator.
        node = scene.add_empty("Lattice").value();
        Generator generator;
        generator.op = "project.lattice";
        generator.inputs["source"] = 1;
        // This first apply fills the scene with outputs, so the applies timed later are reruns
        // over existing ones rather than first placements.
        if (!apply_generator_node(scene, context, node, generator).ok()) std::abort();
    }
};

void BM_EvaluateNode(benchmark::State& state) {
    Fixture fixture;
    const Generator generator = *fixture.scene.objects[static_cast<size_t>(kSceneObjects)].generator;
    for (auto _ : state) {
        Result<OpOutput> output =
            evaluate_generator_node(fixture.scene, fixture.context, fixture.node, generator);
        if (!output || output->items.size() != kOutputs) std::abort();
        benchmark::DoNotOptimize(output);
    }
    state.SetItemsProcessed(state.iterations() * kOutputs);
}
BENCHMARK(BM_EvaluateNode)->Unit(benchmark::kMillisecond);

void BM_ApplyNode(benchmark::State& state) {
    Fixture fixture;
    const Generator generator = *fixture.scene.objects[static_cast<size_t>(kSceneObjects)].generator;
    for (auto _ : state) {
        // An apply modifies its scene, so each iteration works on a fresh copy of the fixture's,
        // made with the clock stopped.
        state.PauseTiming();
        Scene scene = fixture.scene;
        state.ResumeTiming();
        Result<size_t> placed = apply_generator_node(scene, fixture.context, fixture.node, generator);
        if (!placed || *placed != kOutputs) std::abort();
        state.PauseTiming();
        // Emptying the copy here keeps the release of some 30,000 objects out of the measurement;
        // otherwise the destructor would run at the end of the body with the clock on.
        scene = Scene{};
        state.ResumeTiming();
    }
    // The reported rate is therefore outputs per second, not applies per second.
    state.SetItemsProcessed(state.iterations() * kOutputs);
}
// An apply takes about half a second: three seconds of them give several iterations.
BENCHMARK(BM_ApplyNode)->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace

BENCHMARK_MAIN();
