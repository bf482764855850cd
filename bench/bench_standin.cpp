// Stand-in baking of a 50,000-triangle foliage part (25,000 alpha-tested leaf
// quads in a cone-shaped crown) into a 2048 x 2048 atlas with the importer's
// settings (3 vertical cards, 1 slice, 2 x 2 sub-samples), and the PNG
// encoding of the two atlas images that follows a bake.
#include <benchmark/benchmark.h>

#include "core/image/image.h"
#include "core/standin/standin_bake.h"
#include "core/tests/standin_fixtures.h"

namespace zerel {
namespace {

ModelAsset foliage_model() {
    ModelAsset model;
    model.name = "tree";
    model.parts.push_back(test::foliage_part(25000));
    return model;
}

StandInSource leaf_source() {
    StandInSource source;
    source.source_texture = "Textures/leaf.png";
    source.material.albedo = linear_texels_from_srgb8(256, 256, test::leaf_texture_rgba8(256));
    source.material.alpha_cutoff_code = 0.5f;
    return source;
}

void BM_BakeFoliage2048(benchmark::State& state) {
    const ModelAsset model = foliage_model();
    const std::vector<StandInSource> sources{leaf_source()};
    const StandInOptions options;  // the importer's: planes 3 + 1, 2048, 2 x 2
    for (auto _ : state) {
        auto bake =
            bake_standins(model, sources, options, "a.png", "n.png", static_cast<unsigned>(state.range(0)));
        if (!bake.ok() || bake->standins.empty()) state.SkipWithError("bake failed");
        benchmark::DoNotOptimize(bake);
    }
    state.counters["triangles"] = static_cast<double>(model.parts[0].indices.size() / 3);
}
// Several bakes each, so that one slow run does not stand for the whole.
BENCHMARK(BM_BakeFoliage2048)->Arg(8)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_EncodeAtlasPng(benchmark::State& state) {
    const ModelAsset model = foliage_model();
    StandInOptions options;
    auto bake = bake_standins(model, std::vector{leaf_source()}, options, "a.png", "n.png");
    if (!bake.ok()) {
        state.SkipWithError("bake failed");
        return;
    }
    for (auto _ : state) {
        auto png = encode_png(Image{2048, 2048, PixelFormat::R8G8B8A8, bake->albedo_rgba8});
        benchmark::DoNotOptimize(png);
    }
}
BENCHMARK(BM_EncodeAtlasPng)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
}  // namespace zerel

BENCHMARK_MAIN();
