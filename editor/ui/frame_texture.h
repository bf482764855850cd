// The worker's newest finished frame as the viewport's texture. Where the worker and the UI share
// one device, the hand-off texture the worker copied its frame into is sampled directly through
// our own descriptor set, which the viewport panel draws; where the UI has a device of its own,
// the frame's host pixels are uploaded into a registry texture on it.
#pragma once

#include <vulkan/vulkan.h>

#include <array>
#include <memory>
#include <optional>

#include "core/result.h"
#include "editor/ui/texture_registry.h"
#include "editor/ui/ui_texture.h"
#include "editor/worker/viewport_exchange.h"
#include "render/gpu/gpu.h"

namespace zerel::editor {

// The texture registry's view of the shared device: its submissions take the device's queue lock.
TextureRegistry::Device shared_registry_device(const std::shared_ptr<gpu::Device>& device);

class ViewportTexture {
public:
    // Without a registry (its pipeline failed to build) the viewport shows no frame.
    ViewportTexture(std::shared_ptr<gpu::Device> device, VkDescriptorPool pool,
                    std::shared_ptr<worker::ViewportExchange> exchange,
                    std::shared_ptr<TextureRegistry> registry);
    ~ViewportTexture();
    ViewportTexture(const ViewportTexture&) = delete;
    ViewportTexture& operator=(const ViewportTexture&) = delete;

    // Takes the worker's newest finished frame; called only by frames that paint. A descriptor
    // set earlier UI submissions sampled through is rewritten only once they have finished.
    Status refresh();
    // The UI submission that samples the current frame.
    void sampled_by(gpu::SubmissionIndex index);
    // The window shows a picture of worker frame `frame` (0: none yet).
    void presented(uint64_t frame);

    // The toolkit texture id (stable: its set changes with the frame), or null before the first frame.
    void* texture() {
        if (uploaded_) return uploaded_;
        return width_ ? &ui_texture_ : nullptr;
    }
    uint32_t width() const { return width_; }
    uint32_t height() const { return height_; }
    // The worker frame number shown, 0 before the first.
    uint64_t frame() const { return frame_; }
    // The version of the pixels `texture` draws when it is the view of a worker image, which no
    // registry holds: the frame it shows, as each frame is finished once. None for other ids.
    std::optional<uint64_t> frame_version(const void* texture) const {
        if (texture == &ui_texture_) return frame_;
        return std::nullopt;
    }

private:
    Status allocate_sets();
    Status upload(const worker::ViewportExchange::Shown& shown);

    struct SlotSet {
        VkDescriptorSet set = VK_NULL_HANDLE;
        uint64_t generation = 0;
        gpu::SubmissionIndex last_use = 0;
    };

    std::shared_ptr<gpu::Device> device_;
    VkDevice vk_device_ = VK_NULL_HANDLE;
    VkDescriptorPool pool_;
    std::shared_ptr<worker::ViewportExchange> exchange_;
    std::shared_ptr<TextureRegistry> registry_;
    void* uploaded_ = nullptr;  // the registry texture of host pixels
    std::shared_ptr<const Image> uploaded_pixels_;
    bool allocated_ = false;
    std::array<SlotSet, worker::ViewportExchange::kSlots> sets_{};
    uint32_t slot_ = 0;
    uint32_t width_ = 0, height_ = 0;
    uint64_t frame_ = 0;
    UiTexture ui_texture_;
};

}  // namespace zerel::editor
