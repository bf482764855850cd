// An off-screen colour target the toolkit's draw data is painted into and
// read back from: the headless editor's whole display, and the window's
// screenshots (painted again off-screen, since window images cannot be read).
#pragma once

#include <vulkan/vulkan.h>

#include <imgui.h>

#include "core/image/image.h"
#include "core/result.h"
#include "editor/ui/vk_support.h"

namespace zerel::editor {

class OffscreenTarget {
public:
    OffscreenTarget(VkPhysicalDevice physical, VkDevice device, VkQueue queue, uint32_t queue_family)
        : physical_(physical), device_(device), queue_(queue), queue_family_(queue_family) {}
    ~OffscreenTarget();
    OffscreenTarget(const OffscreenTarget&) = delete;
    OffscreenTarget& operator=(const OffscreenTarget&) = delete;

    // The render pass (compatible with any single-sample pass of `format`) and a
    // `width`×`height` target; made once.
    Status create(VkFormat format, uint32_t width, uint32_t height);
    VkRenderPass render_pass() const { return render_pass_; }
    // Remakes the target at a new size (the render pass stays).
    Status resize(uint32_t width, uint32_t height);

    // Paints `draw_data` over the clear colour and waits; with `read`, the
    // pixels come back as RGBA8, rows top to bottom.
    Result<Image> paint(ImDrawData* draw_data, bool read);

    uint32_t width() const { return width_; }
    uint32_t height() const { return height_; }

private:
    void destroy_sized();

    VkPhysicalDevice physical_;
    VkDevice device_;
    VkQueue queue_;
    uint32_t queue_family_;
    VkFormat format_ = VK_FORMAT_R8G8B8A8_UNORM;
    VkRenderPass render_pass_ = VK_NULL_HANDLE;
    VkCommandPool command_pool_ = VK_NULL_HANDLE;
    VkCommandBuffer commands_ = VK_NULL_HANDLE;
    VkFence fence_ = VK_NULL_HANDLE;
    VkImageParts target_;
    VkFramebuffer framebuffer_ = VK_NULL_HANDLE;
    VkHostBuffer readback_;
    uint32_t width_ = 0, height_ = 0;
};

}  // namespace zerel::editor
