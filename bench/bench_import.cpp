// Model import side by side with assimp, on models without textures
// (2CylinderEngine.glb, WusonOBJ.obj) and with them (BoxTextured.glb,
// ClearCoatTest.gltf, TextureTransformTest.gltf, spider.obj), each read into
// mesh parts. Ours: the glTF or OBJ importer, which joins equal corners into
// one vertex, finishes normals and tangents, checks every part, and writes
// every texture as a PNG file into the model's folder (a glTF model's PNG
// images are widened to RGBA as they stand filtered, or their palette looked
// up; every other image is decoded and encoded). Assimp
// is run twice: with the post-processing that matches the geometry work
// (triangulate, normals, tangents, joined vertices, data validation) and with
// the light setting (triangulate and normals only); it leaves textures as
// they are. CPU time counts every thread of the process, so work handed to
// other threads is counted too; each of our imports writes into a new folder. After the runs, one import on
// each side is compared (triangles, vertices) and the texture work only ours does is stated beside the
// ratios: images decoded, files written and their bytes.
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <benchmark/benchmark.h>

#include <assimp/Importer.hpp>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "assets/gltf_import/gltf_import.h"
#include "assets/obj_import/obj_import.h"
#include "bench/repetitions.h"
#include "core/fs/temp_file.h"

namespace {

namespace fs = std::filesystem;

using Importer = zerel::Result<zerel::ModelAsset> (*)(const fs::path&, zerel::ImportContext&);

struct Model {
    const char* label;
    fs::path source;
    Importer import;
};

const Model kModels[] = {
    {"2CylinderEngine.glb", "/usr/share/assimp/models/glTF2/2CylinderEngine-glTF-Binary/2CylinderEngine.glb",
     zerel::import_gltf},
    {"WusonOBJ.obj", "/usr/share/assimp/models/OBJ/WusonOBJ.obj", zerel::import_obj},
    {"BoxTextured.glb", "/usr/share/assimp/models/glTF2/BoxTextured-glTF-Binary/BoxTextured.glb",
     zerel::import_gltf},
    {"ClearCoatTest.gltf", "/usr/share/assimp/models/glTF2/ClearCoat-glTF/ClearCoatTest.gltf",
     zerel::import_gltf},
    {"TextureTransformTest.gltf", "/usr/share/assimp/models/glTF2/textureTransform/TextureTransformTest.gltf",
     zerel::import_gltf},
    {"spider.obj", "/usr/share/assimp/models/OBJ/spider.obj", zerel::import_obj},
};

// The post-processing that does what our importers do, and the light setting.
constexpr unsigned kAssimpMatching = aiProcess_Triangulate | aiProcess_GenNormals |
                                     aiProcess_CalcTangentSpace | aiProcess_JoinIdenticalVertices |
                                     aiProcess_ValidateDataStructure;
constexpr unsigned kAssimpLight = aiProcess_Triangulate | aiProcess_GenNormals;

struct Staging {
    zerel::TempDir dir;
    zerel::ImportContext context() const {
        zerel::ImportContext context;
        context.folder = dir.path();
        context.folder_path = "Assets/bench";
        return context;
    }
};

zerel::Result<Staging> make_staging() {
    return Staging{ZEREL_TRY(zerel::TempDir::create(fs::temp_directory_path(), {".zerel-bench-import-"}))};
}

void run_ours(benchmark::State& state, const Model& model) {
    auto staging = make_staging();
    if (!staging.ok()) {
        state.SkipWithError("no staging folder");
        return;
    }
    // Each import writes into a folder of its own, as a real import does: rewriting the files of
    // the one before would time the file system's flush of replaced files, which no import pays.
    const fs::path folder = staging->dir.path() / "model";
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(folder);
        fs::create_directory(folder);
        state.ResumeTiming();
        zerel::ImportContext context = staging->context();
        context.folder = folder;
        auto imported = model.import(model.source, context);
        if (!imported.ok()) {
            state.SkipWithError(imported.error().one_line().c_str());
            return;
        }
        benchmark::DoNotOptimize(imported->parts.data());
    }
}

void run_assimp(benchmark::State& state, const Model& model, unsigned steps) {
    for (auto _ : state) {
        Assimp::Importer importer;
        const aiScene* scene = importer.ReadFile(model.source.string(), steps);
        if (scene == nullptr) {
            state.SkipWithError(importer.GetErrorString());
            return;
        }
        benchmark::DoNotOptimize(scene->mMeshes);
    }
}

struct Counts {
    uint64_t triangles = 0;
    uint64_t vertices = 0;
};

