// Rewrites uniform-buffer blocks of a SPIR-V module into read-only storage-buffer blocks.
#include "render/gpu/spirv_uniform_blocks.h"

#include <cstddef>

namespace zerel::gpu {

namespace {

constexpr size_t kHeaderWords = 5;
constexpr uint32_t kOpTypePointer = 32;
constexpr uint32_t kOpVariable = 59;
constexpr uint32_t kOpDecorate = 71;
constexpr uint32_t kOpMemberDecorate = 72;
constexpr uint32_t kUniform = 2;
constexpr uint32_t kStorageBuffer = 12;
constexpr uint32_t kBufferBlock = 3;
constexpr uint32_t kNonWritable = 24;

uint32_t opcode(uint32_t word) { return word & 0xffffu; }
uint32_t word_count(uint32_t word) { return word >> 16; }

}  // namespace

std::vector<uint32_t> uniform_blocks_as_storage(std::vector<uint32_t> spirv) {
    if (spirv.size() < kHeaderWords) return spirv;
    size_t first_decoration = 0;
    std::vector<uint32_t> converted;
    for (size_t at = kHeaderWords; at < spirv.size();) {
        const uint32_t words = word_count(spirv[at]);
        if (words == 0 || at + words > spirv.size()) return spirv;  // malformed: leave it to the driver
        const uint32_t op = opcode(spirv[at]);
        if ((op == kOpDecorate || op == kOpMemberDecorate) && first_decoration == 0) first_decoration = at;
        // Storage blocks of SPIR-V before 1.3 share the Uniform class; glslang no longer writes them.
        if (op == kOpDecorate && words >= 3 && spirv[at + 2] == kBufferBlock) return spirv;
        if (op == kOpTypePointer && words >= 4 && spirv[at + 2] == kUniform) spirv[at + 2] = kStorageBuffer;
        if (op == kOpVariable && words >= 4 && spirv[at + 3] == kUniform) {
            spirv[at + 3] = kStorageBuffer;
            converted.push_back(spirv[at + 2]);
        }
        at += words;
    }
    if (converted.empty() || first_decoration == 0) return spirv;
    // The new decorations join the annotation section, ahead of the existing ones.
    std::vector<uint32_t> decorations;
    for (uint32_t id : converted)
        decorations.insert(decorations.end(), {(3u << 16) | kOpDecorate, id, kNonWritable});
    spirv.insert(spirv.begin() + static_cast<std::ptrdiff_t>(first_decoration), decorations.begin(),
                 decorations.end());
    return spirv;
}

}  // namespace zerel::gpu
