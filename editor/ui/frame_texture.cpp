// The viewport's descriptor sets over the worker's hand-off textures, drawn by the texture
// registry's pipeline through its set layout.
#include "editor/ui/frame_texture.h"

#include "editor/ui/vk_support.h"

namespace zerel::editor {

// Puts the worker's newest frame behind a texture the viewport can draw. refresh either points the
// slot's descriptor set at the worker's image view or hands host pixels to upload, which keeps
// them in a registry texture. sampled_by stamps the current slot with the UI submission that reads
// it, and both refresh and the destructor wait for that stamp before a set is rewritten or freed,
// so it has to follow each submission that draws the frame. The registry reaches the shared device
// through callbacks that hold it weakly and do not keep it alive.
TextureRegistry::Device shared_registry_device(const std::shared_ptr<gpu::Device>& device) {
    const NativeVulkanHandles native = NativeVulkanHandles::of(*device->native_vulkan());
    auto submit = [weak = std::weak_ptr<gpu::Device>(device)](uint32_t count, const VkSubmitInfo* submits,
                                                              VkFence fence) {
        auto shared = weak.lock();
        if (!shared) return VK_ERROR_DEVICE_LOST;
        // Starts as a failure, so the caller sees success only if the callback ran and
        // vkQueueSubmit returned it.
        VkResult result = VK_ERROR_DEVICE_LOST;
        shared->submit_native(
            [&](void* queue) { result = vkQueueSubmit(static_cast<VkQueue>(queue), count, submits, fence); });
        return result;
    };
    // Once the device is gone this answers false.
    auto queue_held = [weak = std::weak_ptr<gpu::Device>(device)] {
        auto shared = weak.lock();
        return shared && shared->first_use_on_gpu();
    };
    return {native.physical,     native.device,     native.queue,
            native.queue_family, std::move(submit), std::move(queue_held)};
}

ViewportTexture::ViewportTexture(std::shared_ptr<gpu::Device> device, VkDescriptorPool pool,
                                 std::shared_ptr<worker::ViewportExchange> exchange,
                                 std::shared_ptr<TextureRegistry> registry)
    : device_(std::move(device)),
      pool_(pool),
      exchange_(std::move(exchange)),
      registry_(std::move(registry)) {
    // Without a device or its Vulkan handles vk_device_ stays null, and refresh then succeeds
    // without ever showing a frame.
    if (auto native = device_ ? device_->native_vulkan() : std::nullopt)
        vk_device_ = static_cast<VkDevice>(native->device);
}

ViewportTexture::~ViewportTexture() {
    if (uploaded_) registry_->release(uploaded_);
    if (!vk_device_) return;
    // Submission indices grow, so waiting for the highest one covers the other slots too. Zero
    // means no submission has sampled a set.
    gpu::SubmissionIndex last = 0;
    for (const SlotSet& slot : sets_) last = std::max(last, slot.last_use);
    if (last) (void)device_->poll(gpu::PollMode::Wait, last);
    for (SlotSet& slot : sets_)
        if (slot.set) vkFreeDescriptorSets(vk_device_, pool_, 1, &slot.set);
}

// Runs on the first frame that comes as an image view, so a viewport fed with host pixels never
// takes sets from the pool. The sets use the registry's set layout because its pipeline draws
// them. The destructor frees them one by one, which Vulkan allows only for a pool created with the
// free-descriptor-set flag.
Status ViewportTexture::allocate_sets() {
    const TextureRegistry::DrawLayout layout = registry_->draw_layout();
    for (SlotSet& slot : sets_) {
        VkDescriptorSetAllocateInfo allocate{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
        allocate.descriptorPool = pool_;
        allocate.descriptorSetCount = 1;
        allocate.pSetLayouts = &layout.set_layout;
        ZEREL_VK_CHECK("Allocating the viewport set",
                       vkAllocateDescriptorSets(vk_device_, &allocate, &slot.set));
    }
    ui_texture_.pipeline_layout = layout.pipeline_layout;
    ui_texture_.pipeline = layout.pipeline;
    allocated_ = true;
    return Status();
}

Status ViewportTexture::refresh() {
    if (!vk_device_ || !exchange_ || !registry_) return Status();
    std::optional<worker::ViewportExchange::Shown> shown = exchange_->take_newest();
    // Host pixels take the upload path and need no descriptor set.
    if (shown && shown->pixels) return upload(*shown);
    // With nothing new to show, the previous picture and its size stay in place.
    if (!shown || !shown->view) return Status();
    if (!allocated_) ZEREL_TRY(allocate_sets());
    SlotSet& slot = sets_[shown->slot];
    // A changed generation means the set was written for an earlier image of this slot. While it
    // matches, the set is reused with neither a wait nor a write.
    if (slot.generation != shown->generation) {
        // A set may not change under a submission that still reads through it.
        if (slot.last_use) (void)device_->poll(gpu::PollMode::Wait, slot.last_use);
        // The sampler is null, which Vulkan accepts for this descriptor type only when the set
        // layout carries an immutable sampler.
        VkDescriptorImageInfo image{VK_NULL_HANDLE, reinterpret_cast<VkImageView>(shown->view),
                                    VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
        VkWriteDescriptorSet write{VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
        write.dstSet = slot.set;
        write.descriptorCount = 1;
        write.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
        write.pImageInfo = &image;
        vkUpdateDescriptorSets(vk_device_, 1, &write, 0, nullptr);
        slot.generation = shown->generation;
    }
    // Remembered so that sampled_by stamps the slot now on show.
    slot_ = shown->slot;
    ui_texture_.descriptor_set = slot.set;
    width_ = shown->width;
    height_ = shown->height;
    frame_ = shown->frame;
    return Status();
}

// The registry keeps the pixels frames submitted earlier sample; a frame of another size gets a
// texture of its own.
Status ViewportTexture::upload(const worker::ViewportExchange::Shown& shown) {
    // Comparing pointers is enough: uploaded_pixels_ keeps the last image alive, so a new image
    // cannot turn up at the same address.
    if (uploaded_ && shown.pixels == uploaded_pixels_) return Status();
    const Image& pixels = *shown.pixels;
    if (uploaded_ && (pixels.width != width_ || pixels.height != height_)) {
        registry_->release(uploaded_);
        // Cleared so that the code below creates a texture of the new size and the destructor does
        // not release the old one again.
        uploaded_ = nullptr;
    }
    if (uploaded_)
        ZEREL_TRY(registry_->update(uploaded_, 0, 0, pixels));
    else
        uploaded_ = ZEREL_TRY(registry_->create_texture("Viewport frame", pixels));
    uploaded_pixels_ = shown.pixels;
    slot_ = shown.slot;
    width_ = pixels.width;
    height_ = pixels.height;
    frame_ = shown.frame;
    return Status();
}

void ViewportTexture::sampled_by(gpu::SubmissionIndex index) {
    // The width is 0 until a first frame is shown, so earlier submissions stamp no slot.
    if (width_) sets_[slot_].last_use = index;
}

void ViewportTexture::presented(uint64_t frame) {
    if (exchange_ && frame) exchange_->presented(frame);
}

}  // namespace zerel::editor
