// Every parallel step of the real program keeps each CPU of its affinity mask
// at work, the calling thread included: zerel_cli under `taskset -c` with
// masks of 1, 2 and 4 CPUs, read through the step trace it writes when
// ZEREL_STEP_TRACE names a file (which threads ran pieces of each step and
// how many pieces were under way at once). Nothing here depends on how fast
// the machine is: a step that leaves a CPU idle runs fewer pieces at once
// than its mask has CPUs, however long it takes, and the trace's hold keeps
// a thread that a busy machine runs late from finding the work all taken.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>

#include <fmt/format.h>

#include "cli/tests/cpu_masks.h"
#include "core/fs/temp_file.h"
#include "core/image/image.h"
#include "core/model/model_files.h"
#include "core/process/process.h"
#include "core/tests/standin_fixtures.h"
#include "core/thread/usable_processors.h"

namespace zerel::cli {
namespace {

namespace fs = std::filesystem;

struct StepSeen {
    size_t threads = 0;    // threads that ran pieces of the step
    int most_at_once = 0;  // pieces under way at the same time, at most
    int64_t cpu_us = 0;    // the CPU time of all its pieces
};

// The trace's lines, "<step> <thread> <cpu microseconds> <most at once so far>", by step.
std::map<std::string, StepSeen> read_step_trace(const fs::path& path) {
    std::map<std::string, std::set<long>> threads;
    std::map<std::string, StepSeen> steps;
    std::ifstream file(path);
    std::string line;
    while (std::getline(file, line)) {
        std::istringstream words(line);
        std::string step;
        long thread = 0;
        int64_t cpu_us = 0;
        int most = 0;
        if (!(words >> step >> thread >> cpu_us >> most)) {
            ADD_FAILURE() << "trace line: " << line;
            continue;
        }
        StepSeen& seen = steps[step];
        threads[step].insert(thread);
        seen.threads = threads[step].size();
        seen.most_at_once = std::max(seen.most_at_once, most);
        seen.cpu_us += cpu_us;
    }
    return steps;
}

// With a trace, `gather` ("<step>=<pieces>,...") holds the named steps' pieces until that many were
// under way at once: a CPU of the mask that a busy machine runs late still gets its share.
Status run_cli_binary(const std::vector<std::string>& args, const std::string& mask,
                      const std::optional<fs::path>& trace = std::nullopt, const std::string& gather = "") {
    std::vector<std::string> full{"-c", mask, ZEREL_CLI_PATH};
    full.insert(full.end(), args.begin(), args.end());
    ProcessRequest request{.program = "taskset", .args = full, .timeout = std::chrono::minutes(5)};
    if (trace) {
        request.env_changes.push_back({"ZEREL_STEP_TRACE", trace->string()});
        request.env_changes.push_back({"ZEREL_STEP_TRACE_GATHER", gather});
    }
    auto output = ZEREL_TRY(run_process(request));
    if (!output.success()) return make_error("zerel_cli {}: {}", fmt::join(args, " "), output.stderr_bytes);
    return {};
}

// Four separate bumpy grids of 12,482 triangles each, one OBJ object apiece:
// every part is large enough for a chain whose level errors fill four CPUs.
void write_four_part_obj(const fs::path& path) {
    constexpr int kSide = 80;
    std::ofstream obj(path);
    for (int part = 0; part < 4; ++part) {
        obj << "o part" << part << "\n";
        for (int j = 0; j < kSide; ++j) {
            for (int i = 0; i < kSide; ++i) {
                const double x = double(i) / (kSide - 1), y = double(j) / (kSide - 1);
                const double z =
                    0.05 * std::sin(12 * x + part) * std::cos(9 * y) + 0.02 * std::sin(40 * x + 30 * y);
                obj << fmt::format("v {:.6f} {:.6f} {:.6f}\n", x + 1.1 * part, z, y);
            }
        }
        const int base = part * kSide * kSide + 1;
        for (int j = 0; j + 1 < kSide; ++j) {
            for (int i = 0; i + 1 < kSide; ++i) {
                const int a = base + j * kSide + i, b = a + 1, c = a + kSide, d = c + 1;
                obj << fmt::format("f {} {} {}\nf {} {} {}\n", a, c, b, b, c, d);
            }
        }
    }
}

// A one-triangle glTF model with four images of 1024 x 1024 noise: each takes
// long enough to decode and write again that four CPUs share the work.
// Four 1024 × 1024 images of noise, image0.png to image3.png.
void write_four_images(const fs::path& folder) {
    uint32_t state = 12345;
    for (int i = 0; i < 4; ++i) {
        std::vector<uint8_t> noise(1024 * 1024 * 4);
        for (uint8_t& byte : noise) {
            state = state * 1664525u + 1013904223u;
            byte = static_cast<uint8_t>(state >> 24);
        }
        const auto png = encode_png(Image{1024, 1024, PixelFormat::R8G8B8A8, std::move(noise)});
        ASSERT_TRUE(png.ok());
        std::ofstream(folder / fmt::format("image{}.png", i), std::ios::binary) << *png;
    }
}

void write_four_image_gltf(const fs::path& folder) {
    write_four_images(folder);
    std::string images;
    for (int i = 0; i < 4; ++i) images += fmt::format(R"({}{{"uri":"image{}.png"}})", i == 0 ? "" : ",", i);
    // Three positions (0,0,0), (1,0,0), (0,1,0) and the indices 0, 1, 2.
    std::ofstream(folder / "four_images.gltf") << fmt::format(
        R"({{"asset":{{"version":"2.0"}},"scene":0,"scenes":[{{"nodes":[0]}}],"nodes":[{{"mesh":0}}],)"
        R"("meshes":[{{"primitives":[{{"attributes":{{"POSITION":0}},"indices":1}}]}}],)"
        R"("buffers":[{{"byteLength":44,"uri":"data:application/octet-stream;base64,)"
        R"(AAAAAAAAAAAAAAAAAACAPwAAAAAAAAAAAAAAAAAAgD8AAAAAAAABAAIAAAA="}}],)"
        R"("bufferViews":[{{"buffer":0,"byteOffset":0,"byteLength":36}},)"
        R"({{"buffer":0,"byteOffset":36,"byteLength":6}}],)"
        R"("accessors":[{{"bufferView":0,"componentType":5126,"count":3,"type":"VEC3",)"
        R"("min":[0,0,0],"max":[1,1,0]}},{{"bufferView":1,"componentType":5123,"count":3,"type":"SCALAR"}}],)"
        R"("images":[{}]}})",
        images);
}

