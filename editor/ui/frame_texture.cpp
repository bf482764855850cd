// The window's copy of the worker's frame: a staging buffer, a sampled image
// and a descriptor set laid out like the toolkit's own, so its pipeline draws it.
#include "editor/ui/frame_texture.h"

#include <cstring>

namespace zerel::editor {

bool FrameMailbox::put(Image image) {
    std::lock_guard lock(mutex_);
    if (image.width == last_.width && image.height == last_.height && image.pixels == last_.pixels)
        return false;
    last_ = image;
    newest_ = std::move(image);
    return true;
}

std::optional<Image> FrameMailbox::take() {
    std::lock_guard lock(mutex_);
    return std::exchange(newest_, std::nullopt);
}

void FrameMirror::ask() {
    if (!read_ || state_->asked.exchange(true)) return;
    // The answer may come after this mirror is gone: it keeps the state and the repaint alive.
    read_([state = state_, repaint = repaint_](Result<Image> image) {
        const bool fresh = image.ok() && state->mailbox.put(std::move(image).value());
        state->asked.store(false);
        if (fresh && repaint) repaint();
    });
}

FrameTexture::~FrameTexture() {
    if (!device_) return;
    vkDeviceWaitIdle(device_);
    destroy_sized();
    if (set_) vkFreeDescriptorSets(device_, pool_, 1, &set_);
    if (command_pool_) vkDestroyCommandPool(device_, command_pool_, nullptr);
    if (pipeline_layout_) vkDestroyPipelineLayout(device_, pipeline_layout_, nullptr);
    if (set_layout_) vkDestroyDescriptorSetLayout(device_, set_layout_, nullptr);
    if (sampler_) vkDestroySampler(device_, sampler_, nullptr);
}

// The sampler, set layout and pipeline layout match the toolkit's renderer, so a set bound
// through our layout is compatible with the pipeline it draws with.
Status FrameTexture::create_shared() {
    VkSamplerCreateInfo sampler{VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO};
    sampler.magFilter = VK_FILTER_LINEAR;
    sampler.minFilter = VK_FILTER_LINEAR;
    sampler.mipmapMode = VK_SAMPLER_MIPMAP_MODE_LINEAR;
    sampler.addressModeU = sampler.addressModeV = sampler.addressModeW = VK_SAMPLER_ADDRESS_MODE_REPEAT;
    sampler.minLod = -1000;
    sampler.maxLod = 1000;
    sampler.maxAnisotropy = 1.0f;
    ZEREL_VK_CHECK("Creating the viewport sampler", vkCreateSampler(device_, &sampler, nullptr, &sampler_));
    VkDescriptorSetLayoutBinding binding{};
    binding.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
    binding.descriptorCount = 1;
    binding.stageFlags = VK_SHADER_STAGE_FRAGMENT_BIT;
    binding.pImmutableSamplers = &sampler_;
    VkDescriptorSetLayoutCreateInfo layout{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
    layout.bindingCount = 1;
    layout.pBindings = &binding;
    ZEREL_VK_CHECK("Creating the viewport set layout",
                   vkCreateDescriptorSetLayout(device_, &layout, nullptr, &set_layout_));
    VkPushConstantRange push{VK_SHADER_STAGE_VERTEX_BIT, 0, sizeof(float) * 4};
    VkPipelineLayoutCreateInfo pipeline{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
    pipeline.setLayoutCount = 1;
    pipeline.pSetLayouts = &set_layout_;
    pipeline.pushConstantRangeCount = 1;
    pipeline.pPushConstantRanges = &push;
    ZEREL_VK_CHECK("Creating the viewport pipeline layout",
                   vkCreatePipelineLayout(device_, &pipeline, nullptr, &pipeline_layout_));
    VkDescriptorSetAllocateInfo allocate{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
    allocate.descriptorPool = pool_;
    allocate.descriptorSetCount = 1;
    allocate.pSetLayouts = &set_layout_;
    ZEREL_VK_CHECK("Allocating the viewport set", vkAllocateDescriptorSets(device_, &allocate, &set_));
    VkCommandPoolCreateInfo pool{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
    pool.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
    pool.queueFamilyIndex = queue_family_;
    ZEREL_VK_CHECK("Creating the upload pool", vkCreateCommandPool(device_, &pool, nullptr, &command_pool_));
    VkCommandBufferAllocateInfo buffer{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
    buffer.commandPool = command_pool_;
    buffer.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    buffer.commandBufferCount = 1;
    ZEREL_VK_CHECK("Allocating the upload commands", vkAllocateCommandBuffers(device_, &buffer, &commands_));
    ui_texture_.descriptor_set = set_;
    ui_texture_.pipeline_layout = pipeline_layout_;
    return Status();
}

void FrameTexture::destroy_sized() {
    destroy_host_buffer(device_, staging_);
    destroy_image_2d(device_, image_);
    width_ = height_ = 0;
}

Status FrameTexture::create_sized(uint32_t width, uint32_t height) {
    ZEREL_TRY(create_image_2d(physical_, device_, VK_FORMAT_R8G8B8A8_UNORM, width, height,
                              VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT, image_));
    ZEREL_TRY(create_host_buffer(physical_, device_, VkDeviceSize(width) * height * 4,
                                 VK_BUFFER_USAGE_TRANSFER_SRC_BIT, staging_));
    VkDescriptorImageInfo described{VK_NULL_HANDLE, image_.view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
    VkWriteDescriptorSet write{VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
    write.dstSet = set_;
    write.descriptorCount = 1;
    write.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
    write.pImageInfo = &described;
    vkUpdateDescriptorSets(device_, 1, &write, 0, nullptr);
    width_ = width;
    height_ = height;
    return Status();
}

Status FrameTexture::upload(const Image& frame) {
    if (frame.format != PixelFormat::R8G8B8A8 || frame.width == 0 || frame.height == 0 ||
        frame.pixels.size() != size_t(frame.width) * frame.height * 4)
        return Error("The viewport frame is not an RGBA8 image");
    if (!set_) ZEREL_TRY(create_shared());
    // The previous frame may still be sampled; the copy replaces it only when the GPU is done.
    ZEREL_VK_CHECK("Waiting for the window's frames", vkDeviceWaitIdle(device_));
    const bool fresh = frame.width != width_ || frame.height != height_;
    if (fresh) {
        destroy_sized();
        ZEREL_TRY(create_sized(frame.width, frame.height));
    }
    std::memcpy(staging_.mapped, frame.pixels.data(), frame.pixels.size());

    ZEREL_VK_CHECK("Resetting the upload", vkResetCommandBuffer(commands_, 0));
    VkCommandBufferBeginInfo begin{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    ZEREL_VK_CHECK("Recording the upload", vkBeginCommandBuffer(commands_, &begin));
    VkImageMemoryBarrier barrier{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
    barrier.srcAccessMask = 0;
    barrier.dstAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    barrier.oldLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    barrier.newLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
    barrier.srcQueueFamilyIndex = barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.image = image_.image;
    barrier.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    vkCmdPipelineBarrier(commands_, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0,
                         nullptr, 0, nullptr, 1, &barrier);
    VkBufferImageCopy region{};
    region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.imageExtent = {width_, height_, 1};
    vkCmdCopyBufferToImage(commands_, staging_.buffer, image_.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1,
                           &region);
    barrier.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    barrier.dstAccessMask = VK_ACCESS_SHADER_READ_BIT;
    barrier.oldLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
    barrier.newLayout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
    vkCmdPipelineBarrier(commands_, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, 0,
                         0, nullptr, 0, nullptr, 1, &barrier);
    ZEREL_VK_CHECK("Recording the upload", vkEndCommandBuffer(commands_));
    VkSubmitInfo submit{VK_STRUCTURE_TYPE_SUBMIT_INFO};
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &commands_;
    ZEREL_VK_CHECK("Uploading the viewport frame", vkQueueSubmit(queue_, 1, &submit, VK_NULL_HANDLE));
    ZEREL_VK_CHECK("Uploading the viewport frame", vkQueueWaitIdle(queue_));
    return Status();
}

}  // namespace zerel::editor
