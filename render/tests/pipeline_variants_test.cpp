// Pipeline variants: slots, constants, initial compiles, and the environment parsers.
#include <thread>

#include <gtest/gtest.h>

#include "render/gpu/recording_device.h"
#include "render/lib/pipeline_variants.h"
#include "render/tests/env_table.h"
#include "render/tests/gpu_test_device.h"

namespace zerel::test {
namespace {

using namespace zerel::render;
using Constants = std::vector<gpu::OverrideConstant>;

// The rows pin down the slot layout. Bit 0 of key byte 0 goes to slot bit 0, bit 0 of byte 1 to
// slot bit 1, the whole top byte to slot bits 2 to 9, and bit 0 of bytes 2 to 6 to slot bits 10 to
// 14. That makes 15 bits, so slots run from 0 to 32767. A top byte of 0x05 gives 5 << 2 = 20, and
// bit 0 of byte 6 gives 1 << 14 = 16384.
TEST(PipelineVariants, SlotIndices) {
    struct Case {
        SwitchKey key;
        bool hardware;
        size_t slot;
    } cases[] = {
        {0, false, 0},
        {0x0101, false, 0},  // the hardware bytes are forced off
        {0x0101, true, 3},
        {256, true, 2},
        {257, true, 3},
        {0xFF'01'01'01'01'01'01'01, false, 32764},  // without hardware bytes 0 and 1 drop
        {0xFF'01'01'01'01'01'01'01, true, 32767},
        {0x00'FE'FE'FE'FE'FE'00'00, false, 0},  // bits 1 to 7 of bytes 2 to 6 do not count
        {0x00'03'00'00'00'00'00'00, false, 1024 * 16},
        {0x05'00'00'00'00'00'00'00, false, 20},
        {0x80'00'00'00'00'00'00'00, false, 512},  // the byte's top bit stays apart from byte 2
        {0x00'00'00'00'00'01'00'00, false, 1024},
    };
    // The expected slot belongs to the two calls together: effective_key drops the bytes a table
    // without hardware support ignores, then compute_slot_index packs what is left. That is why
    // 0x0101 lands in slot 0 or slot 3 depending on the flag.
    for (const auto& c : cases)
        EXPECT_EQ(compute_slot_index(effective_key(c.key, c.hardware)), c.slot)
            << std::hex << c.key << " " << c.hardware;
}

TEST(PipelineVariants, InitialCompilesAndConstants) {
    gpu::RecordingDevice device;
    // The counter belongs to no single device or table, so other tests in the process may already
    // have raised it. Only differences from this reading are compared.
    const uint64_t before = compute_pipelines_compiled();
    auto hardware = PipelineVariants::create(device, {1}, {2}, "Path tracer", "trace_main", true,
                                             {{"SECONDARY_SHADING", 3}});
    // With hardware on, creation compiles two slots at once; the lookups of keys 256 and 257 below
    // find them ready.
    EXPECT_EQ(compute_pipelines_compiled() - before, 2u);
    auto portable = PipelineVariants::create(device, {1}, {2}, "Path trace denoise and display",
                                             "present_main", false, {});
    // Without hardware, creation compiles one slot, which brings the total to three. It is slot 0,
    // since the later get(0) leaves the count alone.
    EXPECT_EQ(compute_pipelines_compiled() - before, 3u);

    // Constants given at creation come first, followed by those derived from the key. Key 256 is
    // byte 1 set to 1, which becomes HARDWARE_ONLY; a switch that is off adds no entry.
    EXPECT_EQ(device.compute_pipeline(hardware->get(256)).constants,
              (Constants{{"SECONDARY_SHADING", 3}, {"HARDWARE_ONLY", 1}}));
    EXPECT_EQ(device.compute_pipeline(hardware->get(257)).constants,
              (Constants{{"SECONDARY_SHADING", 3}, {"DYNAMIC_TLAS", 1}, {"HARDWARE_ONLY", 1}}));
    EXPECT_EQ(compute_pipelines_compiled() - before, 3u);  // both were compiled at creation

    // Both hardware bytes are dropped for this table, so key 0x0101 shares slot 0 and its pipeline
    // with key 0.
    EXPECT_EQ(portable->get(0x0101), portable->get(0));
    EXPECT_TRUE(device.compute_pipeline(portable->get(0)).constants.empty());
    EXPECT_TRUE(device.compute_pipeline(portable->get(0)).zero_initialize_workgroup_memory);

    // The top byte 0x1F becomes UV_MODES 31 and the seven lower bytes are each 1. The comparison
    // is between vectors, so order counts too: UV_MODES comes second among the derived constants
    // although its byte is the highest in the key.
    const SwitchKey all = 0x1F'01'01'01'01'01'01'01;
    EXPECT_EQ(device.compute_pipeline(hardware->get(all)).constants, (Constants{{"SECONDARY_SHADING", 3},
                                                                                {"DYNAMIC_TLAS", 1},
                                                                                {"UV_MODES", 31},
                                                                                {"HARDWARE_ONLY", 1},
                                                                                {"SHARED_PRIMARY", 1},
                                                                                {"THIN_GLASS", 1},
                                                                                {"WATER_TRACE", 1},
                                                                                {"LIGHT_TREE", 1},
                                                                                {"LIGHT_AUTHORED_ONLY", 1}}));
    // One more compile for the new key; the lookups on the portable table in between added none.
    EXPECT_EQ(compute_pipelines_compiled() - before, 4u);
    // The key byte's top bit is tile blending, UV_MODES bit 8.
    EXPECT_EQ(device.compute_pipeline(portable->get(SwitchKey{0xE8} << 56)).constants,
              (Constants{{"UV_MODES", kUvTileBlend | kUvSecondArrays | kUvDecals | kUvAlphaTests}}));
    // The way back from UV_MODES to the key byte: tile blending moves down from bit 8 to 0x80,
    // second arrays stay at 0x40 and the low bits pass through. The water or glass flag has no
    // place in the byte and is dropped.
    EXPECT_EQ(uv_modes_byte(kUvTileBlend | kUvWaterOrGlass | kUvSecondArrays | 5), 0x80 | 0x40 | 5);

    // A table built from one finished pipeline returns it even for a key with many switches on.
    auto single = PipelineVariants::single(gpu::ComputePipeline{77});
    EXPECT_EQ(single->get(all).id, 77u);
}

// The key has top byte 4 (slot bit 4) and byte 4 set (slot bit 12), so it maps to slot 16 + 4096 =
// 4112, which creation did not compile. The eight threads therefore race for an empty slot.
TEST(PipelineVariants, ConcurrentAsksCompileASlotOnce) {
    gpu::RecordingDevice device;
    auto table =
        PipelineVariants::create(device, {1}, {2}, "Volume sun shadows", "volume_shadow_main", false, {});
    // Read after creation, so that the slot compiled there is not counted.
    const uint64_t before = compute_pipelines_compiled();
    std::vector<std::thread> threads;
    // Sized up front: each thread writes only its own element, and the vector never reallocates
    // while they run.
    std::vector<gpu::ComputePipeline> got(8);
    // The index is captured by value because the loop goes on changing it while the threads run.
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&, i] { got[i] = table->get(0x04'00'00'01'00'00'00'00); });
    // Joining comes before the checks, as it makes the writes to `got` and the final count visible
    // here.
    for (auto& t : threads) t.join();
    EXPECT_EQ(compute_pipelines_compiled() - before, 1u);
    for (auto p : got) EXPECT_EQ(p, got[0]);
}

// Raster tables compile nothing at creation, unlike the compute tables above. The first lookup of
// key 0 compiles one pipeline and key 5 a second.
TEST(PipelineVariants, RasterTablesCompileWhenAskedAndSetUvModes) {
    gpu::RecordingDevice device;
    const uint64_t before = render_pipelines_compiled();
    auto table = RasterVariants::viewmodel(device, {1}, {2}, {}, "fs_viewmodel_tint",
                                           gpu::BlendState{{gpu::BlendFactor::Zero, gpu::BlendFactor::Src},
                                                           {gpu::BlendFactor::Zero, gpu::BlendFactor::One}},
                                           false);
    EXPECT_EQ(render_pipelines_compiled() - before, 0u);
    table->get(0);
    EXPECT_EQ(render_pipelines_compiled() - before, 1u);
    // The raster key is itself the UV_MODES value, so key 5 yields the constant 5. The fragment
    // entry point's name doubles as the label.
    const auto& desc = device.render_pipeline(table->get(5));
    EXPECT_EQ(desc.label, "fs_viewmodel_tint");
    EXPECT_EQ(desc.fragment_constants, (Constants{{"UV_MODES", 5}}));
    EXPECT_FALSE(desc.depth_stencil->depth_write);
    EXPECT_EQ(desc.depth_stencil->compare, gpu::CompareFunction::GreaterEqual);
    EXPECT_EQ(desc.vertex_buffers[0].stride, 64u);
    EXPECT_EQ(render_pipelines_compiled() - before, 2u);
}

TEST(PipelineVariants, TraceWorkgroupParse) {
    using P = std::pair<uint32_t, uint32_t>;
    // Blanks around the text and a leading plus are accepted; blanks inside, a capital X, a
    // missing side, a third number or a zero are not. A rejected text gives the whole default {8,
    // 4}, never half of it: "16x" does not become {16, 4}. The pair of 4294967295s guards against
    // overflow, since its product wraps to 1 in 32 bits and would look small.
    struct Case {
        std::optional<std::string> value;
        P expected;
    } cases[] = {
        {std::nullopt, {8, 4}}, {" 16x8 ", {16, 8}}, {"8x4", {8, 4}}, {"16X8", {8, 4}},
        {"16 x 8", {8, 4}},     {"32x64", {8, 4}},   {"0x8", {8, 4}}, {"4294967295x4294967295", {8, 4}},
        {"32x32", {32, 32}},    {"+16x+2", {16, 2}}, {"16x", {8, 4}}, {"x8", {8, 4}},
        {"16x8x2", {8, 4}},     {"\xff", {8, 4}},    {"1x1", {1, 1}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parse_trace_workgroup(c.value), c.expected) << c.value.value_or("(unset)");

    // {16, 8} is 128 invocations, exactly the limit, and passes. {32, 2} has only 64 but is too
    // wide, and {16, 16} fits each side but needs 256. Both fall back to {8, 4} and are not
    // clamped side by side.
    gpu::Limits small;
    small.max_compute_workgroup_size_x = 16;
    small.max_compute_workgroup_size_y = 16;
    small.max_compute_invocations_per_workgroup = 128;
    EXPECT_EQ(fit_trace_workgroup({16, 8}, small), (P{16, 8}));
    EXPECT_EQ(fit_trace_workgroup({32, 2}, small), (P{8, 4}));
    EXPECT_EQ(fit_trace_workgroup({16, 16}, small), (P{8, 4}));
}

// Unset and unreadable text both give nullopt, so a caller cannot tell them apart. 4294967295 is
// the largest uint32_t and is accepted; one more is refused instead of wrapping to 0, and "-1" is
// refused as well.
TEST(PipelineVariants, NumberAndSelectionParse) {
    struct U32Case {
        std::optional<std::string> value;
        std::optional<uint32_t> expected;
    } numbers[] = {
        {std::nullopt, std::nullopt},
        {"7", 7u},
        {" +2 ", 2u},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {"-1", std::nullopt},
        {"007", 7u},
        {"4294967295", 4294967295u},
        {"4294967296", std::nullopt},
        {"", std::nullopt},
        {"1 2", std::nullopt},
        {"++1", std::nullopt},
    };
    for (const auto& c : numbers)
        EXPECT_EQ(parse_u32_switch(c.value), c.expected) << c.value.value_or("(unset)");

    // Names are matched whole, after trimming and without regard to case, so " TREE " selects Tree
    // while "trees" selects None.
    struct SelectionCase {
        std::optional<std::string> value;
        render::LightSelection expected;
    } selections[] = {
        {" TREE ", render::LightSelection::Tree}, {"power", render::LightSelection::Power},
        {"trees", render::LightSelection::None},  {std::nullopt, render::LightSelection::None},
        {"", render::LightSelection::None},
    };
    for (const auto& c : selections)
        EXPECT_EQ(parse_light_selection(c.value), c.expected) << c.value.value_or("(unset)");
}

TEST(PipelineVariants, PathTracerConstantList) {
    // Settings left at their defaults add no constant: workgroup {8, 4} and light profile 0 give
    // an empty list. Roulette is turned off only by the exact text "0", so " 0" has no effect,
    // whereas the cone's number is trimmed. The cone is parsed as a float and then widened, so the
    // expected value is 0.35f as a double, not 0.35.
    struct Case {
        const char* name;
        std::map<std::string, std::string> env;
        std::pair<uint32_t, uint32_t> workgroup;
        uint32_t light_profile;
        Constants expected;
    } cases[] = {
        {"nothing set", {}, {8, 4}, 0, {}},
        {"roulette with a blank", {{"ZEREL_VERTEX_ROULETTE", " 0"}}, {8, 4}, 0, {}},
        {"roulette off", {{"ZEREL_VERTEX_ROULETTE", "0"}}, {8, 4}, 0, {{"VERTEX_ROULETTE", 0}}},
        {"wide cone",
         {{"ZEREL_WIDE_CONE", " 0.35 "}},
         {8, 4},
         0,
         {{"WIDE_CONE", static_cast<double>(0.35f)}}},
        {"wide cone letters", {{"ZEREL_WIDE_CONE", "wide"}}, {8, 4}, 0, {}},
        {"shading not a number", {{"ZEREL_SECONDARY_SHADING", "seven"}}, {8, 4}, 0, {}},
        {"profile last", {}, {8, 4}, 2, {{"LIGHT_PROFILE", 2}}},
        {"everything",
         {{"ZEREL_SECONDARY_SHADING", "5"},
          {"ZEREL_VERTEX_ROULETTE", "0"},
          {"ZEREL_ALPHA_PROBE", "+3"},
          {"ZEREL_WIDE_CONE", "0.5"}},
         {16, 8},
         1,
         {{"SECONDARY_SHADING", 5},
          {"VERTEX_ROULETTE", 0},
          {"ALPHA_PROBE", 3},
          {"WIDE_CONE", 0.5},
          {"TRACE_GROUP_X", 16},
          {"TRACE_GROUP_Y", 8},
          {"LIGHT_PROFILE", 1}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(path_tracer_override_constants(env_of(c.env), c.workgroup, c.light_profile), c.expected)
            << c.name;
}

// The workgroup constants reach the shader's local size through local_size_x_id / local_size_y_id.
class PipelineVariantsOnDevice : public GpuTest {};

// The size 16x2 has the same 32 invocations as the default 8x4, so each side is checked
// separately. The shader's own defaults (false and 0.2) differ from the values set here, so the
// results show that the constants arrived.
TEST_F(PipelineVariantsOnDevice, WorkgroupConstantsSizeTheDispatch) {
    // GLSL wants #version before anything else, so it follows the opening of the raw string
    // directly. Only invocation 0 writes, which keeps the other 31 from racing on the same words.
    constexpr const char* kShader = R"(#version 460
layout(local_size_x_id = ZEREL_CONSTANT_ID_TRACE_GROUP_X, local_size_y_id = ZEREL_CONSTANT_ID_TRACE_GROUP_Y) in;
layout(constant_id = ZEREL_CONSTANT_ID_THIN_GLASS) const bool THIN_GLASS = false;
layout(constant_id = ZEREL_CONSTANT_ID_WIDE_CONE) const float WIDE_CONE = 0.2;
layout(set = 0, binding = 0) buffer Out { uint words[4]; };
void trace_main() {
    if (gl_LocalInvocationIndex == 0) {
        words[0] = gl_WorkGroupSize.x;
        words[1] = gl_WorkGroupSize.y;
        words[2] = THIN_GLASS ? 1u : 0u;
        words[3] = floatBitsToUint(WIDE_CONE);
    }
}
)";
    gpu::BindGroupLayout layout = device_->create_bind_group_layout(
        {"out", {{.binding = 0, .stages = gpu::Stage::Compute, .type = gpu::BindingType::StorageBuffer}}});
    gpu::PipelineLayout pipeline_layout = device_->create_pipeline_layout({"out", {layout}});
    gpu::ShaderModule module = device_->create_shader_module({"Compute path tracer", kShader});
    auto table = PipelineVariants::create(
        *device_, pipeline_layout, module, "Path tracer", "trace_main", false,
        {{"WIDE_CONE", static_cast<double>(0.35f)}, {"TRACE_GROUP_X", 16}, {"TRACE_GROUP_Y", 2}});
    // Four 32-bit words make 16 bytes. CopySrc is needed to read them back.
    gpu::Buffer out =
        device_->create_buffer({"out", 16, gpu::BufferUsage::Storage | gpu::BufferUsage::CopySrc});
    gpu::BindGroup group = device_->create_bind_group({"out", layout, {{0, gpu::BufferBinding{out}}}});
    gpu::CommandEncoder encoder("Trace rays");
    encoder.begin_compute_pass("Trace rays");
    // THIN_GLASS is not among the constants given at creation; it comes from the key byte set
    // here.
    encoder.set_pipeline(table->get(with_byte(0, SwitchByte::ThinGlass, 1)));
    encoder.set_bind_group(0, group);
    encoder.dispatch(1);
    encoder.end_pass();
    device_->submit({std::move(encoder).finish()});
    const auto bytes = read_buffer(out, 16);
    uint32_t words[4];
    std::memcpy(words, bytes.data(), 16);
    // The float is compared by its bits, so even a last-bit change on the way through double and
    // the specialization constant would show. Copying with memcpy reads the bits without breaking
    // aliasing rules.
    const float cone = 0.35f;
    uint32_t cone_bits;
    std::memcpy(&cone_bits, &cone, 4);
    EXPECT_EQ(words[0], 16u);
    EXPECT_EQ(words[1], 2u);
    EXPECT_EQ(words[2], 1u);
    EXPECT_EQ(words[3], cone_bits);
}

}  // namespace
}  // namespace zerel::test
