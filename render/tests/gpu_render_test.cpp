// The GPU layer on lavapipe: a depth-tested draw into an HDR target, and timestamp queries.
#include <cstring>

#include "core/math/binary16.h"
#include "render/tests/gpu_test_device.h"

namespace zerel::test {
namespace {

using namespace zerel::gpu;

// One text serves both stages. The guards keep the halves apart, since `v_color` is an output in
// one and an input in the other, and location 0 is declared in both.
constexpr const char* kColorShader = R"(#version 460
#ifdef ZEREL_VERTEX
layout(location = 0) in vec3 position;
layout(location = 1) in vec4 color;
layout(location = 0) out vec4 v_color;
void vs_main() { gl_Position = vec4(position, 1.0); v_color = color; }
#endif
#ifdef ZEREL_FRAGMENT
layout(location = 0) in vec4 v_color;
layout(location = 0) out vec4 out_color;
void fs_main() { out_color = v_color; }
#endif
)";

// Seven packed floats, 28 bytes, with `color` at offset 12. The vertex buffer layout in the test
// repeats these offsets by hand, so change both together.
struct Vertex {
    float position[3];
    float color[4];
};

class GpuRenderTest : public GpuTest {};

TEST_F(GpuRenderTest, TriangleRendersIntoHdrTargetWithReversedDepth) {
    constexpr uint32_t kSize = 8;
    Texture color = device_->create_texture({"HDR target", kSize, kSize, 1, 1, TextureFormat::Rgba16Float,
                                             TextureUsage::RenderAttachment | TextureUsage::CopySrc});
    Texture depth = device_->create_texture({"depth", kSize, kSize, 1, 1, TextureFormat::Depth32Float,
                                             TextureUsage::RenderAttachment | TextureUsage::CopySrc});
    TextureView color_view = device_->create_view(color, {"HDR target view"});
    TextureView depth_view = device_->create_view(depth, {"depth view"});
    PipelineLayout layout = device_->create_pipeline_layout({"no groups", {}});
    ShaderModule module = device_->create_shader_module({"colour", kColorShader});
    RenderPipelineDesc desc;
    desc.label = "colour triangles";
    desc.layout = layout;
    desc.vertex_module = desc.fragment_module = module;
    desc.vertex_entry = "vs_main";
    desc.fragment_entry = "fs_main";
    // The last number of each attribute is its shader location: position at byte 0 feeds location
    // 0, colour at byte 12 feeds location 1.
    desc.vertex_buffers = {
        {sizeof(Vertex), false, {{VertexFormat::Float32x3, 0, 0}, {VertexFormat::Float32x4, 12, 1}}}};
    desc.targets = {{TextureFormat::Rgba16Float}};
    // Larger depth is nearer. Over the green triangle red's 0.25 fails against the stored 0.75;
    // elsewhere it passes against the cleared 0.0.
    desc.depth_stencil = DepthStencilState{TextureFormat::Depth32Float, true, CompareFunction::GreaterEqual};
    RenderPipeline pipeline = device_->create_render_pipeline(desc);
    ASSERT_TRUE(pipeline);

    // First a near green triangle over the upper half (clip-space y up), then a far red one over
    // everything: reversed depth keeps green on top.
    const Vertex vertices[] = {
        {{-3, 0, 0.75f}, {0, 1, 0, 1}},  {{3, 0, 0.75f}, {0, 1, 0, 1}},  {{0, 3, 0.75f}, {0, 1, 0, 1}},
        {{-1, -1, 0.25f}, {2, 0, 0, 1}}, {{3, -1, 0.25f}, {2, 0, 0, 1}}, {{-1, 3, 0.25f}, {2, 0, 0, 1}},
    };
    // The green triangle's lower edge lies on y = 0 and its sides run outside the clip square, so
    // it fills the whole upper half. The red one covers the full square.
    Buffer vertex_buffer =
        device_->create_buffer({"vertices", sizeof(vertices), BufferUsage::Vertex | BufferUsage::CopyDst});
    device_->write_buffer(vertex_buffer, 0, std::as_bytes(std::span(vertices)));
    Buffer pixels =
        device_->create_buffer({"pixels", kSize * kSize * 8, BufferUsage::CopyDst | BufferUsage::CopySrc});
    Buffer depths =
        device_->create_buffer({"depths", kSize * kSize * 4, BufferUsage::CopyDst | BufferUsage::CopySrc});

    CommandEncoder encoder("draw");
    // Neither triangle has any blue, so the blue clear colour exposes a pixel that was never
    // drawn: its third channel would read 1 instead of 0.
    encoder.begin_render_pass({"Raster scene",
                               {{color_view, LoadOp::Clear, StoreOp::Store, {0, 0, 1, 1}}},
                               DepthAttachment{depth_view, LoadOp::Clear, StoreOp::Store, 0.0f}});
    encoder.set_pipeline(pipeline);
    encoder.set_vertex_buffer(0, vertex_buffer);
    // Both triangles go in one draw, green first. Without the depth test the later red one would
    // overwrite the upper half.
    encoder.draw(6);
    encoder.end_pass();
    // The copies are recorded after the pass has ended. Rows are packed tightly, 8 * 8 = 64 bytes
    // for colour and 8 * 4 = 32 for depth, which the index arithmetic below relies on.
    encoder.copy_texture_to_buffer({color}, {pixels, 0, kSize * 8}, {kSize, kSize, 1});
    encoder.copy_texture_to_buffer({depth}, {depths, 0, kSize * 4}, {kSize, kSize, 1});
    device_->submit({std::move(encoder).finish()});

    const auto color_bytes = read_buffer(pixels, kSize * kSize * 8);
    const auto depth_bytes = read_buffer(depths, kSize * kSize * 4);
    // `read_buffer` returns an empty vector when mapping fails, so the sizes must be asserted
    // before the memcpy calls read from the data.
    ASSERT_EQ(color_bytes.size(), kSize * kSize * 8);
    ASSERT_EQ(depth_bytes.size(), kSize * kSize * 4);
    for (uint32_t y = 0; y < kSize; ++y)
        for (uint32_t x = 0; x < kSize; ++x) {
            uint16_t half[4];
            // Pixel (3, 5) starts at byte (5 * 8 + 3) * 8 = 344 in the colour data and at 43 * 4 =
            // 172 in the depth data.
            std::memcpy(half, color_bytes.data() + (y * kSize + x) * 8, 8);
            float d;
            std::memcpy(&d, depth_bytes.data() + (y * kSize + x) * 4, 4);
            // Row 0 is the top of the image. The centres of rows 3 and 4 lie at clip y 0.125 and
            // -0.125, so no pixel centre falls on the green edge at y = 0.
            const bool top = y < kSize / 2;
            // Exact comparison works because 0, 1 and 2 are representable in binary16, as 0.25 and
            // 0.75 are in the 32-bit depth.
            const float r = binary16_to_f32(half[0]), g = binary16_to_f32(half[1]);
            ASSERT_EQ(r, top ? 0.0f : 2.0f) << x << "," << y;  // 2.0: HDR values survive
            ASSERT_EQ(g, top ? 1.0f : 0.0f) << x << "," << y;
            ASSERT_EQ(binary16_to_f32(half[2]), 0.0f) << x << "," << y;
            ASSERT_EQ(binary16_to_f32(half[3]), 1.0f) << x << "," << y;
            ASSERT_EQ(d, top ? 0.75f : 0.25f) << x << "," << y;
        }
}

TEST_F(GpuRenderTest, TimestampsAreWrittenAndOrdered) {
    // The feature is required because queries 4 and 5 are written between the start and end of a
    // render pass.
    if (!(device_->features() & Feature::TimestampQueryInsidePasses)) GTEST_SKIP() << "no timestamp queries";
    EXPECT_GT(device_->timestamp_period(), 0.0f);
    // Six queries of 8 bytes each give the 48 bytes of the resolve buffer.
    QuerySet queries = device_->create_query_set({"Viewport timestamps", 6});
    Buffer resolve =
        device_->create_buffer({"Timestamp resolve", 48, BufferUsage::QueryResolve | BufferUsage::CopySrc});
    Texture target = device_->create_texture(
        {"target", 4, 4, 1, 1, TextureFormat::Rgba16Float, TextureUsage::RenderAttachment});
    TextureView view = device_->create_view(target, {"target view"});

    CommandEncoder encoder("ZEREL viewport");
    encoder.write_timestamp(queries, 0);
    // Query numbers don't follow time. The pass writes 2 at its start and 3 at its end, around 4
    // and 5, while 0 and 1 enclose the whole pass. The expected order is 0, 2, 4, 5, 3, 1.
    encoder.begin_render_pass({"Raster scene", {{view}}, std::nullopt, TimestampWrites{queries, 2, 3}});
    encoder.write_timestamp(queries, 4);
    encoder.write_timestamp(queries, 5);
    encoder.end_pass();
    encoder.write_timestamp(queries, 1);
    // Resolving comes last, after all six queries have been written and the pass has ended.
    encoder.resolve_query_set(queries, 0, 6, resolve, 0);
    device_->submit({std::move(encoder).finish()});

    const auto bytes = read_buffer(resolve, 48);
    ASSERT_EQ(bytes.size(), 48u);
    uint64_t ticks[6];
    std::memcpy(ticks, bytes.data(), 48);
    // Six zeros would satisfy the ordering checks below, so each query must first prove that it
    // was written.
    for (uint64_t t : ticks) EXPECT_NE(t, 0u);
    // Equal ticks are accepted, since nothing is drawn between the timestamps. Raw ticks are
    // enough to compare order, so the period isn't applied.
    EXPECT_LE(ticks[0], ticks[2]);
    EXPECT_LE(ticks[2], ticks[4]);
    EXPECT_LE(ticks[4], ticks[5]);
    EXPECT_LE(ticks[5], ticks[3]);
    EXPECT_LE(ticks[3], ticks[1]);
}

TEST_F(GpuRenderTest, InjectedDeviceLossIsReportedOnceAndFailsLaterPolls) {
    std::vector<std::string> lost;
    device_->set_device_lost_callback([&](DeviceLostReason reason, const std::string& message) {
        lost.push_back(fmt::format("{}: {}", device_lost_reason_name(reason), message));
    });
    Buffer buffer = device_->create_buffer({"mapped", 16, BufferUsage::MapRead | BufferUsage::CopyDst});
    // Stays empty unless the callback runs with an error, which tells a failed mapping from one
    // that was never answered.
    std::optional<std::string> map_error;
    device_->map_read(buffer, 0, 16, [&](Result<std::span<const std::byte>> r) {
        if (!r) map_error = r.error().message();
    });
    // No poll happens between the mapping request and the check of `map_error`, so the loss itself
    // has to complete the pending request.
    device_->inject_device_loss("fault drill");
    device_->inject_device_loss("second fault");
    EXPECT_EQ(lost, std::vector<std::string>{"Unknown: fault drill"});
    EXPECT_EQ(map_error, "The GPU device was lost");
    // Wait must return the device error as well, rather than block on work that can no longer
    // finish.
    for (PollMode mode : {PollMode::Poll, PollMode::Wait}) {
        auto status = device_->poll(mode);
        ASSERT_TRUE(std::holds_alternative<PollError>(status));
        EXPECT_EQ(std::get<PollError>(status).kind, PollErrorKind::Device);
        EXPECT_EQ(std::get<PollError>(status).message, "GPU device lost: fault drill");
    }
    // An error reported here would land in `device_errors_` and fail the test in TearDown.
    device_->submit({});  // dropped, not an error
    // The callback refers to the local `lost`, so it is detached before that vector goes out of
    // scope.
    device_->set_device_lost_callback({});
    // The device must also be gone before TearDown, which would otherwise wait on it and turn the
    // poll error into a failure.
    device_.reset();  // no "destroyed" report after a loss
    EXPECT_EQ(lost.size(), 1u);
}

}  // namespace
}  // namespace zerel::test
