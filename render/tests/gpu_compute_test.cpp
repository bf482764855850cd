// The GPU layer on lavapipe: compute, staged writes, zero-filled resources, texture copies.
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "render/tests/gpu_test_device.h"

namespace zerel::test {
namespace {

using namespace zerel::gpu;

template <typename T>
std::vector<T> as(const std::vector<std::byte>& bytes) {
    std::vector<T> values(bytes.size() / sizeof(T));
    std::memcpy(values.data(), bytes.data(), values.size() * sizeof(T));
    return values;
}

// Each invocation writes index * SCALE + input[index] + the (zero-initialised) shared word.
constexpr const char* kFillShader = R"(#version 460
#extension GL_EXT_null_initializer : require
layout(local_size_x = 64) in;
layout(constant_id = ZEREL_CONSTANT_ID_UV_MODES) const uint SCALE = 1;
layout(set = 0, binding = 0) readonly buffer Input { uint input_words[]; };
layout(set = 0, binding = 1) buffer Output { uint output_words[]; };
shared uint untouched = {};
void fill_main() {
    uint i = gl_GlobalInvocationID.x;
    output_words[i] = i * SCALE + input_words[i] + untouched;
}
void other_main() { output_words[0] = 12345u; }
)";

class GpuComputeTest : public GpuTest {
protected:
    // The fill shader's pipeline, reading an input and writing an output of `count` words.
    struct Fill {
        BindGroupLayout layout;
        PipelineLayout pipeline_layout;
        ShaderModule module;
        ComputePipeline pipeline;
        Buffer input, output;
        BindGroup group;
    };
    Fill make_fill(uint32_t count, std::vector<OverrideConstant> constants = {}) {
        Fill f;
        f.layout = device_->create_bind_group_layout(
            {"fill layout",
             {{.binding = 0, .stages = Stage::Compute, .type = BindingType::ReadOnlyStorageBuffer},
              {.binding = 1, .stages = Stage::Compute, .type = BindingType::StorageBuffer}}});
        f.pipeline_layout = device_->create_pipeline_layout({"fill", {f.layout}});
        f.module = device_->create_shader_module({"fill module", kFillShader});
        f.pipeline = device_->create_compute_pipeline(
            {"fill", f.pipeline_layout, f.module, "fill_main", std::move(constants)});
        f.input = device_->create_buffer({"input", count * 4, BufferUsage::Storage | BufferUsage::CopyDst});
        f.output = device_->create_buffer({"output", count * 4, BufferUsage::Storage | BufferUsage::CopySrc});
        f.group = device_->create_bind_group(
            {"fill group", f.layout, {{0, BufferBinding{f.input}}, {1, BufferBinding{f.output}}}});
        return f;
    }
    // A device whose first uses wait `hold_ms` on the queue stands in for the test's own while this
    // lives; the test's resources are made after it and go before it.
    class HeldDevice {
    public:
        HeldDevice(GpuComputeTest& test, const char* hold_ms) : test_(test) {
            EXPECT_EQ(::setenv("ZEREL_FIRST_USE_HOLD_MS", hold_ms, 1), 0);
            auto held = test_.instance_->create_device(*software_adapter(*test_.instance_), {"held"});
            ::unsetenv("ZEREL_FIRST_USE_HOLD_MS");
            if (!held.ok()) {
                ADD_FAILURE() << held.error().one_line();
                return;
            }
            saved_ = std::move(held.value());
            std::swap(test_.device_, saved_);
        }
        ~HeldDevice() {
            if (saved_) std::swap(test_.device_, saved_);
        }
        HeldDevice(const HeldDevice&) = delete;
        HeldDevice& operator=(const HeldDevice&) = delete;

