// Compute modules specialised to their override constants: what the rewrite leaves out, and that the
// specialised shader computes what the whole one does, on lavapipe (which is handed specialised ones).
#include <cstring>

#include "render/gpu/shader_compiler.h"
#include "render/gpu/spirv_specialisation.h"
#include "render/tests/gpu_test_device.h"
#include "render/tests/spirv_val.h"
#include "render/tests/spirv_words.h"

namespace zerel::test {
namespace {

using namespace zerel::gpu;

// A helper reached only under a bool constant, and a branch on a bit of a number constant.
constexpr const char* kSwitchedShader = R"(#version 460
layout(local_size_x = 8) in;
layout(constant_id = ZEREL_CONSTANT_ID_WATER_TRACE) const bool RIPPLES = false;
layout(constant_id = ZEREL_CONSTANT_ID_UV_MODES) const uint MODES = 0u;
layout(set = 0, binding = 0) buffer Output { uint words[]; };
uint ripple(uint i) { return i * 7u + 3u; }
void main() {
    uint i = gl_GlobalInvocationID.x;
    uint value = (MODES & 4u) != 0u ? i * 2u : i;
    if (RIPPLES) value += ripple(i);
    words[i] = value;
}
)";

// What one walk over a module's instructions counts. A helper that is left out shows as one
// function fewer, and a constant that is still open to overriding shows in the second count.
struct ModuleShape {
    int functions = 0;
    int spec_constants = 0;
};

// Adds each comparison as 0 or 1, so one pass fills both counts.
ModuleShape shape_of(const std::vector<uint32_t>& spirv) {
    ModuleShape c;
    for_each_instruction(spirv, [&c](size_t, uint32_t op) {
        c.functions += op == 54;                   // OpFunction
        c.spec_constants += op >= 48 && op <= 52;  // OpSpecConstantTrue ..= OpSpecConstantOp
    });
    return c;
}

// One set of overrides with the results expected of it. The same table drives the rewrite test,
// which reads the function count, and the device test, which reads the word, so a new row must be
// right for both.
struct SwitchedCase {
    const char* name;
    std::vector<OverrideConstant> constants;
    int functions;
    uint32_t word_5;  // what the shader writes for invocation 5
};

// For invocation 5 the helper returns 5 * 7 + 3 = 38, and the value it is added to is 10 when bit
// 4 of MODES is set, else 5. MODES 5 is binary 101, so it has the bit too and gives 10 + 38 = 48.
// The empty list leaves the shader's own defaults, false and 0, hence 5. The function count
// includes main.
const std::vector<SwitchedCase> kSwitchedCases = {
    {"defaults", {}, 1, 5},
    {"helper switched off", {{"WATER_TRACE", 0.0}, {"UV_MODES", 4.0}}, 1, 10},
    {"helper switched on", {{"WATER_TRACE", 1.0}, {"UV_MODES", 0.0}}, 2, 5 + 38},
    {"both on", {{"WATER_TRACE", 1.0}, {"UV_MODES", 5.0}}, 2, 10 + 38},
};

TEST(SpirvSpecialisation, ConstantsBecomePlainAndWhatTheyRuleOutGoes) {
    auto spirv = compile_glsl("switched", kSwitchedShader, "main", ShaderStage::Compute, ShaderCode::Quick);
    ASSERT_TRUE(spirv.ok()) << spirv.error().one_line();
    // The input must still hold main and the helper as separate functions, and open constants as
    // well. Otherwise the counts checked below would pass without the rewrite having removed a
    // thing.
    ASSERT_EQ(shape_of(*spirv).functions, 2);
    ASSERT_GT(shape_of(*spirv).spec_constants, 0);
    for (const SwitchedCase& c : kSwitchedCases) {
        const std::vector<uint32_t> specialised = specialise_spirv(*spirv, c.constants);
        // The validator helper returns -1 when it cannot start its program, so a machine without
        // spirv-val fails here instead of skipping the check.
        EXPECT_EQ(spirv_val(specialised), 0) << c.name;
        const ModuleShape after = shape_of(specialised);
        EXPECT_EQ(after.functions, c.functions) << c.name;
        // Zero is expected for the defaults row too: a constant nobody overrides must also become
        // a plain one.
        EXPECT_EQ(after.spec_constants, 0) << c.name;
    }
}

TEST(SpirvSpecialisation, WhatItCannotSpecialiseComesBackUnchanged) {
    auto spirv = compile_glsl("switched", kSwitchedShader, "main", ShaderStage::Compute, ShaderCode::Quick);
    ASSERT_TRUE(spirv.ok()) << spirv.error().one_line();
    EXPECT_EQ(specialise_spirv(*spirv, {{"NO_SUCH_CONSTANT", 1.0}}), *spirv);
    // Half of the words keep the header but lose the rest of the module. The constant named next
    // does exist in the shader, so the damage is the one reason left to hand the words back.
    const std::vector<uint32_t> damaged(spirv->begin(), spirv->begin() + spirv->size() / 2);
    EXPECT_EQ(specialise_spirv(damaged, {{"WATER_TRACE", 1.0}}), damaged);
}

class SpirvSpecialisationGpuTest : public GpuTest {};

// The device specialises what it is handed; each combination writes what the constants ask for.
TEST_F(SpirvSpecialisationGpuTest, SpecialisedShadersComputeWhatTheirConstantsSay) {
    const BindGroupLayout layout = device_->create_bind_group_layout(
        {"output layout", {{.binding = 0, .stages = Stage::Compute, .type = BindingType::StorageBuffer}}});
    const PipelineLayout pipeline_layout = device_->create_pipeline_layout({"switched", {layout}});
    const ShaderModule module = device_->create_shader_module({"switched module", kSwitchedShader});
    for (const SwitchedCase& c : kSwitchedCases) {
        const ComputePipeline pipeline =
            device_->create_compute_pipeline({c.name, pipeline_layout, module, "main", c.constants});
        ASSERT_TRUE(pipeline) << c.name;
        // A new buffer for each row, so a word left by an earlier row cannot pass for this one's
        // result. Its 32 bytes hold eight words, one per invocation of the single workgroup
        // dispatched below.
        const Buffer output =
            device_->create_buffer({"output", 32, BufferUsage::Storage | BufferUsage::CopySrc});
        const BindGroup group =
            device_->create_bind_group({"output group", layout, {{0, BufferBinding{output}}}});
        CommandEncoder encoder(c.name);
        encoder.begin_compute_pass("switched pass");
        encoder.set_pipeline(pipeline);
        encoder.set_bind_group(0, group);
        encoder.dispatch(1);
        encoder.end_pass();
        device_->submit({std::move(encoder).finish()});
        const std::vector<std::byte> bytes = read_buffer(output, 32);
        // Must come before the copy, which reads bytes 20 to 23 without a check of its own.
        ASSERT_EQ(bytes.size(), 32u) << c.name;
        uint32_t word = 0;
        std::memcpy(&word, bytes.data() + 5 * 4, 4);
        EXPECT_EQ(word, c.word_5) << c.name;
    }
}

}  // namespace
}  // namespace zerel::test
