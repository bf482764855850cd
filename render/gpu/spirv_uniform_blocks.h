// Turns the uniform-buffer blocks of a SPIR-V module into read-only storage-buffer blocks, for drivers
// whose handling of uniform blocks must be avoided (see vulkan_device.cpp).
#pragma once

#include <cstdint>
#include <vector>

namespace zerel::gpu {

// Every pointer and variable of the Uniform storage class becomes StorageBuffer, and each converted
// variable is marked NonWritable. Member offsets and strides stay, so the blocks read the same bytes.
// A malformed module, or one with old-style (BufferBlock) storage blocks, comes back unchanged.
std::vector<uint32_t> uniform_blocks_as_storage(std::vector<uint32_t> spirv);

}  // namespace zerel::gpu
