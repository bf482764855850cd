// The stored shader modules compile for every entry point the renderer builds pipelines from, in
// the portable and in the hardware-ray-query form, and pass spirv-val; the hardware forms run only
// on devices with ray queries, which these tests do not need.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "render/gpu/shader_compiler.h"
#include "render/lib/shader_assembly.h"
#include "render/particles/particle_shaders.h"
#include "render/shaders/shader_texts.h"
#include "render/tests/env_table.h"
#include "render/tests/spirv_val.h"

namespace zerel::test {
namespace {

using namespace zerel::render;
using gpu::ShaderStage;

// A table pairs a function that builds a shader source with the entry points to be compiled from
// it. The table is flattened into one test parameter per entry point, and each parameter gets a
// readable case name built from its module label. The parameterised test builds the source,
// compiles the one entry and hands the words to the external validator. A separate test looks at
// the start of the assembled raster text without compiling it. Adding a row or an entry to the
// table is enough to add its cases.
struct Entry {
    const char* name;
    ShaderStage stage;
};

// One module of the table: its source and the entry points pipelines are built from.
struct StoredModule {
    const char* label;
    // A plain function pointer, so the table's lambdas must capture nothing; whatever varies has
    // to come from the texts argument.
    std::string (*source)(const ShaderTexts&);
    std::vector<Entry> entries;
    bool ray_queries = false;  // the hardware form: traces with ray queries
};

// Labels must stay distinct after spaces and brackets are dropped, because they become part of the
// test names and GoogleTest refuses duplicates.
const StoredModule kStoredModules[] = {
    {"Particle simulation and culling",
     [](const ShaderTexts&) { return std::string(particle_simulation_text()); },
     {{"simulate_main", ShaderStage::Compute},
      {"cull_main", ShaderStage::Compute},
      {"secondary_main", ShaderStage::Compute},
      {"sort_main", ShaderStage::Compute},
      {"gather_main", ShaderStage::Compute}}},
    {"Particle sprites",
     [](const ShaderTexts&) { return particle_sprites_source(); },
     {{"vs_main", ShaderStage::Vertex},
      {"vs_alpha", ShaderStage::Vertex},
      {"fs_main", ShaderStage::Fragment},
      {"fs_viewmodel", ShaderStage::Fragment}}},
    {"PBR raster",
     [](const ShaderTexts& t) { return raster_module_source(t); },
     {{"vs_main", ShaderStage::Vertex},
      {"vs_ordered", ShaderStage::Vertex},
      {"vs_mesh", ShaderStage::Vertex},
      {"vs_background", ShaderStage::Vertex},
      {"fs_main", ShaderStage::Fragment},
      {"fs_mesh_main", ShaderStage::Fragment},
      {"fs_mesh_opaque", ShaderStage::Fragment},
      {"fs_viewmodel", ShaderStage::Fragment},
      {"fs_viewmodel_tint", ShaderStage::Fragment},
      {"fs_viewmodel_glass", ShaderStage::Fragment},
      {"fs_background", ShaderStage::Fragment}}},
    {"PBR raster (texel scene)",
     [](const ShaderTexts& t) {
         // The texts arrive by const reference, so the switch is set on a copy and the other
         // modules keep their own setting.
         ShaderTexts texel = t;
         texel.texel_scene = true;
         return raster_module_source(texel);
     },
     {{"vs_mesh", ShaderStage::Vertex},
      {"fs_main", ShaderStage::Fragment},
      {"fs_mesh_main", ShaderStage::Fragment},
      {"fs_mesh_opaque", ShaderStage::Fragment}}},
    {"Post stack",
     [](const ShaderTexts&) { return std::string(post_stack_text()); },
     {{"vs_main", ShaderStage::Vertex},
      {"fs_main", ShaderStage::Fragment},
      {"bloom_prefilter", ShaderStage::Fragment},
      {"bloom_downsample", ShaderStage::Fragment},
      {"bloom_upsample", ShaderStage::Fragment},
      {"exposure_main", ShaderStage::Compute}}},
    {"Compute path tracer",
     [](const ShaderTexts& t) { return assemble_path_tracer(t, false); },
     {{"trace_main", ShaderStage::Compute},
      {"temporal_main", ShaderStage::Compute},
      {"present_main", ShaderStage::Compute}}},
    {"Compute path tracer (hardware)",
     [](const ShaderTexts& t) { return assemble_path_tracer(t, true); },
     {{"trace_main", ShaderStage::Compute},
      {"temporal_main", ShaderStage::Compute},
      {"present_main", ShaderStage::Compute}},
     true},
    {"Volume sun shadows",
     [](const ShaderTexts& t) { return volume_sun_shadows_source(t, false); },
     {{"volume_shadow_main", ShaderStage::Compute}}},
    {"Volume sun shadows (hardware)",
     [](const ShaderTexts& t) { return volume_sun_shadows_source(t, true); },
     {{"volume_shadow_main", ShaderStage::Compute}},
     true},
    {"Viewmodel lighting probes",
     [](const ShaderTexts& t) { return viewmodel_probes_source(t, false); },
     {{"viewmodel_probe_main", ShaderStage::Compute}}},
    {"Viewmodel lighting probes (hardware)",
     [](const ShaderTexts& t) { return viewmodel_probes_source(t, true); },
     {{"viewmodel_probe_main", ShaderStage::Compute}},
     true},
};

// One case per entry point: the path tracer's take long to compile, and ctest runs the cases side
// by side. Each is compiled once, for both checks.
struct StoredEntryPoint {
    // Points into kStoredModules, which has static storage, so the pointer stays valid for the
    // whole run.
    const StoredModule* module;
    Entry entry;
};

std::vector<StoredEntryPoint> stored_entry_points() {
    std::vector<StoredEntryPoint> all;
    for (const StoredModule& m : kStoredModules)
        for (const Entry& e : m.entries) all.push_back({&m, e});
    return all;
}

// "Compute path tracer (hardware)" and "trace_main" name the case ComputePathTracerHardware_trace_main.
std::string case_name(const ::testing::TestParamInfo<StoredEntryPoint>& info) {
    std::string name;
    bool word_start = true;
    for (const char c : std::string_view(info.param.module->label)) {
        // GoogleTest accepts only letters, digits and underscores in a parameter name, so other
        // characters are dropped and merely start a new word. The cast is needed because isalnum
        // is undefined for negative char values.
        if (!std::isalnum(static_cast<unsigned char>(c))) {
            word_start = true;
            continue;
        }
        // Only the first letter of a word is raised and the rest are kept: "PBR raster (texel
        // scene)" becomes PBRRasterTexelScene.
        name += word_start ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
        word_start = false;
    }
    return name + "_" + info.param.entry.name;
}

class StoredModules : public ::testing::TestWithParam<StoredEntryPoint> {};

TEST_P(StoredModules, CompileToValidSpirv) {
    const StoredModule& m = *GetParam().module;
    const Entry& e = GetParam().entry;
    const std::string source = m.source(stored_shader_texts());
    if (m.ray_queries) {
        // Without this check a hardware row that assembled the portable text would still compile
        // and pass, and the ray query form would go untested.
        EXPECT_NE(source.find("rayQueryGenerateIntersectionEXT"), std::string::npos);
    }
    const auto spirv = compile_in_test_cache(m.label, source, e.name, e.stage);
    // Must be an ASSERT: the words are dereferenced just below, and a failed compile has none.
    ASSERT_TRUE(spirv.ok()) << spirv.error().one_line();
    const int status = spirv_val(*spirv);
    // The compile has already been checked here, so a machine without the validator still reports
    // compile errors and skips only the validation.
    if (status == -1) GTEST_SKIP() << "spirv-val is not installed";
    EXPECT_EQ(status, 0);
}

INSTANTIATE_TEST_SUITE_P(StoredShaders, StoredModules, ::testing::ValuesIn(stored_entry_points()), case_name);

TEST(StoredShaders, RasterModuleStartsWithItsCameraPlanes) {
    const std::string source = raster_module_source(stored_shader_texts());
    EXPECT_NE(source.find("const float CAMERA_NEAR = 0.05;\nconst float CAMERA_FAR = 1000;\n"),
              std::string::npos);
    // GLSL wants the version directive ahead of all other code, so it is pinned to the first byte,
    // while the plane constants above may stand anywhere in the text.
    EXPECT_TRUE(source.starts_with("#version 460\n"));
}

}  // namespace
}  // namespace zerel::test
