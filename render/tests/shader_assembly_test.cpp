// Shader source assembly over small GLSL fixtures: text properties, and the assembled modules
// compile (portable form on the device, hardware form through spirv-val).
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "core/fs/read_file.h"
#include "render/gpu/shader_compiler.h"
#include "render/lib/shader_assembly.h"
#include "render/tests/env_table.h"
#include "render/tests/gpu_test_device.h"
#include "render/tests/spirv_val.h"

// Builds shader sources from fixture texts and checks them twice over: as text, by counting
// substrings and comparing the leading lines, and as modules that must compile. Each test makes
// its own Fixtures, whose texts() feeds the assembly functions; their bool picks the portable form
// (false) or the hardware form (true). The hardware form needs only the compiler and spirv-val,
// while the portable form is built into pipelines on a device, against layouts declared by hand.
extern char** environ;

namespace zerel::test {
namespace {

using namespace zerel::render;

// A file that can't be read, or is over the limit, gives an empty text, so it shows up later as a
// failed expectation and not as a read error.
std::string fixture(const char* name) {
    return read_file_limited(std::filesystem::path(ZEREL_TEST_DATA) / name, kMiB).value_or("");
}

struct Fixtures {
    std::string base = fixture("path_tracer_base.glsl");
    std::string hardware = fixture("hardware_traversal.glsl");
    std::string integration = fixture("path_tracer_integration.glsl");
    std::string raster = fixture("raster_scene.glsl");
    std::string volume = fixture("volume_sun_shadows.glsl");
    // The one volume text fills both of the last two slots.
    ShaderTexts texts() const { return {base, hardware, integration, raster, volume, volume}; }
};

// The search resumes one character after each match, so overlapping matches count too: "aa" is
// found twice in "aaa".
size_t count(const std::string& text, std::string_view what) {
    size_t n = 0;
    for (size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1)) ++n;
    return n;
}

// Cuts just before the n-th newline: for "a\nb\nc" and 2, pos goes 0, 1, 3 and the result is
// "a\nb". A text with fewer newlines is returned whole, as pos ends at npos.
std::string first_lines(const std::string& text, int n) {
    size_t pos = 0;
    for (int i = 0; i < n && pos != std::string::npos; ++i) pos = text.find('\n', pos + 1);
    return text.substr(0, pos);
}

TEST(ShaderAssembly, PortableForm) {
    const Fixtures f;
    const std::string text = assemble_path_tracer(f.texts(), false);
    // GLSL wants #version before everything else and #extension before ordinary code, so the order
    // is compared exactly.
    EXPECT_EQ(first_lines(text, 2), "#version 460\n#extension GL_EXT_null_initializer : require");
    EXPECT_EQ(count(text, "GL_EXT_ray_query"), 0u);
    EXPECT_EQ(count(text, "_software"), 0u);
    // "@{" opens a placeholder, so none may be left once the template is filled.
    EXPECT_EQ(count(text, "@{"), 0u);
}

TEST(ShaderAssembly, HardwareForm) {
    const Fixtures f;
    const std::string text = assemble_path_tracer(f.texts(), true);
    EXPECT_EQ(
        first_lines(text, 3),
        "#version 460\n#extension GL_EXT_ray_query : require\n#extension GL_EXT_null_initializer : require");
    for (std::string_view name : {"trace_scene", "trace_occluded", "trace_transmittance"}) {
        EXPECT_EQ(count(text, fmt::format(" {}_software(", name)), 2u)
            << name;  // definition and fallback call
        // The count above needs a space before the name, so a name at the start of a line would
        // escape it.
        EXPECT_EQ(count(text, fmt::format("\n{}_software", name)), 0u) << name;
        // The renamed software function doesn't match here, because "_software" stands between its
        // name and the bracket.
        EXPECT_EQ(count(text, fmt::format("{}(vec3 origin", name)), 1u) << name;  // the hardware definition
        EXPECT_EQ(count(text, fmt::format("{}_software(vec3 origin", name)), 1u) << name;
    }
}

TEST(ShaderAssembly, ModulesThatEmbedThePathTracer) {
    const Fixtures f;
    for (bool hardware : {false, true}) {
        const std::string tracer = assemble_path_tracer(f.texts(), hardware);
        const std::string volume = volume_sun_shadows_source(f.texts(), hardware);
        EXPECT_TRUE(volume.starts_with(tracer)) << hardware;
        EXPECT_EQ(count(volume, "#version"), 1u);
    }
    const std::string raster = raster_module_source(f.texts());
    // The far plane prints as the integer 1000, which GLSL converts to float implicitly.
    EXPECT_EQ(first_lines(raster, 4),
              "#version 460\n#extension GL_EXT_null_initializer : require\n"
              "const float CAMERA_NEAR = 0.05;\nconst float CAMERA_FAR = 1000;");
}

TEST(ShaderAssembly, PlaceholdersAreReplacedEverywhere) {
    // Inserted text is not scanned again: the "@{1}" put in for @{1} stays as it is. The result
    // also gains a final newline.
    EXPECT_EQ(fill_template("a @{0} b @{1} @{0}", {"x", "@{1}"}), "a x b @{1} x\n");
    // Braces without the @ are ordinary GLSL and must pass through.
    EXPECT_EQ(fill_template("int a[] = {0};", {"unused"}), "int a[] = {0};\n");
}

TEST(ShaderAssembly, HardwareFormCompilesToValidSpirv) {
    const Fixtures f;
    for (const char* entry : {"trace_main", "present_main"}) {
        auto words = compile_in_test_cache("Compute path tracer", assemble_path_tracer(f.texts(), true),
                                           entry, gpu::ShaderStage::Compute);
        ASSERT_TRUE(words.ok()) << words.error().one_line();
        const int status = test::spirv_val(*words);
        // -1 means that the tool could not be run, which is no verdict on the module; the skip
        // ends the whole test.
        if (status == -1) GTEST_SKIP() << "spirv-val is not installed";
        EXPECT_EQ(status, 0) << entry;
    }
}

class ShaderAssemblyOnDevice : public GpuTest {};

TEST_F(ShaderAssemblyOnDevice, PortableModulesBuildPipelines) {
    const Fixtures f;
    using gpu::BindingType;
    auto layout = [&](const char* label, std::vector<gpu::BindGroupLayoutEntry> entries) {
        return device_->create_bind_group_layout({label, std::move(entries)});
    };
    const uint32_t all = gpu::Stage::Compute | gpu::Stage::Vertex | gpu::Stage::Fragment;
    auto scene =
        layout("Scene layout", {{.binding = 1, .stages = all, .type = BindingType::ReadOnlyStorageBuffer}});
    // An empty group that keeps the third place for the target or the shadows in the layouts
    // below.
    auto materials = layout("Material textures", {});
    auto target = layout("Path trace target",
                         {{.binding = 1, .stages = gpu::Stage::Compute, .type = BindingType::StorageBuffer}});
    auto shadows =
        layout("Volume sun shadows",
               {{.binding = 8, .stages = gpu::Stage::Compute, .type = BindingType::StorageBuffer}});
    auto trace_layout = device_->create_pipeline_layout({"Path trace layout", {scene, materials, target}});
    auto shadow_layout = device_->create_pipeline_layout({"Volume sun shadows", {scene, materials, shadows}});
    auto raster_layout = device_->create_pipeline_layout({"Raster layout", {scene}});

    // One module serves both compute pipelines below; only the entry name differs.
    auto tracer =
        device_->create_shader_module({"Compute path tracer", assemble_path_tracer(f.texts(), false)});
    auto volume =
        device_->create_shader_module({"Volume sun shadows", volume_sun_shadows_source(f.texts(), false)});
    auto raster = device_->create_shader_module({"PBR raster", raster_module_source(f.texts())});
    EXPECT_TRUE(device_->create_compute_pipeline({"Path tracer", trace_layout, tracer, "trace_main"}));
    EXPECT_TRUE(device_->create_compute_pipeline(
        {"Path trace denoise and display", trace_layout, tracer, "present_main"}));
    EXPECT_TRUE(device_->create_compute_pipeline(
        {"Volume sun shadows", shadow_layout, volume, "volume_shadow_main"}));
    gpu::RenderPipelineDesc desc;
    desc.label = "Sky and ground";
    desc.layout = raster_layout;
    desc.vertex_module = desc.fragment_module = raster;
    desc.vertex_entry = "vs_main";
    desc.fragment_entry = "fs_main";
    desc.targets = {{gpu::TextureFormat::Rgba16Float}};
    // GreaterEqual keeps the fragment with the larger depth value.
    desc.depth_stencil =
        gpu::DepthStencilState{gpu::TextureFormat::Depth32Float, true, gpu::CompareFunction::GreaterEqual};
    EXPECT_TRUE(device_->create_render_pipeline(desc));
}

}  // namespace
}  // namespace zerel::test
