// Model import side by side with assimp: 2CylinderEngine.glb and WusonOBJ.obj
// read into mesh parts. Ours: the glTF or OBJ importer, which joins equal
// corners into one vertex, finishes normals and tangents and checks every
// part. Assimp is run twice: with the post-processing that matches that work
// (triangulate, normals, tangents, joined vertices, data validation) and with
// the light setting (triangulate and normals only). Prints our time as a
// multiple of assimp's for both.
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

// The post-processing that does what our importers do, and the light setting.
constexpr unsigned kAssimpMatching = aiProcess_Triangulate | aiProcess_GenNormals |
                                     aiProcess_CalcTangentSpace | aiProcess_JoinIdenticalVertices |
                                     aiProcess_ValidateDataStructure;
constexpr unsigned kAssimpLight = aiProcess_Triangulate | aiProcess_GenNormals;

void run_assimp(benchmark::State& state, const fs::path& source, unsigned steps) {
    for (auto _ : state) {
        Assimp::Importer importer;
        const aiScene* scene = importer.ReadFile(source.string(), steps);
        if (scene == nullptr) {
            state.SkipWithError(importer.GetErrorString());
            return;
        }
        benchmark::DoNotOptimize(scene->mMeshes);
    }
}

void BM_ZerelGltfEngine(benchmark::State& state) { run_ours(state, kEngine, zerel::import_gltf); }
void BM_AssimpGltfEngine(benchmark::State& state) { run_assimp(state, kEngine, kAssimpMatching); }
void BM_AssimpGltfEngineLight(benchmark::State& state) { run_assimp(state, kEngine, kAssimpLight); }
void BM_ZerelObjWuson(benchmark::State& state) { run_ours(state, kWuson, zerel::import_obj); }
void BM_AssimpObjWuson(benchmark::State& state) { run_assimp(state, kWuson, kAssimpMatching); }
void BM_AssimpObjWusonLight(benchmark::State& state) { run_assimp(state, kWuson, kAssimpLight); }

// A second of imports each, so that a slow import is still timed over several runs.
BENCHMARK(BM_ZerelGltfEngine)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_AssimpGltfEngine)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_AssimpGltfEngineLight)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_ZerelObjWuson)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_AssimpObjWuson)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_AssimpObjWusonLight)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// Keeps each benchmark's time per iteration for the ratio lines.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration)
                seconds[run.run_name.function_name] = run.GetAdjustedRealTime();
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
    ratio("BM_ZerelGltfEngine", "BM_AssimpGltfEngine", "2CylinderEngine.glb, assimp with matching steps");
    ratio("BM_ZerelGltfEngine", "BM_AssimpGltfEngineLight",
          "2CylinderEngine.glb, assimp with the light steps");
    ratio("BM_ZerelObjWuson", "BM_AssimpObjWuson", "WusonOBJ.obj, assimp with matching steps");
    ratio("BM_ZerelObjWuson", "BM_AssimpObjWusonLight", "WusonOBJ.obj, assimp with the light steps");
    std::printf(
        "(matching: triangulate, normals, tangents, joined vertices, validation; light: triangulate, "
        "normals)\n");
    benchmark::Shutdown();
    return 0;
}