// One import on each side, outside the timing: what each produced.
struct Comparison {
    Counts ours, assimp;
    size_t textures = 0;
    uint64_t texture_bytes = 0;
    std::string error;
};

Comparison compare(const Model& model) {
    Comparison result;
    auto staging = make_staging();
    if (!staging.ok()) return {.error = "no staging folder"};
    zerel::ImportContext context = staging->context();
    auto imported = model.import(model.source, context);
    if (!imported.ok()) return {.error = imported.error().one_line()};
    for (const zerel::MeshPart& part : imported->parts) {
        result.ours.triangles += part.indices.size() / 3;
        result.ours.vertices += part.vertices.size();
    }
    for (const auto& entry : fs::directory_iterator(staging->dir.path())) {
        if (entry.path().extension() != ".png") continue;
        ++result.textures;
        result.texture_bytes += entry.file_size();
    }
    Assimp::Importer importer;
    const aiScene* scene = importer.ReadFile(model.source.string(), kAssimpMatching);
    if (scene == nullptr) return {.error = importer.GetErrorString()};
    // Assimp keeps one mesh per glTF primitive and instances it by node; ours places a part
    // per node, so both are counted per drawn instance.
    std::vector<unsigned> uses(scene->mNumMeshes, 0);
    const auto walk = [&](const aiNode* node, auto& self) -> void {
        for (unsigned i = 0; i < node->mNumMeshes; ++i) ++uses[node->mMeshes[i]];
        for (unsigned i = 0; i < node->mNumChildren; ++i) self(node->mChildren[i], self);
    };
    walk(scene->mRootNode, walk);
    for (unsigned m = 0; m < scene->mNumMeshes; ++m) {
        result.assimp.triangles += uint64_t(scene->mMeshes[m]->mNumFaces) * uses[m];
        result.assimp.vertices += uint64_t(scene->mMeshes[m]->mNumVertices) * uses[m];
    }
    return result;
}

std::string name_of(const char* side, const Model& model) { return std::string(side) + "/" + model.label; }

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    // A second of imports each, so that a slow import is still timed over several runs.
    for (const Model& model : kModels) {
        benchmark::RegisterBenchmark(name_of("Zerel", model).c_str(),
                                     [&model](benchmark::State& state) { run_ours(state, model); })
            ->Unit(benchmark::kMillisecond)
            ->MinTime(1.0)
            ->MeasureProcessCPUTime();
        benchmark::RegisterBenchmark(
            name_of("Assimp", model).c_str(),
            [&model](benchmark::State& state) { run_assimp(state, model, kAssimpMatching); })
            ->Unit(benchmark::kMillisecond)
            ->MinTime(1.0)
            ->MeasureProcessCPUTime();
        benchmark::RegisterBenchmark(
            name_of("AssimpLight", model).c_str(),
            [&model](benchmark::State& state) { run_assimp(state, model, kAssimpLight); })
            ->Unit(benchmark::kMillisecond)
            ->MinTime(1.0)
            ->MeasureProcessCPUTime();
    }
    // Each benchmark's CPU time per iteration, every repetition, for the ratio lines.
    zerel::bench::RepetitionReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    std::printf(
        "\nCPU time, median of the repetitions; aim: below 1x without textures, at most 3x with them\n");
    for (const Model& model : kModels) {
        const auto ours = reporter.median(name_of("Zerel", model));
        const auto matching = reporter.median(name_of("Assimp", model));
        const auto light = reporter.median(name_of("AssimpLight", model));
        if (!ours || !matching || !light) continue;
        const Comparison c = compare(model);
        if (!c.error.empty()) {
            std::printf("%s: %s\n", model.label, c.error.c_str());
            continue;
        }
        std::printf("%s: %.2fx assimp's time with matching steps, %.2fx with the light steps\n", model.label,
                    *ours / *matching, *ours / *light);
        std::printf("  ours %llu triangles, %llu vertices; assimp %llu triangles, %llu vertices%s\n",
                    static_cast<unsigned long long>(c.ours.triangles),
                    static_cast<unsigned long long>(c.ours.vertices),
                    static_cast<unsigned long long>(c.assimp.triangles),
                    static_cast<unsigned long long>(c.assimp.vertices),
                    c.ours.triangles == c.assimp.triangles ? "" : " (the triangle counts differ)");
        if (c.textures > 0)
            std::printf(
                "  ours also reads the model's images and writes %zu PNG textures (%llu bytes), which "
                "assimp does not\n",
                c.textures, static_cast<unsigned long long>(c.texture_bytes));
    }
    std::printf(
        "(matching: triangulate, normals, tangents, joined vertices, validation; light: triangulate, "
        "normals)\n");
    benchmark::Shutdown();
    return 0;
}
