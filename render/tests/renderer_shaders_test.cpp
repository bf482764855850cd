// The stored shader modules compile for every entry point the renderer builds pipelines from, in
// the portable and in the hardware-ray-query form.
#include <gtest/gtest.h>

#include "render/gpu/shader_compiler.h"
#include "render/particles/particle_shaders.h"
#include "render/shaders/shader_texts.h"

namespace zerel::test {
namespace {

using namespace zerel::render;
using gpu::ShaderStage;

struct Entry {
    const char* name;
    ShaderStage stage;
};

void expect_compiles(const std::string& label, const std::string& source,
                     std::initializer_list<Entry> entries) {
    for (const Entry& e : entries) {
        const auto spirv = gpu::compile_glsl(label, source, e.name, e.stage);
        EXPECT_TRUE(spirv.ok()) << label << " " << e.name << ": " << (spirv ? "" : spirv.error().one_line());
    }
}

TEST(StoredShaders, EveryModuleCompilesForItsEntryPoints) {
    const ShaderTexts texts = stored_shader_texts();
    expect_compiles("Particle simulation and culling", std::string(particle_simulation_text()),
                    {{"simulate_main", ShaderStage::Compute},
                     {"cull_main", ShaderStage::Compute},
                     {"secondary_main", ShaderStage::Compute},
                     {"sort_main", ShaderStage::Compute},
                     {"gather_main", ShaderStage::Compute}});
    expect_compiles("Particle sprites", particle_sprites_source(),
                    {{"vs_main", ShaderStage::Vertex},
                     {"vs_alpha", ShaderStage::Vertex},
                     {"fs_main", ShaderStage::Fragment},
                     {"fs_viewmodel", ShaderStage::Fragment}});
    expect_compiles("PBR raster", raster_module_source(texts),
                    {{"vs_main", ShaderStage::Vertex},
                     {"vs_ordered", ShaderStage::Vertex},
                     {"vs_background", ShaderStage::Vertex},
                     {"fs_main", ShaderStage::Fragment},
                     {"fs_viewmodel", ShaderStage::Fragment},
                     {"fs_viewmodel_tint", ShaderStage::Fragment},
                     {"fs_viewmodel_glass", ShaderStage::Fragment},
                     {"fs_background", ShaderStage::Fragment}});
    expect_compiles("Post stack", std::string(post_stack_text()),
                    {{"vs_main", ShaderStage::Vertex},
                     {"fs_main", ShaderStage::Fragment},
                     {"bloom_prefilter", ShaderStage::Fragment},
                     {"bloom_downsample", ShaderStage::Fragment},
                     {"bloom_upsample", ShaderStage::Fragment},
                     {"exposure_main", ShaderStage::Compute}});
    for (const bool hardware : {false, true}) {
        expect_compiles(hardware ? "Compute path tracer (hardware)" : "Compute path tracer",
                        assemble_path_tracer(texts, hardware),
                        {{"trace_main", ShaderStage::Compute},
                         {"temporal_main", ShaderStage::Compute},
                         {"present_main", ShaderStage::Compute}});
        expect_compiles("Volume sun shadows", volume_sun_shadows_source(texts, hardware),
                        {{"volume_shadow_main", ShaderStage::Compute}});
        expect_compiles("Viewmodel lighting probes", viewmodel_probes_source(texts, hardware),
                        {{"viewmodel_probe_main", ShaderStage::Compute}});
    }
}

TEST(StoredShaders, RasterModuleStartsWithItsCameraPlanes) {
    const std::string source = raster_module_source(stored_shader_texts());
    EXPECT_NE(source.find("const float CAMERA_NEAR = 0.05;\nconst float CAMERA_FAR = 1000;\n"),
              std::string::npos);
    EXPECT_TRUE(source.starts_with("#version 460\n"));
}

}  // namespace
}  // namespace zerel::test
