// The Vulkan values of the GPU layer's enumerations and flags; nothing outside render/gpu/ includes this.
#pragma once

#include <vulkan/vulkan.h>

#include "render/gpu/gpu.h"

namespace zerel::gpu {

VkFormat vk_format(TextureFormat format);
VkFormat vk_vertex_format(VertexFormat format);
VkImageAspectFlags aspect_of(TextureFormat format);
VkShaderStageFlags vk_stages(uint32_t stages);
VkBufferUsageFlags vk_buffer_usage(uint32_t usage);
// `uniforms_as_storage`: uniform buffers are bound as storage buffers, matching shaders whose
// uniform blocks were rewritten (on drivers that specialise on uniform words, see the device).
VkDescriptorType vk_descriptor_type(const BindGroupLayoutEntry& entry, bool uniforms_as_storage);
VkCompareOp vk_compare(CompareFunction f);
VkSamplerAddressMode vk_address(AddressMode mode);
VkFilter vk_filter(FilterMode mode);
VkSamplerMipmapMode vk_mipmap_mode(FilterMode mode);
VkBlendFactor vk_blend_factor(BlendFactor f);
VkBlendOp vk_blend_op(BlendOperation op);
VkPrimitiveTopology vk_topology(Topology topology);
VkCullModeFlags vk_cull_mode(CullMode mode);
VkFrontFace vk_front_face(FrontFace face);

}  // namespace zerel::gpu
