// The stored hardware ray-query forms compile and pass spirv-val; they run only on devices with
// ray queries, which these tests do not need.
#include <gtest/gtest.h>

#include "render/gpu/shader_compiler.h"
#include "render/lib/shader_assembly.h"
#include "render/shaders/shader_texts.h"
#include "render/tests/spirv_val.h"

namespace zerel::render {
namespace {

TEST(HardwareShaders, StoredRayQueryFormsAreValidSpirv) {
    const ShaderTexts texts = stored_shader_texts();
    struct Module {
        const char* label;
        std::string source;
        const char* entry;
    };
    const Module modules[] = {
        {"Compute path tracer (hardware)", assemble_path_tracer(texts, true), "trace_main"},
        {"Volume sun shadows (hardware)", volume_sun_shadows_source(texts, true), "volume_shadow_main"},
        {"Viewmodel lighting probes (hardware)", viewmodel_probes_source(texts, true),
         "viewmodel_probe_main"},
    };
    for (const Module& m : modules) {
        EXPECT_NE(m.source.find("rayQueryGenerateIntersectionEXT"), std::string::npos) << m.label;
        auto words = gpu::compile_glsl(m.label, m.source, m.entry, gpu::ShaderStage::Compute);
        ASSERT_TRUE(words.ok()) << m.label << ": " << words.error().one_line();
        const int status = test::spirv_val(*words);
        if (status == -1) GTEST_SKIP() << "spirv-val is not installed";
        EXPECT_EQ(status, 0) << m.label;
    }
}

// The Ray Reconstruction kernels: every entry in the hardware form, and the guide pass (the most
// code of its own) in the portable form too.
TEST(HardwareShaders, RayReconstructionKernelsAreValidSpirv) {
    const ShaderTexts texts = stored_shader_texts();
    const std::pair<bool, const char*> cases[] = {{true, "rr_trace_main"},
                                                  {true, "rr_inputs_main"},
                                                  {true, "rr_present_main"},
                                                  {false, "rr_inputs_main"}};
    for (const auto& [hardware, entry] : cases) {
        auto words =
            gpu::compile_glsl("NVIDIA RR guide generation", rr_guide_generation_source(texts, hardware),
                              entry, gpu::ShaderStage::Compute);
        ASSERT_TRUE(words.ok()) << entry << ": " << words.error().one_line();
        const int status = test::spirv_val(*words);
        if (status == -1) GTEST_SKIP() << "spirv-val is not installed";
        EXPECT_EQ(status, 0) << entry << (hardware ? " (hardware)" : " (portable)");
    }
}

}  // namespace
}  // namespace zerel::render