// One triangle for each image, each with a material of its own.
void write_four_image_obj(const fs::path& folder) {
    write_four_images(folder);
    std::ofstream mtl(folder / "four_images.mtl");
    std::ofstream obj(folder / "four_images.obj");
    obj << "mtllib four_images.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\n";
    for (int i = 0; i < 4; ++i) {
        mtl << fmt::format("newmtl m{}\nmap_Kd image{}.png\n", i, i);
        obj << fmt::format("o part{}\nusemtl m{}\nf 1 2 3\n", i, i);
    }
}

// A foliage model whose leaves are alpha-tested: `lods --standins` bakes it.
Status write_foliage_project(const fs::path& root) {
    fs::create_directories(root / "Assets/tree");
    fs::create_directories(root / "Textures");
    const std::string leaf =
        ZEREL_TRY(encode_png(Image{32, 32, PixelFormat::R8G8B8A8, test::leaf_texture_rgba8(32)}));
    std::ofstream(root / "Textures/leaf.png", std::ios::binary) << leaf;
    ModelAsset model;
    model.name = "tree";
    model.parts.push_back(test::foliage_part(120));
    return save_model_asset(model, root / "Assets/tree/model.zerelasset", false);
}

struct TracedStep {
    std::string name;
    size_t pieces_at_most;  // pieces the step has in this case: fewer CPUs than that can be kept busy
};

struct TracedCase {
    std::string what;
    // Prepares the project at the root (on all the test's CPUs) and gives the traced command.
    std::function<Result<std::vector<std::string>>(const fs::path& root)> prepare;
    std::vector<TracedStep> steps;
};

