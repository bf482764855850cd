// Rewrites of SPIR-V modules that the Vulkan device applies before it makes a shader module: uniform
// blocks as read-only storage blocks, for drivers whose handling of uniform blocks must be avoided (see
// vulkan_device.cpp), and zero-initialised workgroup memory.
#pragma once

#include <cstdint>
#include <vector>

namespace zerel::gpu {

// Every pointer and variable of the Uniform storage class becomes StorageBuffer, and each converted
// variable is marked NonWritable. Member offsets and strides stay, so the blocks read the same bytes.
// A malformed module, or one with old-style (BufferBlock) storage blocks, comes back unchanged.
std::vector<uint32_t> uniform_blocks_as_storage(std::vector<uint32_t> spirv);

// Every Workgroup variable without an initialiser gets a null constant of its type, so that it starts
// zero (needs the device's shaderZeroInitializeWorkgroupMemory). A malformed module comes back unchanged.
std::vector<uint32_t> workgroup_memory_zeroed(std::vector<uint32_t> spirv);

}  // namespace zerel::gpu
