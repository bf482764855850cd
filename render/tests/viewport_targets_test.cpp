// Viewport targets, the render size rule and the bind-group layout tables.
#include <algorithm>
#include <cmath>

#include <gtest/gtest.h>

#include "render/gpu/recording_device.h"
#include "render/lib/bind_group_layouts.h"
#include "render/lib/viewport_targets.h"
#include "render/tests/gpu_test_device.h"

namespace zerel::test {
namespace {

using namespace zerel::render;

// The ull suffix makes this 64 bits wide, so 2 * kGibibyte in the cases below is 2147483648. In a
// signed 32-bit int that product would overflow.
constexpr uint64_t kGibibyte = 1ull << 30;

// One number sets both the largest buffer and the largest storage binding, so a case can't be
// decided by one of them alone. Every other limit keeps its default.
gpu::Limits limits_of(uint64_t storage, uint32_t max_2d) {
    gpu::Limits l;
    l.max_storage_buffer_binding_size = l.max_buffer_size = storage;
    l.max_texture_dimension_2d = max_2d;
    return l;
}

// The caps shrink both sides by one factor, and fractions are dropped. 3840x2160 is scaled by 2048
// / 3840, and 2160 becomes 1152. 4000x100 under a 1024 texture limit is scaled by 0.256, and 100
// becomes 25.6, so 25. For the 64 MiB case, 67108864 / 32 leaves 2097152 pixels, whose square root
// is 1448.15, so 1448. An empty viewport still gets one pixel.
TEST(RenderSize, CappedRule) {
    struct Case {
        uint32_t w, h;
        float scale;
        gpu::Limits limits;
        RenderSize expected;
    } cases[] = {
        {3840, 2160, 1.0f, limits_of(2 * kGibibyte, 16384), {2048, 1152}},  // the 2048 side binds first
        {0, 0, 1.0f, limits_of(2 * kGibibyte, 16384), {1, 1}},
        {800, 600, 0.1f, limits_of(2 * kGibibyte, 16384), {200, 150}},  // scale used as 0.25
        {800, 600, 1.0f, limits_of(2 * kGibibyte, 16384), {800, 600}},
        {800, 600, 0.5f, limits_of(2 * kGibibyte, 16384), {400, 300}},
        {1000, 1000, 1.0f, limits_of(128ull << 20, 16384), {1000, 1000}},
        {4000, 100, 1.0f, limits_of(2 * kGibibyte, 1024), {1024, 25}},    // the texture limit binds
        {2000, 2000, 1.0f, limits_of(64ull << 20, 16384), {1448, 1448}},  // 32 bytes a pixel within 64 MiB
        {800,
         600,
         std::nanf(""),
         limits_of(2 * kGibibyte, 16384),
         {800, 600}},  // NaN counts as the default 1
    };
    for (const auto& c : cases) {
        const RenderSize got = capped_render_size(c.w, c.h, c.scale, c.limits);
        // The cases share this one check, so the message repeats the input and the result to tell
        // which case failed.
        EXPECT_EQ(got, c.expected) << c.w << "x" << c.h << " scale " << c.scale << " got " << got.width << "x"
                                   << got.height;
    }
}

TEST(ViewportTargets, CreatesEveryResourceInOrderWithCrossedGroups) {
    gpu::RecordingDevice device;
    const BindGroupLayouts layouts = create_bind_group_layouts(device, false);
    // The layouts write to the same log. Taking its length after they are made lets the comparison
    // start at the first line of the targets.
    const size_t before = device.log().size();
    ViewportTargets targets(device, layouts, {2048, 1152});
    const auto log = device.log();
    const std::vector<std::string> created(log.begin() + static_cast<long>(before), log.end());
    // The comparison is exact, order included. 2048 x 1152 is 2359296 pixels: 16 bytes each gives
    // 37748736 for accumulation and history, 32 bytes each gives 75497472 for the guides, the
    // largest buffers here. The number after "of" is the texture's handle. It steps by two because
    // the view takes a handle as well, so an object created earlier on the device shifts these
    // numbers.
    EXPECT_EQ(created, (std::vector<std::string>{
                           "create_texture Viewport color 2048x1152",
                           "create_view Viewport color of 20",
                           "create_texture Linear HDR scene and effects 2048x1152",
                           "create_view Linear HDR scene and effects of 22",
                           "create_texture Viewport depth 2048x1152",
                           "create_view Viewport depth of 24",
                           "create_texture Viewmodel depth 2048x1152",
                           "create_view Viewmodel depth of 26",
                           "create_buffer HDR accumulation 37748736",
                           "create_buffer Denoise normals, depth and albedo 75497472",
                           "create_buffer Denoise normals, depth and albedo 75497472",
                           "create_buffer Temporal radiance and sample weight 37748736",
                           "create_buffer Temporal radiance and sample weight 37748736",
                           "create_buffer Trace cut 16",
                           "create_bind_group Path trace output and temporal history",
                           "create_bind_group Path trace output and temporal history",
                       }));
    // The log lines carry no formats, so these two are read back from the recorded textures.
    EXPECT_EQ(device.texture(targets.hdr).format, gpu::TextureFormat::Rgba16Float);
    EXPECT_EQ(device.texture(targets.depth).format, gpu::TextureFormat::Depth32Float);
    // Looks a buffer up by binding number, not by position in the group. A binding that is absent
    // gives an empty handle, so the comparison with the real buffer fails; one that holds
    // something other than a buffer makes std::get throw.
    auto buffer_at = [&](int group, uint32_t binding) {
        for (const auto& e : device.bind_group(targets.bind_groups[group]).entries)
            if (e.binding == binding) return std::get<gpu::BufferBinding>(e.resource).buffer;
        return gpu::Buffer{};
    };
    // The two groups mirror each other: group g has guides[g] at 2 and history[g] at 5, and the
    // other group's pair at 3 and 4, the bindings the layout marks read-only. Using the groups in
    // turn therefore lets one pass read what the one before it wrote. Accumulation and the trace
    // cut are the same buffers in both.
    for (int g = 0; g < 2; ++g) {
        EXPECT_EQ(buffer_at(g, 1), targets.accumulation);
        EXPECT_EQ(buffer_at(g, 2), targets.guides[g]);
        EXPECT_EQ(buffer_at(g, 3), targets.guides[1 - g]);
        EXPECT_EQ(buffer_at(g, 4), targets.history[1 - g]);
        EXPECT_EQ(buffer_at(g, 5), targets.history[g]);
        EXPECT_EQ(buffer_at(g, kTargetTraceCut), targets.trace_cut);
    }
}

TEST(ViewportTargets, ResizeGoesThroughOnePixelAndOnlyWhenTheSizeChanges) {
    gpu::RecordingDevice device;
    GpuErrorSlot slot;
    const BindGroupLayouts layouts = create_bind_group_layouts(device, false);
    std::unique_ptr<ViewportTargets> targets;
    // The log is never cleared, so the list covers all four resize calls below, in order. Only the
    // color texture stands for each set of targets, and the waits are kept to show where they fall
    // between sets.
    auto texture_sizes = [&] {
        std::vector<std::string> sizes;
        for (const auto& line : device.log())
            if (line.starts_with("create_texture Viewport color") || line == "poll wait")
                sizes.push_back(line);
        return sizes;
    };
    EXPECT_TRUE(resize_viewport(device, slot, layouts, targets, {2048, 1024}));
    // The same size again returns false and adds nothing to the list. The other calls each create
    // a 1x1 set before the full one, even the first, which starts from a null pointer.
    EXPECT_FALSE(resize_viewport(device, slot, layouts, targets, {2048, 1024}));
    EXPECT_TRUE(resize_viewport(device, slot, layouts, targets, {640, 480}));
    EXPECT_TRUE(resize_viewport(device, slot, layouts, targets, {800, 600}));
    EXPECT_EQ(texture_sizes(),
              (std::vector<std::string>{
                  "create_texture Viewport color 1x1", "create_texture Viewport color 2048x1024",
                  "create_texture Viewport color 1x1", "poll wait",  // the old set was large
                  "create_texture Viewport color 640x480", "create_texture Viewport color 1x1",
                  "create_texture Viewport color 800x600"}));
    // With the last targets released, only the layouts may still be alive. A higher count means
    // that one of the sets replaced above left an object behind.
    targets.reset();
    EXPECT_EQ(device.live_objects(), kLayoutCount + pipeline_layout_tables().size());
}

TEST(BindGroupLayouts, TablesFollowTheHardwareState) {
    auto bindings = [](const gpu::BindGroupLayoutDesc& d) {
        std::vector<uint32_t> b;
        for (const auto& e : d.entries) b.push_back(e.binding);
        return b;
    };
    EXPECT_EQ(bindings(bind_group_layout_desc(LayoutId::Scene, false)),
              (std::vector<uint32_t>{0, 1, 2, 3, 7, 8, 9, 10, 11, 12, 13}));
    // Hardware adds bindings 4 and 5 and moves no other number; 6 stays unused in both tables.
    EXPECT_EQ(bindings(bind_group_layout_desc(LayoutId::Scene, true)),
              (std::vector<uint32_t>{0, 1, 2, 3, 4, 5, 7, 8, 9, 10, 11, 12, 13}));
    const auto draw = bind_group_layout_desc(LayoutId::ParticleDraw, false);
    // entries is indexed by position, which need not equal the binding number: in the Scene table
    // without hardware, position 4 holds binding 7.
    EXPECT_EQ(draw.entries[3].stages, gpu::Stage::Vertex);
    EXPECT_EQ(draw.entries[4].stages, gpu::Stage::Fragment);
    const auto compute = bind_group_layout_desc(LayoutId::ParticleCompute, false);
    EXPECT_TRUE(compute.entries[6].has_dynamic_offset);
    EXPECT_EQ(compute.entries[6].min_binding_size, 16u);
    EXPECT_EQ(bindings(bind_group_layout_desc(LayoutId::VolumeSunShadows, false)),
              (std::vector<uint32_t>{6, 7, 8}));
}

// The texel-buffer reads change the type of the read-only bindings, never a slot; the scene and the
// trace target gain their texel views after their own bindings.
TEST(BindGroupLayouts, TexelSceneReadsKeepTheSceneSlots) {
    struct Case {
        LayoutId id;
        std::vector<uint32_t> read_only, added;
    };
    const Case cases[] = {
        {LayoutId::Scene, {2, 3}, {kSceneObjectTexels, kSceneCameraTexels, kSceneAtmosphereTexels}},
        {LayoutId::PathTraceTarget, {3, 4}, {6, 7, 8}}};
    for (const Case& c : cases) {
        for (const bool hardware : {false, true}) {
            const auto storage = bind_group_layout_desc(c.id, hardware);
            const auto texels = bind_group_layout_desc(c.id, hardware, true);
            SCOPED_TRACE(storage.label);
            // This has to be an ASSERT, because the loops below index texels.entries by the
            // storage count plus the added ones and would run past the end of a shorter table.
            ASSERT_EQ(texels.entries.size(), storage.entries.size() + c.added.size());
            for (size_t i = 0; i < storage.entries.size(); ++i) {
                // Starts from a copy of the storage entry and changes only its type, so the
                // comparison also catches a change to the binding number, the stages or any other
                // compared field.
                gpu::BindGroupLayoutEntry expected = storage.entries[i];
                if (std::ranges::count(c.read_only, expected.binding))
                    expected.type = gpu::BindingType::TexelBuffer;
                EXPECT_EQ(texels.entries[i], expected) << "binding " << expected.binding;
            }
            for (size_t i = 0; i < c.added.size(); ++i) {
                const auto& added = texels.entries[storage.entries.size() + i];
                EXPECT_EQ(added.binding, c.added[i]);
                EXPECT_EQ(added.type, gpu::BindingType::TexelBuffer);
            }
        }
    }
}

class ViewportTargetsOnDevice : public GpuTest {};

// Both roads: the targets' bind groups fill every binding their layout has, texel views included.
TEST_F(ViewportTargetsOnDevice, LayoutsAndTargetsAreValidOnADevice) {
    for (const bool texels : {false, true}) {
        SCOPED_TRACE(texels ? "texel reads" : "storage reads");
        const BindGroupLayouts layouts = create_bind_group_layouts(*device_, false, texels);
        EXPECT_EQ(layouts.texel_reads, texels);
        for (auto layout : layouts.layouts) EXPECT_TRUE(layout);
        for (auto layout : layouts.pipeline_layouts) EXPECT_TRUE(layout);
        GpuErrorSlot slot = create_gpu_error_slot(*device_);
        std::unique_ptr<ViewportTargets> targets;
        EXPECT_TRUE(resize_viewport(*device_, slot, layouts, targets, {3, 2}));
        for (auto group : targets->bind_groups) EXPECT_TRUE(group);
        targets.reset();
        // The wait gives the device time to finish and report before the slot is read; without it
        // a late validation error could be missed. The targets are released first, so errors from
        // that are covered too.
        wait();
        // gtest evaluates the streamed message only when the check fails, so the dereference is
        // reached only if an error was recorded.
        EXPECT_FALSE(slot.recorded()) << *slot.recorded();
    }
}

// A CPU device takes the texel-buffer road, and every storage binding it allows fits a texel view.
TEST_F(ViewportTargetsOnDevice, ACpuDeviceReadsTheSceneAsTexels) {
    const bool cpu = device_->adapter().info.device_type == gpu::DeviceType::Cpu;
    // Must hold in both directions: a CPU adapter gets texel reads and any other type doesn't. The
    // limits are printed because a CPU device with too few texel elements for its storage bindings
    // would fail here.
    EXPECT_EQ(texel_scene_reads(*device_, false), cpu)
        << device_->limits().max_texel_buffer_elements << " texels, "
        << device_->limits().max_storage_buffer_binding_size << " storage bytes";
    // With true as the second argument the answer is no on every adapter type, CPU included.
    EXPECT_FALSE(texel_scene_reads(*device_, true));
    // Asks for the texel layouts directly, whatever texel_scene_reads answered, so the Scene
    // layout is also created on devices that would not choose it.
    const BindGroupLayouts layouts = create_bind_group_layouts(*device_, false, true);
    EXPECT_TRUE(layouts[LayoutId::Scene]);
}

}  // namespace
}  // namespace zerel::test
