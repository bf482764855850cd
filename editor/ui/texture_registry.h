// The UI renderer's own textures: RGBA pictures uploaded to the UI's device,
// drawn from the toolkit's vertices by a pipeline of ours (the toolkit's
// blending, a sampler clamped to the edge) between the callbacks of
// ui_texture.h. A released texture lives on until the GPU has finished every
// frame that was submitted before its release was noticed.
#pragma once

#include <vulkan/vulkan.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/image/image.h"
#include "core/result.h"
#include "editor/ui/ui_texture.h"
#include "editor/ui/vk_support.h"

namespace zerel::editor {

class ThumbnailTextures;

class TextureRegistry {
public:
    struct Device {
        VkPhysicalDevice physical = VK_NULL_HANDLE;
        VkDevice device = VK_NULL_HANDLE;
        VkQueue queue = VK_NULL_HANDLE;
        uint32_t queue_family = 0;
        // Submits to the queue; empty means vkQueueSubmit (a shared queue passes its locked submit).
        std::function<VkResult(uint32_t count, const VkSubmitInfo* submits, VkFence fence)> submit;
        // Whether the queue runs a driver's first-use compile, behind which an upload would wait;
        // empty means never.
        std::function<bool()> queue_held;
    };

    // `render_pass` is compatible with every pass the toolkit's draw data is painted in.
    static Result<std::unique_ptr<TextureRegistry>> create(Device device, VkRenderPass render_pass);
    ~TextureRegistry();
    TextureRegistry(const TextureRegistry&) = delete;
    TextureRegistry& operator=(const TextureRegistry&) = delete;

    // An RGBA8 texture of `image` (straight alpha), its texture id a UiTexture for
    // add_ui_texture_image and begin_ui_texture.
    Result<void*> create_texture(const std::string& name, const Image& image);
    // Replaces the pixels of [x, x + w) × [y, y + h) with `pixels` (RGBA8, w × h);
    // frames submitted earlier still see the old pixels.
    Status update(void* texture, uint32_t x, uint32_t y, const Image& pixels);
    // The texture is destroyed once the frames that may still draw it are done.
    void release(void* texture);
    // Whether an upload now would wait behind a driver's first-use compile in the queue.
    bool queue_held() const { return device_.queue_held && device_.queue_held(); }

    // Called at the start of every frame of the host, before the UI pass: frees what the GPU is done
    // with and fences what was released since the last call.
    void begin_frame();

    // How the registry's pictures are drawn, for sets made elsewhere (the viewport's frames).
    struct DrawLayout {
        VkDescriptorSetLayout set_layout = VK_NULL_HANDLE;  // one combined image sampler, clamped
        VkPipelineLayout pipeline_layout = VK_NULL_HANDLE;
        VkPipeline pipeline = VK_NULL_HANDLE;
    };
    DrawLayout draw_layout() const { return {set_layout_, pipeline_layout_, pipeline_}; }

    // The texture's own size in pixels, or none for an id the registry does not hold.
    std::optional<std::array<uint32_t, 2>> size(const void* texture) const;
    std::string name(const void* texture) const;
    // A number that changes whenever the pixels the texture id draws do (its creation, each update),
    // never the same for two textures; 0 for an id the registry does not hold.
    uint64_t version(const void* texture) const;
    size_t live_count() const { return textures_.size(); }
    size_t retired_count() const;

private:
    struct Texture {
        UiTexture ui;  // first: the texture id points at it
        std::string name;
        uint32_t width = 0, height = 0;
        uint64_t version = 0;
        VkImageParts image;
        VkDescriptorSet set = VK_NULL_HANDLE;
        VkDescriptorPool pool = VK_NULL_HANDLE;
    };
    struct Retired {
        std::vector<std::unique_ptr<Texture>> textures;
        VkFence fence = VK_NULL_HANDLE;  // null until a frame start fences them
    };

    explicit TextureRegistry(Device device) : device_(std::move(device)) {}
    Status create_shared(VkRenderPass render_pass);
    Status create_pipeline(VkRenderPass render_pass);
    Result<VkDescriptorSet> allocate_set(VkDescriptorPool& pool);
    Status upload(Texture& texture, uint32_t x, uint32_t y, const Image& pixels, bool first);
    VkResult submit(uint32_t count, const VkSubmitInfo* submits, VkFence fence);
    void destroy(Texture& texture);

    Device device_;
    VkSampler sampler_ = VK_NULL_HANDLE;
    VkDescriptorSetLayout set_layout_ = VK_NULL_HANDLE;
    VkPipelineLayout pipeline_layout_ = VK_NULL_HANDLE;
    VkPipeline pipeline_ = VK_NULL_HANDLE;
    std::vector<VkDescriptorPool> pools_;
    VkCommandPool command_pool_ = VK_NULL_HANDLE;
    VkCommandBuffer commands_ = VK_NULL_HANDLE;
    VkFence upload_fence_ = VK_NULL_HANDLE;
    std::unordered_map<const void*, std::unique_ptr<Texture>> textures_;
    std::vector<std::unique_ptr<Texture>> released_;  // not yet fenced
    std::vector<Retired> retired_;
    uint64_t last_version_ = 0;
};

// The thumbnail cache's view of `registry`; once the registry is gone it creates and releases nothing.
std::shared_ptr<ThumbnailTextures> thumbnail_textures(const std::shared_ptr<TextureRegistry>& registry);

// The pixel versions `registry` gives its texture ids, for a paint that draws only what changed; 0 for
// every id once the registry is gone.
std::function<uint64_t(const void*)> texture_versions(const std::shared_ptr<TextureRegistry>& registry);

}  // namespace zerel::editor
