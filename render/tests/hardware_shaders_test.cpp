// The stored hardware ray-query forms compile and pass spirv-val; they run only on devices with
// ray queries, which these tests do not need.
#include <gtest/gtest.h>

#include "render/gpu/shader_compiler.h"
#include "render/lib/shader_assembly.h"
#include "render/shaders/shader_texts.h"
#include "render/tests/spirv_val.h"

namespace zerel::render {
namespace {

// One case per module: each takes long to compile and check, and ctest runs the cases side by side.
struct HardwareModule {
    const char* label;
    std::string (*source)(const ShaderTexts&);
    const char* entry;
    bool uses_ray_queries;
};

void expect_valid_spirv(const HardwareModule& m) {
    const std::string source = m.source(stored_shader_texts());
    if (m.uses_ray_queries) {
        EXPECT_NE(source.find("rayQueryGenerateIntersectionEXT"), std::string::npos) << m.label;
    }
    auto words = gpu::compile_glsl(m.label, source, m.entry, gpu::ShaderStage::Compute);
    ASSERT_TRUE(words.ok()) << m.label << " " << m.entry << ": " << words.error().one_line();
    const int status = test::spirv_val(*words);
    if (status == -1) GTEST_SKIP() << "spirv-val is not installed";
    EXPECT_EQ(status, 0) << m.label << " " << m.entry;
}

const HardwareModule kRayQueryForms[] = {
    {"Compute path tracer (hardware)", [](const ShaderTexts& t) { return assemble_path_tracer(t, true); },
     "trace_main", true},
    {"Volume sun shadows (hardware)", [](const ShaderTexts& t) { return volume_sun_shadows_source(t, true); },
     "volume_shadow_main", true},
    {"Viewmodel lighting probes (hardware)",
     [](const ShaderTexts& t) { return viewmodel_probes_source(t, true); }, "viewmodel_probe_main", true},
};

class StoredRayQueryForms : public ::testing::TestWithParam<HardwareModule> {};

TEST_P(StoredRayQueryForms, AreValidSpirv) { expect_valid_spirv(GetParam()); }

INSTANTIATE_TEST_SUITE_P(HardwareShaders, StoredRayQueryForms, ::testing::ValuesIn(kRayQueryForms));

// The Ray Reconstruction kernels: every entry in the hardware form, and the guide pass (the most
// code of its own) in the portable form too.
std::string rr_hardware(const ShaderTexts& t) { return rr_guide_generation_source(t, true); }
std::string rr_portable(const ShaderTexts& t) { return rr_guide_generation_source(t, false); }

const HardwareModule kRayReconstructionKernels[] = {
    {"NVIDIA RR guide generation (hardware)", rr_hardware, "rr_trace_main", false},
    {"NVIDIA RR guide generation (hardware)", rr_hardware, "rr_inputs_main", false},
    {"NVIDIA RR guide generation (hardware)", rr_hardware, "rr_present_main", false},
    {"NVIDIA RR guide generation (portable)", rr_portable, "rr_inputs_main", false},
};

class RayReconstructionKernels : public ::testing::TestWithParam<HardwareModule> {};

TEST_P(RayReconstructionKernels, AreValidSpirv) { expect_valid_spirv(GetParam()); }

INSTANTIATE_TEST_SUITE_P(HardwareShaders, RayReconstructionKernels,
                         ::testing::ValuesIn(kRayReconstructionKernels));

}  // namespace
}  // namespace zerel::render
