// Painting the toolkit's draw data into an image of our own and reading it back.
#include "editor/ui/offscreen_target.h"

#include <backends/imgui_impl_vulkan.h>

#include <cstring>

#include "editor/ui/ui_texture.h"
#include "editor/ui/vk_support.h"

namespace zerel::editor {

namespace {

// The clear colour: 8/255 grey at 180/255 alpha, premultiplied.
constexpr float kClearGrey = 8.0f / 255.0f * 180.0f / 255.0f;
constexpr float kClearAlpha = 180.0f / 255.0f;

bool blue_first(VkFormat format) {
    return format == VK_FORMAT_B8G8R8A8_UNORM || format == VK_FORMAT_B8G8R8A8_SRGB;
}

}  // namespace

OffscreenTarget::~OffscreenTarget() {
    if (!device_) return;
    vkDeviceWaitIdle(device_);
    destroy_sized();
    if (fence_) vkDestroyFence(device_, fence_, nullptr);
    if (command_pool_) vkDestroyCommandPool(device_, command_pool_, nullptr);
    if (render_pass_) vkDestroyRenderPass(device_, render_pass_, nullptr);
}

Status OffscreenTarget::create(VkFormat format, uint32_t width, uint32_t height) {
    format_ = format;
    VkAttachmentDescription colour{};
    colour.format = format;
    colour.samples = VK_SAMPLE_COUNT_1_BIT;
    colour.loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
    colour.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    colour.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
    colour.stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
    colour.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    colour.finalLayout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
    VkAttachmentReference reference{0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
    VkSubpassDescription subpass{};
    subpass.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
    subpass.colorAttachmentCount = 1;
    subpass.pColorAttachments = &reference;
    VkSubpassDependency after{};
    after.srcSubpass = 0;
    after.dstSubpass = VK_SUBPASS_EXTERNAL;
    after.srcStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
    after.dstStageMask = VK_PIPELINE_STAGE_TRANSFER_BIT;
    after.srcAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
    after.dstAccessMask = VK_ACCESS_TRANSFER_READ_BIT;
    VkRenderPassCreateInfo pass{VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO};
    pass.attachmentCount = 1;
    pass.pAttachments = &colour;
    pass.subpassCount = 1;
    pass.pSubpasses = &subpass;
    pass.dependencyCount = 1;
    pass.pDependencies = &after;
    ZEREL_VK_CHECK("Creating the off-screen pass",
                   vkCreateRenderPass(device_, &pass, nullptr, &render_pass_));
    VkCommandPoolCreateInfo pool{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
    pool.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
    pool.queueFamilyIndex = queue_family_;
    ZEREL_VK_CHECK("Creating the off-screen pool",
                   vkCreateCommandPool(device_, &pool, nullptr, &command_pool_));
    VkCommandBufferAllocateInfo buffer{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
    buffer.commandPool = command_pool_;
    buffer.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    buffer.commandBufferCount = 1;
    ZEREL_VK_CHECK("Allocating the off-screen commands",
                   vkAllocateCommandBuffers(device_, &buffer, &commands_));
    VkFenceCreateInfo fence{VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
    ZEREL_VK_CHECK("Creating the off-screen fence", vkCreateFence(device_, &fence, nullptr, &fence_));
    return resize(width, height);
}

void OffscreenTarget::destroy_sized() {
    if (framebuffer_) vkDestroyFramebuffer(device_, framebuffer_, nullptr);
    framebuffer_ = VK_NULL_HANDLE;
    destroy_image_2d(device_, target_);
    destroy_host_buffer(device_, readback_);
    width_ = height_ = 0;
}

Status OffscreenTarget::resize(uint32_t width, uint32_t height) {
    if (width == width_ && height == height_ && target_.image) return Status();
    ZEREL_VK_CHECK("Waiting for the off-screen target", vkDeviceWaitIdle(device_));
    destroy_sized();
    ZEREL_TRY(create_image_2d(physical_, device_, format_, width, height,
                              VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT,
                              target_));
    ZEREL_TRY(create_host_buffer(physical_, device_, VkDeviceSize(width) * height * 4,
                                 VK_BUFFER_USAGE_TRANSFER_DST_BIT, readback_));
    VkFramebufferCreateInfo framebuffer{VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO};
    framebuffer.renderPass = render_pass_;
    framebuffer.attachmentCount = 1;
    framebuffer.pAttachments = &target_.view;
    framebuffer.width = width;
    framebuffer.height = height;
    framebuffer.layers = 1;
    ZEREL_VK_CHECK("Creating the off-screen framebuffer",
                   vkCreateFramebuffer(device_, &framebuffer, nullptr, &framebuffer_));
    width_ = width;
    height_ = height;
    return Status();
}

Result<Image> OffscreenTarget::paint(ImDrawData* draw_data, bool read) {
    ZEREL_VK_CHECK("Resetting the off-screen commands", vkResetCommandBuffer(commands_, 0));
    VkCommandBufferBeginInfo begin{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    ZEREL_VK_CHECK("Recording the off-screen frame", vkBeginCommandBuffer(commands_, &begin));
    VkClearValue clear{};
    clear.color = {{kClearGrey, kClearGrey, kClearGrey, kClearAlpha}};
    VkRenderPassBeginInfo pass{VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO};
    pass.renderPass = render_pass_;
    pass.framebuffer = framebuffer_;
    pass.renderArea.extent = {width_, height_};
    pass.clearValueCount = 1;
    pass.pClearValues = &clear;
    vkCmdBeginRenderPass(commands_, &pass, VK_SUBPASS_CONTENTS_INLINE);
    set_ui_command_buffer(commands_);
    if (draw_data) ImGui_ImplVulkan_RenderDrawData(draw_data, commands_);
    set_ui_command_buffer(nullptr);
    vkCmdEndRenderPass(commands_);
    if (read) {
        VkBufferImageCopy region{};
        region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
        region.imageExtent = {width_, height_, 1};
        vkCmdCopyImageToBuffer(commands_, target_.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                               readback_.buffer, 1, &region);
        VkBufferMemoryBarrier host{VK_STRUCTURE_TYPE_BUFFER_MEMORY_BARRIER};
        host.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
        host.dstAccessMask = VK_ACCESS_HOST_READ_BIT;
        host.srcQueueFamilyIndex = host.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        host.buffer = readback_.buffer;
        host.size = VK_WHOLE_SIZE;
        vkCmdPipelineBarrier(commands_, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_HOST_BIT, 0, 0,
                             nullptr, 1, &host, 0, nullptr);
    }
    ZEREL_VK_CHECK("Recording the off-screen frame", vkEndCommandBuffer(commands_));
    VkSubmitInfo submit{VK_STRUCTURE_TYPE_SUBMIT_INFO};
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &commands_;
    ZEREL_VK_CHECK("Submitting the off-screen frame", vkQueueSubmit(queue_, 1, &submit, fence_));
    ZEREL_VK_CHECK("Waiting for the off-screen frame",
                   vkWaitForFences(device_, 1, &fence_, VK_TRUE, UINT64_MAX));
    ZEREL_VK_CHECK("Waiting for the off-screen frame", vkResetFences(device_, 1, &fence_));
    Image image;
    if (!read) return image;
    image.width = width_;
    image.height = height_;
    image.format = PixelFormat::R8G8B8A8;
    image.pixels.resize(size_t(width_) * height_ * 4);
    std::memcpy(image.pixels.data(), readback_.mapped, image.pixels.size());
    if (blue_first(format_))
        for (size_t i = 0; i < image.pixels.size(); i += 4) std::swap(image.pixels[i], image.pixels[i + 2]);
    return image;
}

}  // namespace zerel::editor
