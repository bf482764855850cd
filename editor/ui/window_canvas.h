// The window's picture on a CPU device, kept in memory of the window's own device: each paint draws
// over it only the tiles that changed (paint_damage.h) and copies those rectangles into host memory,
// from where the window hands them to the window system itself. The driver's swapchain would send
// the whole window to the X server on every present, which beside a traced frame takes longer than
// the paint.
#pragma once

#include <vulkan/vulkan.h>

#include <imgui.h>

#include <cstdint>
#include <vector>

#include "core/result.h"
#include "editor/ui/paint_damage.h"
#include "editor/ui/vk_support.h"

namespace zerel::editor {

// Its owner waits for the last paint before it drops it.
class WindowCanvas {
public:
    WindowCanvas(VkPhysicalDevice physical, VkDevice device, uint32_t queue_family, VkFormat format);
    ~WindowCanvas();
    WindowCanvas(const WindowCanvas&) = delete;
    WindowCanvas& operator=(const WindowCanvas&) = delete;

    // The pass it draws in (keeping what the picture holds), compatible with any single-sample pass of
    // its format; made once, with the command buffer its paints are recorded in.
    Status create();
    VkRenderPass render_pass() const { return render_pass_; }
    VkCommandBuffer commands() const { return commands_; }
    VkFence fence() const { return fence_; }

    // A picture of a new size, painted whole next. The last paint must be done.
    Status resize(uint32_t width, uint32_t height);
    uint32_t width() const { return width_; }
    uint32_t height() const { return height_; }

    // Records the paint of `draw_data` over the picture (the changed tiles cleared to `clear` and
    // drawn again, or the whole picture when nothing is known of it) and the copy of those rectangles
    // into host memory; returns them. The last paint must be done.
    Result<std::vector<PixelRect>> record(ImDrawData& draw_data, const TextureVersion& version,
                                          const VkClearValue& clear);
    // Once the paint's fence signalled: the picture's pixels in host memory, rows of `row_bytes()`.
    const uint8_t* pixels() const { return static_cast<const uint8_t*>(host_.mapped); }
    uint32_t row_bytes() const { return width_ * 4; }

private:
    void destroy_sized();

    VkPhysicalDevice physical_;
    VkDevice device_;
    uint32_t queue_family_;
    VkFormat format_;
    VkRenderPass render_pass_ = VK_NULL_HANDLE;
    VkCommandPool command_pool_ = VK_NULL_HANDLE;
    VkCommandBuffer commands_ = VK_NULL_HANDLE;
    VkFence fence_ = VK_NULL_HANDLE;
    VkImageParts image_;
    VkFramebuffer framebuffer_ = VK_NULL_HANDLE;
    VkHostBuffer host_;
    uint32_t width_ = 0, height_ = 0;
    bool laid_out_ = false;  // the image is in its transfer-source layout
    PaintTiles held_;        // the paint the picture holds; none after a resize
};

}  // namespace zerel::editor
