// Uniform blocks handed to lavapipe as read-only storage blocks: the SPIR-V rewrite, and shaders
// reading such blocks on the real driver.
#include <cstring>

#include "render/gpu/shader_compiler.h"
#include "render/gpu/spirv_uniform_blocks.h"
#include "render/tests/gpu_test_device.h"
#include "render/tests/spirv_words.h"

namespace zerel::test {
namespace {

using namespace zerel::gpu;

// A word of the uniform block steers a branch: the kind of shader lavapipe re-specialised per bind.
constexpr const char* kBranchShader = R"(#version 460
layout(local_size_x = 8) in;
layout(set = 0, binding = 0, std140) uniform Steer { uint mode; uint frame; vec2 unused; } steer;
layout(set = 0, binding = 1) buffer Output { uint words[]; };
void main() {
    uint i = gl_GlobalInvocationID.x;
    if (steer.mode == 1u)
        words[i] = steer.frame * 100u + i;
    else
        words[i] = 7u;
}
)";

// Tallies taken before and after the rewrite. The test compares them instead of exact words, so it
// does not depend on the ids or the order the compiler chooses.
struct Counts {
    int uniform_pointers = 0;
    int uniform_variables = 0;
    int non_writable = 0;
};

// The operand positions differ by instruction. A pointer type has its storage class in its second
// word after the opcode, a variable in its third, behind the result type and id. A decoration
// names its target first and then the decoration itself. Storage class 2 is Uniform.
Counts count(const std::vector<uint32_t>& spirv) {
    Counts c;
    for_each_instruction(spirv, [&](size_t at, uint32_t op) {
        if (op == 32 && spirv[at + 2] == 2) ++c.uniform_pointers;
        if (op == 59 && spirv[at + 3] == 2) ++c.uniform_variables;
        if (op == 71 && spirv[at + 2] == 24) ++c.non_writable;
    });
    return c;
}

TEST(SpirvUniformBlocks, UniformBlocksBecomeReadOnlyStorageBlocks) {
    auto spirv = compile_glsl("steer", kBranchShader, "main", ShaderStage::Compute);
    ASSERT_TRUE(spirv.ok()) << spirv.error().one_line();
    const Counts before = count(*spirv);
    // Without a uniform variable in the input, the zero counts expected afterwards would prove
    // nothing.
    ASSERT_GT(before.uniform_variables, 0);
    const auto rewritten = uniform_blocks_as_storage(*spirv);
    const Counts after = count(rewritten);
    EXPECT_EQ(after.uniform_pointers, 0);
    EXPECT_EQ(after.uniform_variables, 0);
    // One decoration is added for each variable that was uniform, on top of those the compiler
    // wrote. Each takes three words: the opcode word, the target and the decoration.
    EXPECT_EQ(after.non_writable, before.non_writable + before.uniform_variables);
    // Only the added decorations change the length.
    EXPECT_EQ(rewritten.size(), spirv->size() + 3 * before.uniform_variables);
}

// The header is five words, so the first two inputs end before any instruction could start. The
// third has an instruction that claims nine words where three are left. The fourth claims none,
// and a walk that advances by the claimed length would never get past it.
TEST(SpirvUniformBlocks, ModulesItCannotReadComeBackUnchanged) {
    const std::vector<std::vector<uint32_t>> cases = {
        {},
        {0x07230203u, 0x00010600u, 0u, 10u},
        {0x07230203u, 0x00010600u, 0u, 10u, 0u, (9u << 16) | 59u, 1u, 2u},  // runs past the end
        {0x07230203u, 0x00010600u, 0u, 10u, 0u, (0u << 16) | 59u},          // zero-length instruction
    };
    for (const auto& spirv : cases) {
        // The word counts 0, 4, 8 and 6 all differ, so the number printed on a failure tells which
        // input it was.
        EXPECT_EQ(uniform_blocks_as_storage(spirv), spirv) << spirv.size();
        EXPECT_EQ(workgroup_memory_zeroed(spirv), spirv) << spirv.size();
    }
}

class SpirvUniformBlocksGpuTest : public GpuTest {};

// Runs the branch shader on lavapipe with the validation layer, a new block value per dispatch and a
// dynamic offset choosing it, as the renderer's frames do.
TEST_F(SpirvUniformBlocksGpuTest, BlocksReadTheirValuesEveryDispatch) {
    BindGroupLayoutEntry steer{.binding = 0, .stages = Stage::Compute, .type = BindingType::UniformBuffer};
    // The bind group is made once with offset 0, and the offset passed with each dispatch moves
    // its window to another block.
    steer.has_dynamic_offset = true;
    // The whole std140 block: two uints at bytes 0 and 4 and a vec2 at byte 8, 16 bytes together.
    steer.min_binding_size = 16;
    BindGroupLayout layout = device_->create_bind_group_layout(
        {"steer layout",
         {steer, {.binding = 1, .stages = Stage::Compute, .type = BindingType::StorageBuffer}}});
    PipelineLayout pipeline_layout = device_->create_pipeline_layout({"steer", {layout}});
    ShaderModule module = device_->create_shader_module({"steer module", kBranchShader});
    ComputePipeline pipeline = device_->create_compute_pipeline({"steer", pipeline_layout, module, "main"});
    ASSERT_TRUE(pipeline);

    // Dynamic offsets must be multiples of the device's alignment, and blocks must not overlap
    // when that alignment is below their 16 bytes. With an alignment of 64 the four blocks start
    // at 0, 64, 128 and 192.
    const uint32_t stride = std::max(device_->limits().min_uniform_buffer_offset_alignment, 16u);
    constexpr uint32_t kFrames = 4;
    Buffer blocks = device_->create_buffer(
        {"steer blocks", stride * kFrames, BufferUsage::Uniform | BufferUsage::CopyDst});
    Buffer output = device_->create_buffer({"output", 8 * 4, BufferUsage::Storage | BufferUsage::CopySrc});
    BindGroup group = device_->create_bind_group(
        {"steer group", layout, {{0, BufferBinding{blocks, 0, 16}}, {1, BufferBinding{output}}}});

    // The first word is frame * 100 when mode is 1, and 7 otherwise. The third row turns the
    // branch off between rows that take it, so a value held over from an earlier dispatch would
    // show as 200 instead of 7. The last row uses frame 9, not 4, so that the result must come
    // from the block and not from the loop's count.
    const struct {
        uint32_t mode, frame, first_word;
    } cases[kFrames] = {{1, 1, 100}, {1, 2, 200}, {0, 3, 7}, {1, 9, 900}};
    for (uint32_t f = 0; f < kFrames; ++f) {
        const uint32_t words[4] = {cases[f].mode, cases[f].frame, 0, 0};
        // Each pass fills its own slot before submitting the dispatch that reads it.
        device_->write_buffer(blocks, uint64_t(f) * stride, std::as_bytes(std::span(words)));
        CommandEncoder encoder("steer");
        encoder.begin_compute_pass("steer pass");
        encoder.set_pipeline(pipeline);
        encoder.set_bind_group(0, group, {f * stride});
        encoder.dispatch(1);
        encoder.end_pass();
        device_->submit({std::move(encoder).finish()});
        // Read back inside the loop, because the next dispatch writes the same eight words.
        const auto bytes = read_buffer(output, 8 * 4);
        uint32_t result[8];
        std::memcpy(result, bytes.data(), sizeof(result));
        EXPECT_EQ(result[0], cases[f].first_word) << "frame " << f;
        // A second invocation shows that the index is added as well: 105, 205, 7 and 905 over the
        // four rows.
        EXPECT_EQ(result[5], cases[f].mode == 1 ? cases[f].first_word + 5 : 7u) << "frame " << f;
    }
}

}  // namespace
}  // namespace zerel::test
