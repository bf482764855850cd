// Cutting a raster frame's scene pass into slices of instances: which frames are cut, what each
// slice opens, binds and draws, and that the picture of a cut frame is the whole frame's.
#include <gtest/gtest.h>

#include "core/scene/builtin_scenes.h"
#include "render/renderer/raster_slices.h"
#include "render/tests/gpu_test_device.h"
#include "render/tests/raster_rig.h"

namespace zerel::test {
namespace {

using namespace zerel::render;

// A frame's buffers: an upload, the scene pass (sky, then `instances` cubes in one draw, with the
// pass's timestamp pair) and the post stack's pass.
std::vector<gpu::CommandBuffer> frame_of(uint32_t instances) {
    gpu::CommandEncoder upload("upload");
    upload.clear_buffer(gpu::Buffer{7}, 0, 16);
    gpu::CommandEncoder encoder("frame");
    encoder.begin_render_pass({kRasterScenePassLabel,
                               {{gpu::TextureView{1}, gpu::LoadOp::Clear, gpu::StoreOp::Store}},
                               gpu::DepthAttachment{gpu::TextureView{2}, gpu::LoadOp::Clear, gpu::StoreOp::Store},
                               gpu::TimestampWrites{gpu::QuerySet{3}, 4, 5}});
    encoder.set_bind_group(0, gpu::BindGroup{8});
    encoder.set_pipeline(gpu::RenderPipeline{9});
    encoder.draw(3, 1);
    encoder.set_pipeline(gpu::RenderPipeline{10});
    encoder.set_vertex_buffer(1, gpu::Buffer{11});
    encoder.set_index_buffer(gpu::Buffer{12}, gpu::IndexFormat::Uint32);
    encoder.draw_indexed(36, instances, 0, 0, 0);
    encoder.end_pass();
    encoder.begin_render_pass({"Final tone mapping", {{gpu::TextureView{13}}}});
    encoder.end_pass();
    std::vector<gpu::CommandBuffer> buffers;
    buffers.push_back(std::move(upload).finish());
    buffers.push_back(std::move(encoder).finish());
    return buffers;
}

TEST(RasterSlices, AFrameOfFewInstancesStaysWhole) {
    for (uint32_t instances : {0u, 1u, kRasterSliceInstances - 1}) {
        std::vector<gpu::CommandBuffer> buffers = frame_of(instances);
        EXPECT_FALSE(split_raster_frame(buffers)) << instances;
        EXPECT_EQ(buffers.size(), 2u);
    }
}

// 2,500 instances in slices of 1,000: each slice reopens the pass on what the one before stored,
// binds what was bound, and draws the next instances; the pass's timestamps open the first slice
// and close the last.
TEST(RasterSlices, SlicesDrawEveryInstanceOnceInOrder) {
    std::vector<gpu::CommandBuffer> buffers = frame_of(2500);
    const std::optional<RasterFrameParts> parts = split_raster_frame(buffers, 1000);
    ASSERT_TRUE(parts);
    EXPECT_TRUE(buffers.empty());
    ASSERT_EQ(parts->slices.size(), 3u);
    EXPECT_EQ(pass_labels(parts->after), std::vector<std::string>{"Final tone mapping"});
    EXPECT_EQ(parts->slices[0].front().label, "upload");
    uint32_t next = 0;
    for (size_t s = 0; s < parts->slices.size(); ++s) {
        const gpu::CommandBuffer& slice = parts->slices[s].back();
        const auto& open = std::get<gpu::cmd::BeginRenderPass>(slice.commands.front());
        EXPECT_EQ(open.label, kRasterScenePassLabel);
        const gpu::LoadOp load = s == 0 ? gpu::LoadOp::Clear : gpu::LoadOp::Load;
        EXPECT_EQ(open.colors.at(0).load, load) << s;
        EXPECT_EQ(open.depth->load, load) << s;
        EXPECT_EQ(open.timestamps && open.timestamps->begin_index == 4u, s == 0) << s;
        EXPECT_EQ(open.timestamps && open.timestamps->end_index == 5u, s == 2) << s;
        EXPECT_TRUE(std::holds_alternative<gpu::cmd::EndPass>(slice.commands.back())) << s;
        bool pipeline = false, vertices = false, indices = false, group = false;
        for (const gpu::Command& command : slice.commands) {
            if (const auto* set = std::get_if<gpu::cmd::SetRenderPipeline>(&command)) pipeline = set->pipeline.id == 10;
            vertices |= std::holds_alternative<gpu::cmd::SetVertexBuffer>(command);
            indices |= std::holds_alternative<gpu::cmd::SetIndexBuffer>(command);
            group |= std::holds_alternative<gpu::cmd::SetBindGroup>(command);
            if (const auto* draw = std::get_if<gpu::cmd::DrawIndexed>(&command)) {
                EXPECT_EQ(draw->first_instance, next);
                EXPECT_EQ(draw->indices, 36u);
                next += draw->instances;
            }
        }
        EXPECT_TRUE(pipeline && vertices && indices && group) << "slice " << s << " binds what was bound";
    }
    EXPECT_EQ(next, 2500u);
}

class RasterSlicesGpuTest : public GpuTest {};

// Every instance of the material playground in a slice of its own: the same picture and depth.
TEST_F(RasterSlicesGpuTest, ACutFrameIsTheWholeFrame) {
    const Scene scene = material_playground_scene();
    const RasterRender whole = render_raster_scene(*device_, scene, playground_camera(), 160, 90);
    const RasterRender cut = render_raster_scene(*device_, scene, playground_camera(), 160, 90, 0, 1);
    ASSERT_EQ(cut.image.pixels.size(), whole.image.pixels.size());
    EXPECT_EQ(differing_share(cut.image, whole.image, 0), 0.0);
    EXPECT_EQ(cut.depth, whole.depth);
}

}  // namespace
}  // namespace zerel::test
