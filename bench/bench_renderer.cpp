// Renderer scene and texture work: the full scene upload of 10,000 and 100,000 instances and the
// instance-only update, texture residency planning, decode and mip chain of a 4096² texture, and
// the peak host memory of a 16-bit 8192² texture's chain and of a 16384 × 8192 sky.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <random>

#include "core/image/image.h"
#include "render/gpu/recording_device.h"
#include "render/renderer/scene_upload.h"
#include "render/resources/image_conversion.h"
#include "render/resources/sky_textures.h"
#include "render/resources/texture_residency.h"

// Heap bytes in use and their peak, for the memory counters.
namespace {
// Bytes requested by blocks still alive, without their 16-byte headers. Atomic because operator
// new may run on several threads at once.
std::atomic<int64_t> g_in_use{0};
std::atomic<int64_t> g_peak{0};

void* counted_alloc(std::size_t size) {
    // The extra 16 bytes hold the requested size, which counted_free needs to subtract the same
    // amount. A header of 16 rather than 8 keeps the returned pointer on a 16-byte boundary
    // whenever malloc's is.
    void* block = std::malloc(size + 16);
    if (!block) throw std::bad_alloc();
    *static_cast<std::size_t*>(block) = size;
    // fetch_add returns the total before the addition, so the size is added again to get the total
    // with this block.
    const int64_t now = g_in_use.fetch_add(static_cast<int64_t>(size)) + static_cast<int64_t>(size);
    int64_t peak = g_peak.load();
    // A failed exchange reloads peak, so the loop ends once this total is stored or another thread
    // has stored one as high. With now 120 and peak 100, a rival store of 130 makes the exchange
    // fail, and 130 ends the loop.
    while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
    }
    return static_cast<char*>(block) + 16;
}

void counted_free(void* pointer) {
    // Deleting null is legal, and a null pointer has no header to step back to.
    if (!pointer) return;
    void* block = static_cast<char*>(pointer) - 16;
    g_in_use.fetch_sub(static_cast<int64_t>(*static_cast<std::size_t*>(block)));
    std::free(block);
}
}  // namespace

// These replace the global operators for the whole program. Both new forms write the header that
// the delete forms below read, so they must change together.
void* operator new(std::size_t size) { return counted_alloc(size); }
void* operator new[](std::size_t size) { return counted_alloc(size); }
void operator delete(void* pointer) noexcept { counted_free(pointer); }
void operator delete[](void* pointer) noexcept { counted_free(pointer); }
void operator delete(void* pointer, std::size_t) noexcept { counted_free(pointer); }
void operator delete[](void* pointer, std::size_t) noexcept { counted_free(pointer); }

