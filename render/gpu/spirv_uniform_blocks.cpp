// Rewrites of SPIR-V modules before the Vulkan device makes them.
#include "render/gpu/spirv_uniform_blocks.h"

#include <cstddef>
#include <map>

namespace zerel::gpu {

namespace {

constexpr size_t kHeaderWords = 5;
constexpr uint32_t kOpTypePointer = 32;
constexpr uint32_t kOpConstantNull = 46;
constexpr uint32_t kOpVariable = 59;
constexpr uint32_t kOpDecorate = 71;
constexpr uint32_t kOpMemberDecorate = 72;
constexpr uint32_t kUniform = 2;
constexpr uint32_t kWorkgroup = 4;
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

std::vector<uint32_t> workgroup_memory_zeroed(std::vector<uint32_t> spirv) {
    if (spirv.size() < kHeaderWords) return spirv;
    std::map<uint32_t, uint32_t> pointee;  // workgroup pointer type -> the type it points to
    std::map<uint32_t, uint32_t> null_of;  // type -> its null constant, added here
    uint32_t bound = spirv[3];
    std::vector<uint32_t> out(spirv.begin(), spirv.begin() + kHeaderWords);
    out.reserve(spirv.size() + 16);
    for (size_t at = kHeaderWords; at < spirv.size();) {
        const uint32_t words = word_count(spirv[at]);
        if (words == 0 || at + words > spirv.size()) return spirv;  // malformed: leave it to the driver
        const uint32_t op = opcode(spirv[at]);
        if (op == kOpTypePointer && words >= 4 && spirv[at + 2] == kWorkgroup)
            pointee[spirv[at + 1]] = spirv[at + 3];
        if (op == kOpVariable && words == 4 && spirv[at + 3] == kWorkgroup) {
            const auto type = pointee.find(spirv[at + 1]);
            if (type == pointee.end()) return spirv;
            auto [null, added] = null_of.try_emplace(type->second, bound);
            // Types and global variables share one section: the constant may go right before its use.
            if (added) out.insert(out.end(), {(3u << 16) | kOpConstantNull, type->second, bound++});
            out.insert(out.end(),
                       {(5u << 16) | kOpVariable, spirv[at + 1], spirv[at + 2], kWorkgroup, null->second});
        } else {
            out.insert(out.end(), spirv.begin() + static_cast<std::ptrdiff_t>(at),
                       spirv.begin() + static_cast<std::ptrdiff_t>(at + words));
        }
        at += words;
    }
    out[3] = bound;
    return out;
}

}  // namespace zerel::gpu
