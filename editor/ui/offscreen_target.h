// An off-screen colour target the toolkit's draw data is painted into on the device the UI
// shares with the worker: the headless editor's whole display, and the window's screenshots
// (painted again off-screen, since window images cannot be read). Captures copy the target
// into a buffer at a row pitch that is a multiple of 256 bytes.
#pragma once

#include <vulkan/vulkan.h>

#include <imgui.h>

#include <memory>
#include <optional>

#include "core/image/image.h"
#include "core/result.h"
#include "editor/ui/paint_damage.h"
#include "editor/ui/vk_support.h"
#include "render/gpu/gpu.h"

namespace zerel::editor {

class OffscreenTarget {
public:
    explicit OffscreenTarget(std::shared_ptr<gpu::Device> device);
    ~OffscreenTarget();
    OffscreenTarget(const OffscreenTarget&) = delete;
    OffscreenTarget& operator=(const OffscreenTarget&) = delete;

    // The render pass (compatible with any single-sample pass of `format`) and a
    // `width`×`height` target; made once.
    Status create(VkFormat format, uint32_t width, uint32_t height);
    VkRenderPass render_pass() const { return render_pass_; }
    // Remakes the target at a new size (the render pass stays).
    Status resize(uint32_t width, uint32_t height);

    // A copy of the painted target in a buffer of the shared device, mapped later for reading.
    struct Capture {
        gpu::Buffer buffer;
        uint64_t size = 0;
        uint32_t width = 0, height = 0, bytes_per_row = 0;
    };
    // Records painting `draw_data` over the clear colour and, with `capture`, a copy of the result
    // into a new capture buffer. With `changed_only`, the textures' pixel versions, only the tiles
    // whose paint differs from the last one recorded are cleared and drawn again: a CPU device draws
    // every pixel in software. The commands are reused: record only after the last submission finished.
    Result<std::optional<Capture>> record(ImDrawData* draw_data, bool capture,
                                          const TextureVersion* changed_only = nullptr);
    // Submits what `record` recorded on `queue`, which the caller holds (gpu::Device::submit_native).
    VkResult submit_recorded(void* queue);
    // Paints, waits for the GPU and reads the pixels back as RGBA8, rows top to bottom.
    Result<Image> paint_and_read(ImDrawData* draw_data);
    // The capture's pixels as RGBA8 (swapped for blue-first formats).
    Result<Image> image_of(const Capture& capture, std::span<const std::byte> bytes) const;

    uint32_t width() const { return width_; }
    uint32_t height() const { return height_; }

private:
    void destroy_sized();

    std::shared_ptr<gpu::Device> device_;
    VkPhysicalDevice physical_ = VK_NULL_HANDLE;
    VkDevice vk_device_ = VK_NULL_HANDLE;
    uint32_t queue_family_ = 0;
    VkFormat format_ = VK_FORMAT_R8G8B8A8_UNORM;
    VkRenderPass render_pass_ = VK_NULL_HANDLE;
    VkRenderPass keep_pass_ = VK_NULL_HANDLE;  // draws over what the target holds
    VkCommandPool command_pool_ = VK_NULL_HANDLE;
    VkCommandBuffer commands_ = VK_NULL_HANDLE;
    VkImageParts target_;
    VkFramebuffer framebuffer_ = VK_NULL_HANDLE;
    gpu::SubmissionIndex last_submission_ = 0;
    uint32_t width_ = 0, height_ = 0;
    PaintTiles held_;  // the paint the target holds; none known after a resize or a whole paint
};

}  // namespace zerel::editor