    private:
        GpuComputeTest& test_;
        decltype(GpuComputeTest::device_) saved_;
    };
    SubmissionIndex dispatch(const Fill& f, uint32_t groups) {
        CommandEncoder encoder("fill");
        encoder.begin_compute_pass("fill pass");
        encoder.set_pipeline(f.pipeline);
        encoder.set_bind_group(0, f.group);
        encoder.dispatch(groups);
        encoder.end_pass();
        return device_->submit({std::move(encoder).finish()});
    }
};

TEST_F(GpuComputeTest, ComputeShaderWritesBufferThatReadsBack) {
    constexpr uint32_t kCount = 128;
    const Fill fill = make_fill(kCount, {{"UV_MODES", 3.0}});
    ASSERT_TRUE(fill.pipeline);
    std::vector<uint32_t> words(kCount);
    for (uint32_t i = 0; i < kCount; ++i) words[i] = 1000 + i;
    device_->write_buffer(fill.input, 0, std::as_bytes(std::span(words)));
    EXPECT_EQ(dispatch(fill, kCount / 64), 1u);

    const auto result = as<uint32_t>(read_buffer(fill.output, kCount * 4));
    ASSERT_EQ(result.size(), kCount);
    for (uint32_t i = 0; i < kCount; ++i) ASSERT_EQ(result[i], i * 3 + 1000 + i) << "word " << i;

    // The second entry point of the same text compiles on its own.
    ComputePipeline other =
        device_->create_compute_pipeline({"other", fill.pipeline_layout, fill.module, "other_main"});
    EXPECT_TRUE(other);
}

// A window holds its paints back while a submission binds a pipeline for the first time: a CPU
// device compiles the shader then, on its queue. Later submissions of the pipeline never count.
// The queue is held a little, as a slow driver's compile would, so the first use is surely still
// running when it is asked: an unheld compile of a shader this small can end before the question.
TEST_F(GpuComputeTest, FirstUseOfAPipelineCountsUntilItsSubmissionEnds) {
    const HeldDevice held(*this, "300");
    const Fill fill = make_fill(64);
    ASSERT_TRUE(fill.pipeline);
    EXPECT_FALSE(device_->first_use_on_gpu());
    const SubmissionIndex first = dispatch(fill, 1);
    EXPECT_TRUE(device_->first_use_on_gpu());
    (void)device_->poll(PollMode::Wait, first);
    EXPECT_FALSE(device_->first_use_on_gpu());
    const SubmissionIndex again = dispatch(fill, 1);
    EXPECT_FALSE(device_->first_use_on_gpu());
    (void)device_->poll(PollMode::Wait, again);
}

// ZEREL_FIRST_USE_HOLD_MS holds a first use on the queue as a slow driver's compile would, and
// everything queued behind it; a later use of the same pipeline runs at once.
TEST_F(GpuComputeTest, FirstUseHoldKeepsTheQueueWaiting) {
    const HeldDevice held(*this, "1500");
    const Fill fill = make_fill(64);
    const auto began = std::chrono::steady_clock::now();
    const SubmissionIndex first = dispatch(fill, 1);
    const SubmissionIndex behind = device_->submit({});
    const auto polled = device_->poll(PollMode::Wait, behind, 100);
    ASSERT_TRUE(std::holds_alternative<PollError>(polled));
    EXPECT_EQ(std::get<PollError>(polled).kind, PollErrorKind::Timeout) << "the work behind waits";
    EXPECT_TRUE(device_->first_use_on_gpu());
    (void)device_->poll(PollMode::Wait, behind);
    EXPECT_GE(std::chrono::steady_clock::now() - began, std::chrono::milliseconds(1500));
    EXPECT_GT(behind, first);
    const SubmissionIndex again = dispatch(fill, 1);
    EXPECT_FALSE(device_->first_use_on_gpu());
    (void)device_->poll(PollMode::Wait, again);
}

// Workgroup memory that a shader never wrote reads as zero, also where an earlier dispatch left
// other values in it; the flag is on for every pipeline the renderer builds.
TEST_F(GpuComputeTest, UnwrittenWorkgroupMemoryReadsAsZero) {
    constexpr const char* kScratch = R"(#version 460
layout(local_size_x = 64) in;
layout(set = 0, binding = 1) buffer Output { uint output_words[]; };
shared uint scratch[64];
void dirty_main() {
    scratch[gl_LocalInvocationIndex] = 0xDEADBEEFu;
    barrier();
    output_words[gl_GlobalInvocationID.x] = scratch[63u - gl_LocalInvocationIndex];
}
void read_main() { output_words[gl_GlobalInvocationID.x] = scratch[gl_LocalInvocationIndex]; }
)";
    Fill f = make_fill(64);
    const ShaderModule module = device_->create_shader_module({"scratch module", kScratch});
    const ComputePipeline dirty =
        device_->create_compute_pipeline({"dirty", f.pipeline_layout, module, "dirty_main"});
    const ComputePipeline read =
        device_->create_compute_pipeline({"read", f.pipeline_layout, module, "read_main"});
    ASSERT_TRUE(dirty && read);
    for (int round = 0; round < 3; ++round) {
        f.pipeline = dirty;
        dispatch(f, 1);
        EXPECT_EQ(as<uint32_t>(read_buffer(f.output, 256)), std::vector<uint32_t>(64, 0xDEADBEEFu));
        f.pipeline = read;
        dispatch(f, 1);
        EXPECT_EQ(as<uint32_t>(read_buffer(f.output, 256)), std::vector<uint32_t>(64, 0u)) << round;
    }
    EXPECT_TRUE(device_errors_.empty());
}

