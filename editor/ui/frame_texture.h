// The worker's newest frame as a texture of the window's device: pixels read
// back from the worker's target are copied into an image sampled through our
// own descriptor set, which the viewport panel draws.
#pragma once

#include <vulkan/vulkan.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "core/image/image.h"
#include "core/result.h"
#include "editor/ui/ui_texture.h"
#include "editor/ui/vk_support.h"

namespace zerel::editor {

// Frames handed over from the worker's read-back thread; only the newest is kept.
class FrameMailbox {
public:
    // False when the frame shows what the last one did (nothing to repaint for).
    bool put(Image image);
    std::optional<Image> take();

private:
    std::mutex mutex_;
    std::optional<Image> newest_;
    Image last_;
};

// Keeps one read-back of the worker's next frame asked at a time; a frame
// that shows something new asks for a repaint.
class FrameMirror {
public:
    using ReadFrame = std::function<void(std::function<void(Result<Image>)>)>;
    FrameMirror(ReadFrame read, std::function<void()> repaint)
        : state_(std::make_shared<State>()), read_(std::move(read)), repaint_(std::move(repaint)) {}
    // Asks for the next frame unless a read-back is already pending.
    void ask();
    std::optional<Image> take() { return state_->mailbox.take(); }

private:
    struct State {
        FrameMailbox mailbox;
        std::atomic<bool> asked{false};
    };
    std::shared_ptr<State> state_;
    ReadFrame read_;
    std::function<void()> repaint_;
};

class FrameTexture {
public:
    FrameTexture(VkPhysicalDevice physical, VkDevice device, VkQueue queue, uint32_t queue_family,
                 VkDescriptorPool pool)
        : physical_(physical), device_(device), queue_(queue), queue_family_(queue_family), pool_(pool) {}
    ~FrameTexture();
    FrameTexture(const FrameTexture&) = delete;
    FrameTexture& operator=(const FrameTexture&) = delete;

    // Copies an RGBA8 frame into the image (rebuilt when its size changes); waits for the copy.
    Status upload(const Image& image);
    // The toolkit texture id, or null before the first frame.
    void* texture() { return image_.image ? &ui_texture_ : nullptr; }
    uint32_t width() const { return width_; }
    uint32_t height() const { return height_; }

private:
    Status create_shared();
    Status create_sized(uint32_t width, uint32_t height);
    void destroy_sized();

    VkPhysicalDevice physical_;
    VkDevice device_;
    VkQueue queue_;
    uint32_t queue_family_;
    VkDescriptorPool pool_;
    VkSampler sampler_ = VK_NULL_HANDLE;
    VkDescriptorSetLayout set_layout_ = VK_NULL_HANDLE;
    VkPipelineLayout pipeline_layout_ = VK_NULL_HANDLE;
    VkCommandPool command_pool_ = VK_NULL_HANDLE;
    VkCommandBuffer commands_ = VK_NULL_HANDLE;
    VkDescriptorSet set_ = VK_NULL_HANDLE;
    VkImageParts image_;
    VkHostBuffer staging_;
    uint32_t width_ = 0, height_ = 0;
    UiTexture ui_texture_;
};

}  // namespace zerel::editor
