// Loading and saving a 250,000-triangle model asset, JSON and binary; and the
// binary payload's deflation beside zlib's one stream at level 6 (how model
// files were written before), on one thread and on all of this process's CPUs.
#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>

#include <zlib.h>

#include "core/fs/temp_file.h"
#include "core/model/deflate.h"
#include "core/model/model_files.h"
#include "core/model/model_payload.h"
#include "core/model/model_validation.h"

namespace zerel {
namespace {

// A wavy grid of 250,000 triangles with finished normals and tangents.
ModelAsset grid_model() {
    constexpr int kSide = 354;  // 353 * 353 * 2 = 249,218 quads' triangles, topped up below
    MeshPart part;
    part.name = "terrain";
    for (int z = 0; z < kSide; ++z) {
        for (int x = 0; x < kSide; ++x) {
            MeshVertex v;
            v.position = {x * 0.25f, std::sin(x * 0.1f) * std::cos(z * 0.13f), z * 0.25f};
            v.uv = {x / float(kSide - 1), z / float(kSide - 1)};
            v.color = {0.5f, 0.6f, 0.7f, 1.0f};
            part.vertices.push_back(v);
        }
    }
    for (int z = 0; z + 1 < kSide; ++z) {
        for (int x = 0; x + 1 < kSide; ++x) {
            uint32_t i = z * kSide + x;
            part.indices.insert(part.indices.end(), {i, i + kSide, i + 1, i + 1, i + kSide, i + kSide + 1});
        }
    }
    while (part.indices.size() < 750000) part.indices.insert(part.indices.end(), {0, kSide, 1});
    part.material.color = {0.4f, 0.5f, 0.3f};
    if (!finalize_mesh_part(part, true).ok()) std::abort();
    return ModelAsset{.version = 1, .name = "terrain", .parts = {part}, .rig = std::nullopt};
}

struct Fixture {
    ModelAsset model = grid_model();
    TempDir folder =
        std::move(TempDir::create(std::filesystem::temp_directory_path(), TempName{".zerel-bench-"})).value();
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void save(benchmark::State& state, bool binary) {
    auto path = fixture().folder.path() / "terrain.zerelasset";
    for (auto _ : state) {
        if (!save_model_asset(fixture().model, path, binary).ok()) state.SkipWithError("save failed");
    }
    state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(path));
}

void load(benchmark::State& state, bool binary) {
    auto path = fixture().folder.path() / (binary ? "load.bin.zerelasset" : "load.json.zerelasset");
    if (!save_model_asset(fixture().model, path, binary).ok()) state.SkipWithError("save failed");
    for (auto _ : state) {
        auto loaded = load_model_asset(path);
        if (!loaded.ok()) state.SkipWithError(loaded.error().one_line().c_str());
        benchmark::DoNotOptimize(loaded);
    }
}

void BM_SaveBinary(benchmark::State& state) { save(state, true); }
void BM_LoadBinary(benchmark::State& state) { load(state, true); }
void BM_SaveJson(benchmark::State& state) { save(state, false); }
void BM_LoadJson(benchmark::State& state) { load(state, false); }

const LargeVector<uint8_t>& payload() {
    static const LargeVector<uint8_t> bytes = build_payload(fixture().model);
    return bytes;
}

void BM_DeflatePayload(benchmark::State& state) {
    std::size_t size = 0;
    for (auto _ : state) size = deflate_raw(payload(), 6).size();
    state.counters["bytes"] = static_cast<double>(size);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * payload().size()));
}

void BM_DeflatePayloadZlib(benchmark::State& state) {
    std::size_t size = 0;
    for (auto _ : state) {
        z_stream stream{};
        deflateInit2(&stream, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
        std::vector<uint8_t> out(deflateBound(&stream, payload().size()));
        stream.next_in = const_cast<Bytef*>(payload().data());
        stream.avail_in = static_cast<uInt>(payload().size());
        stream.next_out = out.data();
        stream.avail_out = static_cast<uInt>(out.size());
        deflate(&stream, Z_FINISH);
        size = out.size() - stream.avail_out;
        deflateEnd(&stream);
    }
    state.counters["bytes"] = static_cast<double>(size);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * payload().size()));
}

// Ours by wall time, as its pieces run on the worker pool; zlib's runs on one thread.
BENCHMARK(BM_DeflatePayload)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DeflatePayloadZlib)->Unit(benchmark::kMillisecond)->UseRealTime();

// Saves take most of a second: three seconds of them give several iterations.
BENCHMARK(BM_SaveBinary)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_LoadBinary)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveJson)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_LoadJson)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zerel

BENCHMARK_MAIN();