TEST_F(GpuComputeTest, NewResourcesReadAsZero) {
    Buffer buffer = device_->create_buffer({"fresh", 256, BufferUsage::Storage | BufferUsage::CopySrc});
    for (std::byte b : read_buffer(buffer, 256)) ASSERT_EQ(b, std::byte{0});

    Texture texture = device_->create_texture({"fresh texture", 4, 2, 3, 1, TextureFormat::Rgb9e5Ufloat,
                                               TextureUsage::CopySrc | TextureUsage::TextureBinding});
    Buffer readback =
        device_->create_buffer({"texels", 256 * 2, BufferUsage::CopyDst | BufferUsage::CopySrc});
    device_->write_buffer(readback, 0, std::vector<std::byte>(512, std::byte{0xAB}));
    CommandEncoder encoder("read texture");
    encoder.copy_texture_to_buffer({texture, 0, 0, 0, 2}, {readback, 0, 256, 2}, {4, 2, 1});
    device_->submit({std::move(encoder).finish()});
    const auto bytes = read_buffer(readback, 512);
    for (size_t row = 0; row < 2; ++row)
        for (size_t i = 0; i < 16; ++i) ASSERT_EQ(bytes[row * 256 + i], std::byte{0}) << row << " " << i;
}

TEST_F(GpuComputeTest, StagedTextureWriteRoundTripsThroughLayers) {
    Texture texture = device_->create_texture(
        {"layers", 2, 2, 2, 2, TextureFormat::Rgba8Unorm, TextureUsage::CopySrc | TextureUsage::CopyDst});
    std::vector<uint8_t> texels(16);
    for (size_t i = 0; i < texels.size(); ++i) texels[i] = static_cast<uint8_t>(i * 7 + 1);
    device_->write_texture({texture, 0, 0, 0, 1}, std::as_bytes(std::span(texels)), 8, {2, 2, 1});
    Buffer readback = device_->create_buffer({"layer 1", 512, BufferUsage::CopyDst | BufferUsage::CopySrc});
    CommandEncoder encoder("read layer");
    encoder.copy_texture_to_buffer({texture, 0, 0, 0, 1}, {readback, 0, 256, 2}, {2, 2, 1});
    device_->submit({std::move(encoder).finish()});
    const auto bytes = read_buffer(readback, 512);
    for (size_t row = 0; row < 2; ++row)
        for (size_t i = 0; i < 8; ++i)
            ASSERT_EQ(static_cast<uint8_t>(bytes[row * 256 + i]), texels[row * 8 + i]) << row << " " << i;
}

TEST_F(GpuComputeTest, BadShaderGoesToTheErrorCallbackAndYieldsNoPipeline) {
    BindGroupLayout layout = device_->create_bind_group_layout({"empty", {}});
    PipelineLayout pipeline_layout = device_->create_pipeline_layout({"empty", {layout}});
    ShaderModule module =
        device_->create_shader_module({"broken", "#version 460\nvoid main() { nope(); }\n"});
    EXPECT_FALSE(device_->create_compute_pipeline({"broken", pipeline_layout, module, "main"}));
    ShaderModule good = device_->create_shader_module({"good", kFillShader});
    EXPECT_FALSE(device_->create_compute_pipeline(
        {"unknown constant", pipeline_layout, good, "fill_main", {{"NOPE", 1}}}));
    ASSERT_EQ(device_errors_.size(), 2u);
    EXPECT_NE(device_errors_[0].find("broken"), std::string::npos) << device_errors_[0];
    EXPECT_EQ(device_errors_[1], "Pipeline unknown constant: Unknown override constant NOPE");
    device_errors_.clear();
}

TEST_F(GpuComputeTest, SubmittedWorkDoneAndWrongSubmissionIndex) {
    bool done = false;
    device_->submit({});
    device_->on_submitted_work_done([&] { done = true; });
    wait();
    EXPECT_TRUE(done);
    auto status = device_->poll(PollMode::Wait, SubmissionIndex{99});
    ASSERT_TRUE(std::holds_alternative<PollError>(status));
    EXPECT_EQ(std::get<PollError>(status).kind, PollErrorKind::WrongSubmission);
    EXPECT_EQ(std::get<PollError>(status).message,
              "Waited for submission index 99, but the last successful submission is 1");
}

}  // namespace
}  // namespace zerel::test
