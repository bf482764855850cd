// Small Vulkan helpers shared by the window's and the headless editor's UI targets.
#pragma once

#include <vulkan/vulkan.h>

#include <span>

#include "core/result.h"
#include "render/gpu/gpu.h"

namespace zerel::editor {

inline Error vk_failure(const char* what, VkResult result) {
    return make_error("{} failed (VkResult {})", what, static_cast<int>(result));
}

#define ZEREL_VK_CHECK(what, call)                                                                       \
    do {                                                                                                 \
        if (VkResult vk_result_ = (call); vk_result_ != VK_SUCCESS) return vk_failure(what, vk_result_); \
    } while (0)

// The shared device's Vulkan handles, typed.
struct NativeVulkanHandles {
    VkInstance instance = VK_NULL_HANDLE;
    VkPhysicalDevice physical = VK_NULL_HANDLE;
    VkDevice device = VK_NULL_HANDLE;
    VkQueue queue = VK_NULL_HANDLE;
    uint32_t queue_family = 0;
    static NativeVulkanHandles of(const gpu::NativeVulkan& native) {
        return {static_cast<VkInstance>(native.instance), static_cast<VkPhysicalDevice>(native.physical),
                static_cast<VkDevice>(native.device), static_cast<VkQueue>(native.queue),
                native.queue_family};
    }
};

// The UI's descriptor pool: room for the font atlas, the viewport frames and a few more sets,
// each freed on its own.
Status create_ui_descriptor_pool(VkDevice device, VkDescriptorPool& out);

// A resettable command pool of `queue_family` with one primary command buffer.
Status create_command_buffer(VkDevice device, uint32_t queue_family, VkCommandPool& pool,
                             VkCommandBuffer& commands);

// A render pass of one single-sample colour attachment of `format` and one subpass, its attachment
// loaded with `load` from `initial` and stored in `final`; compatible with every such pass.
Status create_colour_pass(VkDevice device, VkFormat format, VkAttachmentLoadOp load, VkImageLayout initial,
                          VkImageLayout final, std::span<const VkSubpassDependency> dependencies,
                          VkRenderPass& out);

// A framebuffer of `pass` over the one colour attachment `view`.
Status create_colour_framebuffer(VkDevice device, VkRenderPass pass, VkImageView view, uint32_t width,
                                 uint32_t height, VkFramebuffer& out);

// The first memory type in `bits` with every flag of `flags`.
Result<uint32_t> find_memory_type(VkPhysicalDevice physical, uint32_t bits, VkMemoryPropertyFlags flags);

// A device-local image with one mip level and its default view.
struct VkImageParts {
    VkImage image = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    VkImageView view = VK_NULL_HANDLE;
};
Status create_image_2d(VkPhysicalDevice physical, VkDevice device, VkFormat format, uint32_t width,
                       uint32_t height, VkImageUsageFlags usage, VkImageParts& out);
void destroy_image_2d(VkDevice device, VkImageParts& parts);

// A host-visible, coherent, mapped buffer.
struct VkHostBuffer {
    VkBuffer buffer = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    void* mapped = nullptr;
};
Status create_host_buffer(VkPhysicalDevice physical, VkDevice device, VkDeviceSize size,
                          VkBufferUsageFlags usage, VkHostBuffer& out);
void destroy_host_buffer(VkDevice device, VkHostBuffer& buffer);

}  // namespace zerel::editor
