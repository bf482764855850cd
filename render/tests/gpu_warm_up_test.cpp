// The warm-up of a CPU driver's compile: the shapes it recreates, its dispatch on a device of its own
// on lavapipe (valid to the validation layer, cancelled when asked, independent of the groups it
// was taken from), and no warm-up where the driver needs none.
#include <unistd.h>
#include <atomic>
#include <bit>
#include <chrono>
#include <cstring>

#include <fmt/core.h>

#include "render/gpu/recording_device.h"
#include "render/gpu/warm_up.h"
#include "render/tests/gpu_test_device.h"

namespace zerel::test {
namespace {

using namespace zerel::gpu;

TEST(WarmUpShapes, SmallestTextureKeepsWhatTheDriversCodeDependsOn) {
    struct Sizes {
        uint32_t width, height, mips, layers;
    };
    // What the shrunk view must cover. An open count becomes 1 where the texture has a single mip
    // or layer, and stays 0 where the view runs over several.
    struct ViewRange {
        uint32_t base_mip, mips, layers;  // 0 counts: to the end
    };
    // Sides that are powers of two stay so and the others stay uneven: 1280 x 720 becomes 3 x 3,
    // while 512 x 300 with mips becomes 2 x 6, whose next mip still has an uneven side of 3. A
    // chain of 11, 7 or 4 mips becomes 2, and 8 or 4 layers become 2.
    struct Case {
        const char* name;
        TextureDesc texture;
        TextureViewDesc view;
        Sizes sizes;
        ViewRange range;
    } cases[] = {
        {"viewport-sized target", {.width = 1280, .height = 720}, {}, {3, 3, 1, 1}, {0, 1, 1}},
        {"square array with mips",
         {.width = 1024, .height = 1024, .layers = 8, .mip_levels = 11},
         {.dimension = ViewDimension::D2Array},
         {2, 2, 2, 2},
         {0, 0, 0}},
        {"one side a power of two",
         {.width = 512, .height = 300, .mip_levels = 4},
         {},
         {2, 6, 2, 1},
         {0, 0, 1}},
        {"a view of its first mip",
         {.width = 64, .height = 64, .mip_levels = 7},
         {.mip_count = 1},
         {2, 2, 2, 1},
         {0, 1, 1}},
        {"a view of a later mip",
         {.width = 64, .height = 64, .mip_levels = 7},
         {.base_mip = 3, .mip_count = 1},
         {2, 2, 2, 1},
         {1, 1, 1}},
        {"a view of one layer",
         {.width = 16, .height = 16, .layers = 4},
         {.dimension = ViewDimension::D2Array, .base_layer = 2, .layer_count = 1},
         {1, 1, 1, 2},
         {0, 1, 1}},
    };
    for (const Case& c : cases) {
        const WarmUpTexture small = shrunk({c.texture, c.view});
        EXPECT_EQ(small.texture.width, c.sizes.width) << c.name;
        EXPECT_EQ(small.texture.height, c.sizes.height) << c.name;
        EXPECT_EQ(small.texture.mip_levels, c.sizes.mips) << c.name;
        EXPECT_EQ(small.texture.layers, c.sizes.layers) << c.name;
        EXPECT_EQ(small.texture.format, c.texture.format) << c.name;
        EXPECT_EQ(small.view.dimension, c.view.dimension) << c.name;
        // A base mip of 0 stays 0 and a later one becomes 1: base mip 3 of a chain of 7 turns into
        // mip 1 of a chain of 2, so the view still starts past the first mip.
        EXPECT_EQ(small.view.base_mip, c.range.base_mip) << c.name;
        EXPECT_EQ(small.view.mip_count, c.range.mips) << c.name;
        EXPECT_EQ(small.view.layer_count, c.range.layers) << c.name;
    }
}

TEST(WarmUpShapes, SmallestBufferKeepsWhatLavapipeKeysItsCodeOn) {
    struct Case {
        const char* name;
        // The first number is the bound range in bytes, the second the size of the whole buffer.
        WarmUpBuffer real;
    } cases[] = {
        {"whole, a power of two", {4096, 4096}},
        {"whole, not a power of two", {48'000, 48'000}},
        {"a power-of-two range of an uneven buffer", {1024, 3000}},
        {"an uneven range of a power-of-two buffer", {800, 65'536}},
        {"one texel", {16, 16}},
        {"a second byte of zero, whole", {327'680, 327'680}},
        {"a second byte of zero, in a power-of-two buffer", {65'552, 131'072}},
        {"a second byte of zero, in an uneven buffer", {1'048'576, 1'100'000}},
    };
    for (const Case& c : cases) {
        const WarmUpBuffer small = shrunk(c.real);
        // Whether a size is a power of two must survive for the buffer and for the range
        // separately, since the table has cases where just one of them is.
        EXPECT_EQ(std::has_single_bit(small.whole), std::has_single_bit(c.real.whole)) << c.name;
        EXPECT_EQ(std::has_single_bit(small.bound), std::has_single_bit(c.real.bound)) << c.name;
        // A range that covers the whole buffer must still cover it, and a partial one must stay
        // partial.
        EXPECT_EQ(small.bound == small.whole, c.real.bound == c.real.whole) << c.name;
        EXPECT_LE(small.bound, small.whole) << c.name;
        EXPECT_EQ(small.bound % 16, 0u) << c.name << ": whole texels";
        // Just zero or non-zero counts here, not the value. 48'000 is 0xBB80, whose second byte
        // 0xBB gives 1; 327'680 is 0x50000, whose second byte is zero although the size is large,
        // and gives 0.
        EXPECT_EQ((small.bound >> 8) & 0xff ? 1 : 0, (c.real.bound >> 8) & 0xff ? 1 : 0)
            << c.name << ": second byte";
        // The largest real buffer has 1'100'000 bytes; its small copy may take at most 128 KiB.
        EXPECT_LE(small.whole, 131'072u) << c.name;
    }
}

TEST(WarmUpShapes, MesaCacheSwitchesReadAsMesaReadsThem) {
    struct Case {
        // The values of the two switches, with nullopt for one that is unset. Letter case does not
        // matter, an empty value counts as not set, and the older switch works when the first is
        // absent.
        std::optional<std::string> disable, older;
        bool off;
    } cases[] = {{std::nullopt, std::nullopt, false}, {"1", std::nullopt, true},
                 {"TRUE", std::nullopt, true},        {"yes", std::nullopt, true},
                 {"0", std::nullopt, false},          {"false", std::nullopt, false},
                 {std::nullopt, "true", true},        {"", std::nullopt, false}};
    for (const Case& c : cases)
        EXPECT_EQ(mesa_shader_cache_off(c.disable, c.older), c.off)
            << c.disable.value_or("unset") << " " << c.older.value_or("unset");
}

// A texture array read through a sampler, a uniform block and a storage image, as the path tracer's
// groups hold them; the result goes to a storage buffer.
constexpr const char* kSampling = R"(#version 460
layout(local_size_x = 1) in;
layout(set = 0, binding = 0) uniform Params { vec4 value; };
layout(set = 0, binding = 1) uniform texture2DArray layers;
layout(set = 0, binding = 2) uniform sampler linear;
layout(set = 0, binding = 3, rgba16f) uniform writeonly image2D target;
layout(set = 0, binding = 4) buffer Output { float result[]; };
void sample_main() {
    vec4 texel = textureLod(sampler2DArray(layers, linear), vec3(0.5, 0.5, 0.0), 0.0);
    imageStore(target, ivec2(0), texel);
    result[0] = texel.r + value.x;
}
)";

// Builds the sampling pipeline's description and one bind group with resources of realistic size,
// so that a warm-up job has real shapes to shrink. The array has 300 x 256 texels, 3 layers and 5
// mips, and the storage image is 1280 x 720.
class WarmUpOnDevice : public GpuTest {
protected:
    void SetUp() override {
        GpuTest::SetUp();
        // A skip in the base SetUp returns just from that function, so this one has to stop by
        // itself before it uses the device.
        if (IsSkipped()) return;
        // Binding numbers and types mirror the declarations in kSampling; a change to one needs
        // the same change in the other.
        layout_ = device_->create_bind_group_layout(
            {"sampling",
             {{.binding = 0, .stages = Stage::Compute, .type = BindingType::UniformBuffer},
              {.binding = 1,
               .stages = Stage::Compute,
               .type = BindingType::Texture,
               .dimension = ViewDimension::D2Array},
              {.binding = 2, .stages = Stage::Compute, .type = BindingType::Sampler},
              {.binding = 3,
               .stages = Stage::Compute,
               .type = BindingType::StorageTexture,
               .storage_format = TextureFormat::Rgba16Float},
              {.binding = 4, .stages = Stage::Compute, .type = BindingType::StorageBuffer}}});
        desc_ = {"sampling", device_->create_pipeline_layout({"sampling", {layout_}}),
                 device_->create_shader_module({"sampling", source_}), "sample_main"};
        // CopyDst lets the test write the parameter, and CopySrc on the output lets it read the
        // result back.
        params_ = device_->create_buffer({"params", 16, BufferUsage::Uniform | BufferUsage::CopyDst});
        output_ = device_->create_buffer({"output", 16, BufferUsage::Storage | BufferUsage::CopySrc});
        const Texture layers = device_->create_texture(
            {"layers", 300, 256, 3, 5, TextureFormat::Rgba8Unorm, TextureUsage::TextureBinding});
        const Texture target = device_->create_texture(
            {"target", 1280, 720, 1, 1, TextureFormat::Rgba16Float, TextureUsage::StorageBinding});
        group_ = device_->create_bind_group(
            {"sampling",
             layout_,
             {{0, BufferBinding{params_}},
              {1, device_->create_view(layers, {"layers", ViewDimension::D2Array})},
              {2, device_->create_sampler({.label = "linear",
                                           .mag_filter = FilterMode::Linear,
                                           .min_filter = FilterMode::Linear,
                                           .mipmap_filter = FilterMode::Linear})},
              {3, device_->create_view(target, {"target"})},
              {4, BufferBinding{output_}}}});
    }

    // A shader of this process's own: a warm-up an earlier run marked would leave none to test.
    const std::string source_ = fmt::format("{}// {} {}\n", kSampling, getpid(),
                                            std::chrono::system_clock::now().time_since_epoch().count());
    // Kept after SetUp because the test destroys group_ and builds a second group from the same
    // layout.
    BindGroupLayout layout_;
    ComputePipelineDesc desc_;
    Buffer params_, output_;
    BindGroup group_;
};

TEST_F(WarmUpOnDevice, CompilesOnItsOwnDeviceAndTheDispatchHereStillRuns) {
    if (device_->adapter().info.device_type != DeviceType::Cpu) GTEST_SKIP() << "not a CPU device";
    // The result is a callable that tests false when there is nothing to warm up, so it has to be
    // checked before it is called.
    WarmUpJob job = device_->warm_up_job(desc_, {group_}, false);
    ASSERT_TRUE(job);
    // The shapes were taken: the group may go before the job runs.
    device_->destroy(group_);
    const std::atomic<bool> stopped{true};
    // The stop flag is already set, so this second job ends without compiling. It has to be
    // requested before the compile below: afterwards the same request returns an empty job, which
    // could not be called.
    EXPECT_EQ(device_->warm_up_job(desc_, {}, false)(stopped), WarmUp::Cancelled);
    const std::atomic<bool> go{false};
    EXPECT_EQ(job(go), WarmUp::Compiled);
    EXPECT_EQ(job(go), WarmUp::Compiled) << "a job may run again";
    EXPECT_FALSE(device_->warm_up_job(desc_, {}, false)) << "none once the driver's cache holds that code";

    // The same pipeline here, with resources of the same shapes, computes as before.
    const float value[4] = {2.5f, 0, 0, 0};
    device_->write_buffer(params_, 0, std::as_bytes(std::span(value)));
    // The first group is gone, so its resources are created again with the same sizes, formats and
    // usages. The buffers were not destroyed and are bound once more.
    const BindGroup again = device_->create_bind_group(
        {"sampling",
         layout_,
         {{0, BufferBinding{params_}},
          {1,
           device_->create_view(device_->create_texture({"layers", 300, 256, 3, 5, TextureFormat::Rgba8Unorm,
                                                         TextureUsage::TextureBinding}),
                                {"layers", ViewDimension::D2Array})},
          {2, device_->create_sampler({.label = "linear"})},
          {3, device_->create_view(
                  device_->create_texture(
                      {"target", 1280, 720, 1, 1, TextureFormat::Rgba16Float, TextureUsage::StorageBinding}),
                  {"target"})},
          {4, BufferBinding{output_}}}});
    ComputePipelineDesc desc = desc_;
    const ComputePipeline pipeline = device_->create_compute_pipeline(desc);
    CommandEncoder encoder("sampling");
    encoder.begin_compute_pass("sampling");
    encoder.set_pipeline(pipeline);
    encoder.set_bind_group(0, again);
    encoder.dispatch(1);
    encoder.end_pass();
    device_->submit({std::move(encoder).finish()});
    const std::vector<std::byte> bytes = read_buffer(output_, 4);
    float result = 0;
    std::memcpy(&result, bytes.data(), 4);
    // The shader stores texel.r + value.x. No texel of the array was written, so the expected sum
    // is 0 + 2.5.
    EXPECT_FLOAT_EQ(result, 2.5f);
}

TEST(WarmUpJob, NoneWhereTheDriverCompilesAtCreation) {
    RecordingDevice device;
    // A label is enough for the description here, because the recording device returns an empty
    // job.
    EXPECT_FALSE(device.warm_up_job({"any"}, {}, false));
}

}  // namespace
}  // namespace zerel::test
