// The Ray Reconstruction kernels compile and pass spirv-val; they run only on devices with ray
// queries, which these tests do not need. The other stored modules: renderer_shaders_test.cpp.
#include <gtest/gtest.h>

#include "render/gpu/shader_compiler.h"
#include "render/lib/shader_assembly.h"
#include "render/shaders/shader_texts.h"
#include "render/tests/env_table.h"
#include "render/tests/spirv_val.h"

namespace zerel::render {
namespace {

// One case per kernel: each takes long to compile and check, and ctest runs the cases side by side.
struct HardwareModule {
    const char* label;
    std::string (*source)(const ShaderTexts&);
    const char* entry;
};

void expect_valid_spirv(const HardwareModule& m) {
    const std::string source = m.source(stored_shader_texts());
    auto words = test::compile_in_test_cache(m.label, source, m.entry, gpu::ShaderStage::Compute);
    ASSERT_TRUE(words.ok()) << m.label << " " << m.entry << ": " << words.error().one_line();
    const int status = test::spirv_val(*words);
    if (status == -1) GTEST_SKIP() << "spirv-val is not installed";
    EXPECT_EQ(status, 0) << m.label << " " << m.entry;
}

// The Ray Reconstruction kernels: every entry in the hardware form, and the guide pass (the most
// code of its own) in the portable form too.
std::string rr_hardware(const ShaderTexts& t) { return rr_guide_generation_source(t, true); }
std::string rr_portable(const ShaderTexts& t) { return rr_guide_generation_source(t, false); }

const HardwareModule kRayReconstructionKernels[] = {
    {"NVIDIA RR guide generation (hardware)", rr_hardware, "rr_trace_main"},
    {"NVIDIA RR guide generation (hardware)", rr_hardware, "rr_inputs_main"},
    {"NVIDIA RR guide generation (hardware)", rr_hardware, "rr_present_main"},
    {"NVIDIA RR guide generation (portable)", rr_portable, "rr_inputs_main"},
};

class RayReconstructionKernels : public ::testing::TestWithParam<HardwareModule> {};

TEST_P(RayReconstructionKernels, AreValidSpirv) { expect_valid_spirv(GetParam()); }

INSTANTIATE_TEST_SUITE_P(HardwareShaders, RayReconstructionKernels,
                         ::testing::ValuesIn(kRayReconstructionKernels));

}  // namespace
}  // namespace zerel::render
