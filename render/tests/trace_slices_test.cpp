// Cutting a path-traced frame into bands: what goes before and after the "Trace rays" pass, the
// bands' dispatches and timestamps, and how the band sizer follows the measured times.
#include <gtest/gtest.h>

#include "core/scene/builtin_scenes.h"
#include "render/gpu/recording_device.h"
#include "render/renderer/renderer.h"
#include "render/renderer/trace_slices.h"
#include "render/tests/env_table.h"
#include "render/tests/raster_rig.h"

namespace zerel::test {
namespace {

using namespace zerel::render;

const gpu::cmd::Dispatch& dispatch_of(const gpu::CommandBuffer& band) {
    for (const gpu::Command& command : band.commands)
        if (const auto* d = std::get_if<gpu::cmd::Dispatch>(&command)) return *d;
    throw std::runtime_error("no dispatch");
}

const std::optional<gpu::TimestampWrites>& timestamps_of(const gpu::CommandBuffer& band) {
    return std::get<gpu::cmd::BeginComputePass>(band.commands.front()).timestamps;
}

TEST(TraceSlices, APathTracedFrameComesApartAroundItsTrace) {
    auto device = std::make_shared<gpu::RecordingDevice>();
    auto built = Renderer::create(device, GpuErrorSlot(), gpu_test_environment());
    ASSERT_TRUE(built.ok());
    Renderer& r = **built;
    r.settings.path_trace = true;
    resize_viewport(r.device(), r.error_slot(), r.layouts, r.targets, {40, 30});
    const Scene scene = material_playground_scene();
    auto buffers = record_frame(r, {&scene, playground_camera()});
    auto parts = split_traced_frame(buffers);
    ASSERT_TRUE(parts);
    EXPECT_TRUE(buffers.empty());
    // The trace and the two whole-view passes after it are banded; the post stack goes whole.
    const std::vector<std::string> banded = {kTracePassLabel, kTemporalPassLabel, kDenoisePassLabel};
    ASSERT_EQ(parts->passes.size(), banded.size());
    EXPECT_EQ(pass_labels(parts->after), std::vector<std::string>{"Final tone mapping"});
    for (size_t p = 0; p < banded.size(); ++p) {
        const BandedPass& pass = parts->passes[p];
        EXPECT_EQ(pass_labels(pass.before), std::vector<std::string>{}) << banded[p];
        EXPECT_GT(pass.group_rows, 1u) << banded[p];
        for (uint32_t first : {0u, pass.group_rows - 1}) {
            const gpu::CommandBuffer band = pass_band(pass, first, 1);
            EXPECT_EQ(pass_labels({band}), std::vector<std::string>{banded[p]});
            EXPECT_EQ(dispatch_of(band).base_y, first);
            EXPECT_EQ(dispatch_of(band).y, 1u);
        }
    }
}

// The pass's timestamp pair is split between its first and last band.
TEST(TraceSlices, BandsCarryTheirPartOfThePass) {
    gpu::CommandEncoder encoder("frame");
    encoder.begin_compute_pass(kTracePassLabel, gpu::TimestampWrites{gpu::QuerySet{1}, 10, 11});
    encoder.dispatch(5, 8);
    encoder.end_pass();
    std::vector<gpu::CommandBuffer> buffers;
    buffers.push_back(std::move(encoder).finish());
    auto parts = split_traced_frame(buffers);
    ASSERT_TRUE(parts);
    ASSERT_EQ(parts->passes.size(), 1u);
    EXPECT_EQ(parts->passes[0].group_rows, 8u);
    struct Case {
        uint32_t first, rows;
        bool opens, closes;  // keeps the pass's opening / closing timestamp
    };
    const Case cases[] = {{0, 1, true, false}, {1, 6, false, false}, {7, 1, false, true}, {0, 8, true, true}};
    for (const Case& c : cases) {
        const gpu::CommandBuffer band = pass_band(parts->passes[0], c.first, c.rows);
        const gpu::cmd::Dispatch& d = dispatch_of(band);
        EXPECT_EQ(std::tie(d.x, d.y, d.z, d.base_x, d.base_y), std::make_tuple(5u, c.rows, 1u, 0u, c.first))
            << c.first;
        const auto& writes = timestamps_of(band);
        EXPECT_EQ(writes && writes->begin_index == 10u, c.opens) << c.first;
        EXPECT_EQ(writes && writes->end_index == 11u, c.closes) << c.first;
    }
}

TEST(TraceSlices, FramesWithoutATraceStayWhole) {
    gpu::CommandEncoder raster("raster");
    raster.begin_compute_pass("Final tone mapping");
    raster.dispatch(4, 4);
    raster.end_pass();
    std::vector<gpu::CommandBuffer> buffers;
    buffers.push_back(std::move(raster).finish());
    EXPECT_FALSE(split_traced_frame(buffers));
    EXPECT_EQ(buffers.size(), 1u);
}

TEST(TraceSlices, BandsFollowTheMeasuredTime) {
    TraceBandSizer sizer(40.0);
    // Before anything was measured: a sixteenth of the frame.
    EXPECT_EQ(sizer.next_rows(160, 160, 1), 10u);
    // 10 rows of one sample took 100 ms: 10 ms a row, four rows make 40 ms; twice the samples, two.
    sizer.measured(10, 1, 100.0);
    EXPECT_EQ(sizer.next_rows(160, 150, 1), 4u);
    EXPECT_EQ(sizer.next_rows(160, 150, 2), 2u);
    // Bands near the target move the rate halfway, slower or faster: 60 ms for 4 rows (15 a row) makes
    // 12.5, three rows; then 20 ms for 4 rows (5 a row) makes 8.75, four rows.
    sizer.measured(4, 1, 60.0);
    EXPECT_EQ(sizer.next_rows(160, 150, 1), 3u);
    sizer.measured(4, 1, 20.0);
    EXPECT_EQ(sizer.next_rows(160, 150, 1), 4u);
    // A band over twice the target counts at once: 100 ms for 2 rows, 50 a row, one row.
    sizer.measured(2, 1, 100.0);
    EXPECT_EQ(sizer.next_rows(160, 150, 1), 1u);
    // A fast device takes the whole frame in one band; a last sliver joins the band before it.
    TraceBandSizer fast(40.0);
    fast.measured(10, 1, 1.0);
    EXPECT_EQ(fast.next_rows(160, 160, 1), 160u);
    TraceBandSizer slow(40.0);
    slow.measured(1, 1, 4.0);
    EXPECT_EQ(slow.next_rows(160, 12, 1), 12u);
    EXPECT_EQ(slow.next_rows(160, 13, 1), 10u);
    EXPECT_EQ(slow.next_rows(160, 30, 1), 10u);
    // Never less than a row, however slow.
    slow.measured(1, 1, 4000.0);
    EXPECT_EQ(slow.next_rows(160, 30, 1), 1u);
}

}  // namespace
}  // namespace zerel::test