TEST(ParallelSteps, EveryStepKeepsEachCpuOfItsMaskAtWork) {
    const std::optional<unsigned> quota = cgroup_cpu_limit("/");
    const std::string all_cpus = test_cpu_masks().back().list;
    const auto init = [&](const fs::path& root) {
        return run_cli_binary({"init", root.string(), "--empty"}, all_cpus);
    };
    const TracedCase cases[] = {
        {"import of a model of four large parts",
         [&](const fs::path& root) -> Result<std::vector<std::string>> {
             ZEREL_TRY(init(root));
             write_four_part_obj(root / "parts.obj");
             return std::vector<std::string>{"import", root.string(), (root / "parts.obj").string()};
         },
         {{"lod-parts", 4}, {"lod-level-error", 16}}},
        {"levels of detail of that model built again",
         [&](const fs::path& root) -> Result<std::vector<std::string>> {
             ZEREL_TRY(init(root));
             write_four_part_obj(root / "parts.obj");
             ZEREL_TRY(run_cli_binary({"import", root.string(), (root / "parts.obj").string(), "--no-lods"},
                                      all_cpus));
             return std::vector<std::string>{"lods", root.string()};
         },
         {{"lod-parts", 4}, {"lod-level-error", 16}}},
        {"import of a glTF model with four large images",
         [&](const fs::path& root) -> Result<std::vector<std::string>> {
             ZEREL_TRY(init(root));
             write_four_image_gltf(root);
             return std::vector<std::string>{"import", root.string(), (root / "four_images.gltf").string()};
         },
         {{"texture-decoding", 4}}},
        {"import of an OBJ model with four large images",
         [&](const fs::path& root) -> Result<std::vector<std::string>> {
             ZEREL_TRY(init(root));
             write_four_image_obj(root);
             return std::vector<std::string>{"import", root.string(), (root / "four_images.obj").string(),
                                             "--no-lods"};
         },
         {{"texture-decoding", 4}}},
        {"stand-ins of a foliage model",
         [&](const fs::path& root) -> Result<std::vector<std::string>> {
             ZEREL_TRY(write_foliage_project(root));
             return std::vector<std::string>{"lods", root.string(), "--standins"};
         },
         // Its surface points take a fraction of a millisecond: too little to meet on every CPU.
         {{"zerel-standin-texel", 8}, {"zerel-standin-view", 8}}},
    };
    for (const TracedCase& c : cases) {
        for (const CpuMask& mask : test_cpu_masks()) {
            SCOPED_TRACE(fmt::format("{}, taskset -c {}", c.what, mask.list));
            auto dir = TempDir::create(fs::temp_directory_path(), TempName{".zerel-parallel-"});
            ASSERT_TRUE(dir.ok());
            const fs::path root = dir->path() / "project";
            auto command = c.prepare(root);
            ASSERT_TRUE(command.ok()) << command.error().one_line();
            const fs::path trace = dir->path() / "steps.txt";
            const size_t usable = std::min<size_t>(mask.count, quota.value_or(mask.count));
            const auto busy_for = [&](const TracedStep& step) { return std::min(usable, step.pieces_at_most); };
            std::vector<std::string> gather;
            for (const TracedStep& step : c.steps) gather.push_back(fmt::format("{}={}", step.name, busy_for(step)));
            const Status ran = run_cli_binary(*command, mask.list, trace, fmt::format("{}", fmt::join(gather, ",")));
            ASSERT_TRUE(ran.ok()) << ran.error().one_line();

            const std::map<std::string, StepSeen> steps = read_step_trace(trace);
            for (const TracedStep& step : c.steps) {
                const auto seen = steps.find(step.name);
                ASSERT_NE(seen, steps.end()) << step.name << " left no trace";
                const size_t busy = busy_for(step);
                EXPECT_GE(seen->second.threads, busy) << step.name;
                EXPECT_GE(size_t(seen->second.most_at_once), busy) << step.name;
                EXPECT_GT(seen->second.cpu_us, 0) << step.name;
            }
        }
    }
}

}  // namespace
}  // namespace zerel::cli
