// Model import side by side with assimp: 2CylinderEngine.glb and WusonOBJ.obj
// read into mesh parts (ours: the glTF or OBJ importer with its finishing of
// normals and tangents and the part checks; assimp: ReadFile with triangulate
// and generate normals). Prints our time as a multiple of assimp's.
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <benchmark/benchmark.h>

#include <assimp/Importer.hpp>
#include <cstdio>
#include <map>

#include "assets/gltf_import/gltf_import.h"
#include "assets/obj_import/obj_import.h"
#include "core/fs/temp_file.h"

namespace {

namespace fs = std::filesystem;

const fs::path kEngine = "/usr/share/assimp/models/glTF2/2CylinderEngine-glTF-Binary/2CylinderEngine.glb";
const fs::path kWuson = "/usr/share/assimp/models/OBJ/WusonOBJ.obj";

template <typename Import>
void run_ours(benchmark::State& state, const fs::path& source, Import import) {
    auto staging = zerel::TempDir::create(fs::temp_directory_path(), {".zerel-bench-import-"});
    if (!staging.ok()) {
        state.SkipWithError("no staging folder");
        return;
    }
    for (auto _ : state) {
        zerel::ImportContext context;
        context.folder = staging->path();
        context.folder_path = "Assets/bench";
        auto model = import(source, context);
        if (!model.ok()) {
            state.SkipWithError(model.error().one_line().c_str());
            return;
        }
        benchmark::DoNotOptimize(model->parts.data());
    }
}

void run_assimp(benchmark::State& state, const fs::path& source) {
    for (auto _ : state) {
        Assimp::Importer importer;
        const aiScene* scene =
            importer.ReadFile(source.string(), aiProcess_Triangulate | aiProcess_GenNormals);
        if (scene == nullptr) {
            state.SkipWithError(importer.GetErrorString());
            return;
        }
        benchmark::DoNotOptimize(scene->mMeshes);
    }
}

void BM_ZerelGltfEngine(benchmark::State& state) { run_ours(state, kEngine, zerel::import_gltf); }
void BM_AssimpGltfEngine(benchmark::State& state) { run_assimp(state, kEngine); }
void BM_ZerelObjWuson(benchmark::State& state) { run_ours(state, kWuson, zerel::import_obj); }
void BM_AssimpObjWuson(benchmark::State& state) { run_assimp(state, kWuson); }

BENCHMARK(BM_ZerelGltfEngine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AssimpGltfEngine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZerelObjWuson)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AssimpObjWuson)->Unit(benchmark::kMillisecond);

// Keeps each benchmark's time per iteration for the ratio lines.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration) seconds[run.benchmark_name()] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> seconds;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto ratio = [&](const char* ours, const char* theirs, const char* what) {
        const auto a = reporter.seconds.find(ours);
        const auto b = reporter.seconds.find(theirs);
        if (a != reporter.seconds.end() && b != reporter.seconds.end() && b->second > 0)
            std::printf("%s: %.2fx assimp's time (aim: below 1x)\n", what, a->second / b->second);
    };
    ratio("BM_ZerelGltfEngine", "BM_AssimpGltfEngine", "2CylinderEngine.glb");
    ratio("BM_ZerelObjWuson", "BM_AssimpObjWuson", "WusonOBJ.obj");
    benchmark::Shutdown();
    return 0;
}
