// The viewport's descriptor sets over the worker's hand-off textures, laid out like the
// toolkit's own so its pipeline draws them.
#include "editor/ui/frame_texture.h"

#include "editor/ui/vk_support.h"

namespace zerel::editor {

TextureRegistry::Device shared_registry_device(const std::shared_ptr<gpu::Device>& device) {
    const NativeVulkanHandles native = NativeVulkanHandles::of(*device->native_vulkan());
    auto submit = [weak = std::weak_ptr<gpu::Device>(device)](uint32_t count, const VkSubmitInfo* submits,
                                                              VkFence fence) {
        auto shared = weak.lock();
        if (!shared) return VK_ERROR_DEVICE_LOST;
        VkResult result = VK_ERROR_DEVICE_LOST;
        shared->submit_native(
            [&](void* queue) { result = vkQueueSubmit(static_cast<VkQueue>(queue), count, submits, fence); });
        return result;
    };
    return {native.physical, native.device, native.queue, native.queue_family, std::move(submit)};
}

ViewportTexture::ViewportTexture(std::shared_ptr<gpu::Device> device, VkDescriptorPool pool,
                                 std::shared_ptr<worker::ViewportExchange> exchange)
    : device_(std::move(device)), pool_(pool), exchange_(std::move(exchange)) {
    if (auto native = device_ ? device_->native_vulkan() : std::nullopt)
        vk_device_ = static_cast<VkDevice>(native->device);
}

ViewportTexture::~ViewportTexture() {
    if (!vk_device_) return;
    gpu::SubmissionIndex last = 0;
    for (const SlotSet& slot : sets_) last = std::max(last, slot.last_use);
    if (last) (void)device_->poll(gpu::PollMode::Wait, last);
    for (SlotSet& slot : sets_)
        if (slot.set) vkFreeDescriptorSets(vk_device_, pool_, 1, &slot.set);
    if (pipeline_layout_) vkDestroyPipelineLayout(vk_device_, pipeline_layout_, nullptr);
    if (set_layout_) vkDestroyDescriptorSetLayout(vk_device_, set_layout_, nullptr);
    if (sampler_) vkDestroySampler(vk_device_, sampler_, nullptr);
}

// The sampler, set layout and pipeline layout match the toolkit's renderer, so a set bound
// through our layout is compatible with the pipeline it draws with.
Status ViewportTexture::create_shared() {
    VkSamplerCreateInfo sampler{VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO};
    sampler.magFilter = VK_FILTER_LINEAR;
    sampler.minFilter = VK_FILTER_LINEAR;
    sampler.mipmapMode = VK_SAMPLER_MIPMAP_MODE_LINEAR;
    sampler.addressModeU = sampler.addressModeV = sampler.addressModeW = VK_SAMPLER_ADDRESS_MODE_REPEAT;
    sampler.minLod = -1000;
    sampler.maxLod = 1000;
    sampler.maxAnisotropy = 1.0f;
    ZEREL_VK_CHECK("Creating the viewport sampler",
                   vkCreateSampler(vk_device_, &sampler, nullptr, &sampler_));
    VkDescriptorSetLayoutBinding binding{};
    binding.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
    binding.descriptorCount = 1;
    binding.stageFlags = VK_SHADER_STAGE_FRAGMENT_BIT;
    binding.pImmutableSamplers = &sampler_;
    VkDescriptorSetLayoutCreateInfo layout{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
    layout.bindingCount = 1;
    layout.pBindings = &binding;
    ZEREL_VK_CHECK("Creating the viewport set layout",
                   vkCreateDescriptorSetLayout(vk_device_, &layout, nullptr, &set_layout_));
    VkPushConstantRange push{VK_SHADER_STAGE_VERTEX_BIT, 0, sizeof(float) * 4};
    VkPipelineLayoutCreateInfo pipeline{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
    pipeline.setLayoutCount = 1;
    pipeline.pSetLayouts = &set_layout_;
    pipeline.pushConstantRangeCount = 1;
    pipeline.pPushConstantRanges = &push;
    ZEREL_VK_CHECK("Creating the viewport pipeline layout",
                   vkCreatePipelineLayout(vk_device_, &pipeline, nullptr, &pipeline_layout_));
    for (SlotSet& slot : sets_) {
        VkDescriptorSetAllocateInfo allocate{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
        allocate.descriptorPool = pool_;
        allocate.descriptorSetCount = 1;
        allocate.pSetLayouts = &set_layout_;
        ZEREL_VK_CHECK("Allocating the viewport set",
                       vkAllocateDescriptorSets(vk_device_, &allocate, &slot.set));
    }
    ui_texture_.pipeline_layout = pipeline_layout_;
    return Status();
}

Status ViewportTexture::refresh() {
    if (!vk_device_ || !exchange_) return Status();
    std::optional<worker::ViewportExchange::Shown> shown = exchange_->take_newest();
    if (!shown || !shown->view) return Status();
    if (!set_layout_) ZEREL_TRY(create_shared());
    SlotSet& slot = sets_[shown->slot];
    if (slot.generation != shown->generation) {
        // A set may not change under a submission that still reads through it.
        if (slot.last_use) (void)device_->poll(gpu::PollMode::Wait, slot.last_use);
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
    slot_ = shown->slot;
    ui_texture_.descriptor_set = slot.set;
    width_ = shown->width;
    height_ = shown->height;
    frame_ = shown->frame;
    return Status();
}

void ViewportTexture::sampled_by(gpu::SubmissionIndex index) {
    if (width_) sets_[slot_].last_use = index;
}

}  // namespace zerel::editor