namespace {

using namespace zerel;
using namespace zerel::render;

// Ids start at 1 and rows hold 100 objects along x: i = 250 gives id 251, a sphere at (50, 0, 2).
Scene cubes(int64_t count) {
    Scene scene;
    for (int64_t i = 0; i < count; ++i) {
        Object o;
        o.id = static_cast<uint32_t>(i + 1);
        o.primitive = i % 2 ? PrimitiveKind::Cube : PrimitiveKind::Sphere;
        o.transform.position = {static_cast<float>(i % 100), 0.0f, static_cast<float>(i / 100)};
        scene.objects.push_back(o);
    }
    return scene;
}

// Members are built in declaration order and destroyed in reverse, so upload, declared last, goes
// before the device, buffers and geometry it was given. The capacities are set before it is
// constructed.
struct UploadFixture {
    UploadFixture() {
        buffers.instance_capacity = 4096;
        buffers.light_capacity = 1024;
        upload = std::make_unique<SceneUpload>(device, buffers, geometry, [] {});
    }
    gpu::RecordingDevice device{{}, 0, [] {
                                    gpu::Limits limits;
                                    limits.max_storage_buffer_binding_size = limits.max_buffer_size = 1ull
                                                                                                      << 30;
                                    return limits;
                                }()};
    SceneBuffers buffers;
    MeshGeometry geometry;
    std::unique_ptr<SceneUpload> upload;
};

void BM_SceneUploadFull(benchmark::State& state) {
    const Scene scene = cubes(state.range(0));
    UploadFixture f;
    for (auto _ : state) {
        f.upload->change = {};
        f.upload->update_scene(scene, std::nullopt, nullptr, true, false, {});
        benchmark::DoNotOptimize(f.upload->instance_hash);
    }
    // Makes the reported rate instances per second rather than uploads per second.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SceneUploadFull)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

void BM_SceneUploadInstancesOnly(benchmark::State& state) {
    Scene scene = cubes(state.range(0));
    UploadFixture f;
    // The first upload stays outside the timing, so the loop measures only updates to a scene
    // already uploaded.
    f.upload->update_scene(scene, std::nullopt, nullptr, false, false, {});
    float step = 0.0f;
    for (auto _ : state) {
        // A new height each pass makes the middle object differ from the previous update.
        step += 1.0f;
        scene.objects[static_cast<size_t>(state.range(0) / 2)].transform.position.y = step;
        f.upload->update_scene(scene, std::nullopt, nullptr, false, true, {});
    }
}
BENCHMARK(BM_SceneUploadInstancesOnly)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMicrosecond);

void BM_TextureResidencyPlanning(benchmark::State& state) {
    // The fixed seed gives each run the same requests, with sizes from 256 to 8192 (256 << 5).
    std::mt19937 random(5);
    std::vector<LayerRequest> requests;
    for (int64_t i = 0; i < state.range(0); ++i)
        requests.push_back({256u << (random() % 6), random() % 8 == 0});
    for (auto _ : state) {
        auto plan = plan_texture_residency(requests, 8192, kTextureBudget, true);
        benchmark::DoNotOptimize(plan);
    }
}
BENCHMARK(BM_TextureResidencyPlanning)->Arg(16)->Arg(64)->Unit(benchmark::kMicrosecond);

void BM_DecodeAndMipChain4096(benchmark::State& state) {
    Image image{4096, 4096, PixelFormat::R8G8B8A8, std::vector<uint8_t>(4096ull * 4096 * 4)};
    for (size_t i = 0; i < image.pixels.size(); ++i)
        image.pixels[i] = static_cast<uint8_t>((i * 7) ^ (i >> 12));
    const std::string png = *encode_png(image);
    // Frees the 64 MiB of raw pixels before timing. The PNG string must stay alive, since bytes
    // only views it.
    image = {};
    const auto bytes = std::span(reinterpret_cast<const uint8_t*>(png.data()), png.size());
    for (auto _ : state) {
        auto decoded = decode_image(bytes, ImageFileFormat::Png, kImageFileLimits);
        auto chain = build_mip_chain(std::move(*decoded), {4096, false, true});
        benchmark::DoNotOptimize(chain);
    }
}
BENCHMARK(BM_DecodeAndMipChain4096)->Unit(benchmark::kMillisecond)->Iterations(3);

// Peak heap bytes above what the input holds, while `work` runs.
template <typename Work>
void report_peak(benchmark::State& state, Work work) {
    for (auto _ : state) {
        const int64_t before = g_in_use.load();
        // Restarting the peak at the current use drops earlier highs, so the difference below
        // belongs to work alone.
        g_peak.store(before);
        work();
        state.counters["peak_MiB"] = static_cast<double>(g_peak.load() - before) / (1 << 20);
    }
}

void BM_PeakMemoryHighPrecision8192(benchmark::State& state) {
    report_peak(state, [] {
        // Allocated inside work, after the baseline is taken, so these 512 MiB count towards the
        // peak. Moving the image hands its buffer on without a second copy.
        Image image{8192, 8192, PixelFormat::R16G16B16A16, std::vector<uint8_t>(8192ull * 8192 * 8, 0x40)};
        auto chain = build_mip_chain(std::move(image), {8192, true, true});
        benchmark::DoNotOptimize(chain);
    });
}
BENCHMARK(BM_PeakMemoryHighPrecision8192)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_PeakMemorySky16384(benchmark::State& state) {
    report_peak(state, [] {
        // The sky's 384 MiB also count, and stay allocated throughout the conversion because sky
        // lives until the lambda ends.
        SkyImage sky{16384, 8192, SkyLayout::Rgb8, std::vector<uint8_t>(16384ull * 8192 * 3, 0x80)};
        auto levels = equirectangular_sky_levels(sky);
        benchmark::DoNotOptimize(levels);
    });
}
BENCHMARK(BM_PeakMemorySky16384)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
