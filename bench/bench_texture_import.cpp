// What a project's start costs per starter texture (1254 × 1254 8-bit RGB PNG): the texture
// thread's decode, mip chain down to 1 × 1 and cache payload, and the thumbnail worker's decode
// and 96 × 96 box reduction.
#include <benchmark/benchmark.h>

#include <fstream>

#include "core/fs/temp_file.h"
#include "core/image/image.h"
#include "editor/app/thumbnail_cache.h"
#include "render/resources/image_conversion.h"
#include "render/resources/texture_cache.h"
#include "script/starter_textures.h"

namespace {

using namespace zerel;

std::span<const uint8_t> starter_png() {
    const std::string& png = starter_texture_pngs()[0];
    // The span borrows the string's bytes without copying them, so it is valid only as long as
    // that string lives.
    return {reinterpret_cast<const uint8_t*>(png.data()), png.size()};
}

void BM_StarterTextureMipChain(benchmark::State& state) {
    const auto bytes = starter_png();
    for (auto _ : state) {
        // Decoded anew in each iteration, because build_mip_chain takes the image by move and
        // leaves nothing to reuse.
        Result<Image> image = decode_image(bytes, ImageFileFormat::Png, kImageFileLimits);
        const auto chain = render::build_mip_chain(std::move(*image), {kStarterTextureSize, false, true});
        std::string payload = render::encode_mip_chain(chain);
        benchmark::DoNotOptimize(payload);
    }
}
BENCHMARK(BM_StarterTextureMipChain)->Unit(benchmark::kMillisecond);

void BM_StarterTextureThumbnail(benchmark::State& state) {
    const TempDir dir = *TempDir::create(std::filesystem::temp_directory_path(), {"zerel-bench-thumb-"});
    const std::filesystem::path file = dir.path() / "concrete_albedo.png";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the loop opens it.
    std::ofstream(file, std::ios::binary) << starter_texture_pngs()[0];
    for (auto _ : state) {
        // Gets the file's path where the mip chain benchmark gets bytes in memory, so this time
        // includes reading the file.
        editor::MadeThumbnail made = editor::make_thumbnail({"concrete_albedo.png", file, {}});
        benchmark::DoNotOptimize(made);
    }
}
BENCHMARK(BM_StarterTextureThumbnail)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
