// Painting the toolkit's draw data into an image of our own and copying it out for reading.
#include "editor/ui/offscreen_target.h"

#include <backends/imgui_impl_vulkan.h>

#include "editor/ui/tile_paint.h"
#include "editor/ui/ui_texture.h"
#include "editor/worker/readback_rows.h"

namespace zerel::editor {

namespace {

// The clear colour: 8/255 grey at 180/255 alpha, premultiplied.
constexpr float kClearGrey = 8.0f / 255.0f * 180.0f / 255.0f;
constexpr float kClearAlpha = 180.0f / 255.0f;

// Tells image_of whether the copied bytes start with blue and need swapping to RGBA.
bool blue_first(VkFormat format) {
    return format == VK_FORMAT_B8G8R8A8_UNORM || format == VK_FORMAT_B8G8R8A8_SRGB;
}

}  // namespace

// Without a device, or with one that has no native Vulkan handles, vk_device_ stays null: create
// then returns an error and the destructor has nothing to free. The handles belong to the shared
// device and are not destroyed here.
OffscreenTarget::OffscreenTarget(std::shared_ptr<gpu::Device> device) : device_(std::move(device)) {
    if (auto native = device_ ? device_->native_vulkan() : std::nullopt) {
        physical_ = static_cast<VkPhysicalDevice>(native->physical);
        vk_device_ = static_cast<VkDevice>(native->device);
        queue_family_ = native->queue_family;
    }
}

OffscreenTarget::~OffscreenTarget() {
    if (!vk_device_) return;
    // The GPU may still be using the image, framebuffer and commands, so they are freed only after
    // the last submission ends. Index 0 stands for no submission yet.
    if (last_submission_) (void)device_->poll(gpu::PollMode::Wait, last_submission_);
    destroy_sized();
    if (command_pool_) vkDestroyCommandPool(vk_device_, command_pool_, nullptr);
    if (render_pass_) vkDestroyRenderPass(vk_device_, render_pass_, nullptr);
    if (keep_pass_) vkDestroyRenderPass(vk_device_, keep_pass_, nullptr);
}

Status OffscreenTarget::create(VkFormat format, uint32_t width, uint32_t height) {
    if (!vk_device_) return Error("The off-screen target needs a Vulkan device");
    format_ = format;
    // A paint waits for the copy that read the last one; the copy waits for the paint. Both passes
    // have the same dependencies, as compatible passes must.
    VkSubpassDependency before{};
    // srcAccessMask stays 0 because the earlier copy only reads the image: there are no writes of
    // its own to make available, and ordering the stages is enough.
    before.srcSubpass = VK_SUBPASS_EXTERNAL;
    before.dstSubpass = 0;
    before.srcStageMask = VK_PIPELINE_STAGE_TRANSFER_BIT;
    before.dstStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
    before.dstAccessMask = VK_ACCESS_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
    // Makes the colour writes visible to the copy that record places right after the pass, so that
    // copy needs no image barrier.
    VkSubpassDependency after{};
    after.srcSubpass = 0;
    after.dstSubpass = VK_SUBPASS_EXTERNAL;
    after.srcStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
    after.dstStageMask = VK_PIPELINE_STAGE_TRANSFER_BIT;
    after.srcAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
    after.dstAccessMask = VK_ACCESS_TRANSFER_READ_BIT;
    const VkSubpassDependency dependencies[] = {before, after};
    // The undefined initial layout lets the driver drop the old pixels, which is fine only because
    // this pass clears the whole target. It also accepts a newly made image, which the keep pass
    // cannot.
    ZEREL_TRY(create_colour_pass(vk_device_, format, VK_ATTACHMENT_LOAD_OP_CLEAR, VK_IMAGE_LAYOUT_UNDEFINED,
                                 VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, dependencies, render_pass_));
    // The pass that draws over what the target holds.
    ZEREL_TRY(create_colour_pass(vk_device_, format, VK_ATTACHMENT_LOAD_OP_LOAD,
                                 VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                                 dependencies, keep_pass_));
    ZEREL_TRY(create_command_buffer(vk_device_, queue_family_, command_pool_, commands_));
    // Comes last because the framebuffer is made against render_pass_. The keep pass uses the same
    // framebuffer, which Vulkan allows since the two passes are compatible.
    return resize(width, height);
}

// Frees what depends on the size and forgets the held paint, so the next record paints whole. The
// zeroed size keeps resize from taking its early return before a new target exists.
void OffscreenTarget::destroy_sized() {
    held_ = PaintTiles();
    if (framebuffer_) vkDestroyFramebuffer(vk_device_, framebuffer_, nullptr);
    framebuffer_ = VK_NULL_HANDLE;
    destroy_image_2d(vk_device_, target_);
    width_ = height_ = 0;
}

Status OffscreenTarget::resize(uint32_t width, uint32_t height) {
    if (width == width_ && height == height_ && target_.image) return Status();
    // The old image may still be in use by the last submission, so it must finish before the image
    // is destroyed.
    if (last_submission_) (void)device_->poll(gpu::PollMode::Wait, last_submission_);
    destroy_sized();
    ZEREL_TRY(create_image_2d(physical_, vk_device_, format_, width, height,
                              VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT,
                              target_));
    ZEREL_TRY(create_colour_framebuffer(vk_device_, render_pass_, target_.view, width, height, framebuffer_));
    // The size is stored only once both the image and the framebuffer exist. After a failure it
    // stays 0×0, and a later call with the same size tries again.
    width_ = width;
    height_ = height;
    return Status();
}

Result<std::optional<OffscreenTarget::Capture>> OffscreenTarget::record(ImDrawData* draw_data, bool capture,
                                                                        const TextureVersion* changed_only) {
    // Scissors of whole pixels map back to clip rectangles exactly only at a scale of 1; another
    // scale, or no versions, paints whole.
    std::optional<std::vector<PixelRect>> damage;
    if (changed_only && draw_data && draw_data->FramebufferScale.x == 1.0f &&
        draw_data->FramebufferScale.y == 1.0f) {
        PaintTiles now = PaintTiles::of(*draw_data, width_, height_, *changed_only);
        // After a resize or a whole paint held_ is 0×0, so damage stays unset and this frame
        // paints whole. Its tiles are still stored below, so the next frame can paint only the
        // differences.
        if (held_.width() == width_ && held_.height() == height_ && width_ > 0)
            damage = now.changed_since(held_);
        held_ = std::move(now);
    } else {
        // This paint has no tile hashes to compare with, so the next one must not be treated as a
        // change to it.
        held_ = PaintTiles();
    }
    // Vulkan forbids resetting a command buffer that is still pending, which is why the previous
    // submission must have finished.
    ZEREL_VK_CHECK("Resetting the off-screen commands", vkResetCommandBuffer(commands_, 0));
    VkCommandBufferBeginInfo begin{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    ZEREL_VK_CHECK("Recording the off-screen frame", vkBeginCommandBuffer(commands_, &begin));
    VkClearValue clear{};
    clear.color = {{kClearGrey, kClearGrey, kClearGrey, kClearAlpha}};
    VkRenderPassBeginInfo pass{VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO};
    // An empty damage list still selects the keep pass: nothing changed, so the old pixels are
    // loaded rather than cleared.
    pass.renderPass = damage ? keep_pass_ : render_pass_;
    pass.framebuffer = framebuffer_;
    pass.renderArea.extent = {width_, height_};
    pass.clearValueCount = damage ? 0 : 1;
    pass.pClearValues = &clear;
    vkCmdBeginRenderPass(commands_, &pass, VK_SUBPASS_CONTENTS_INLINE);
    if (damage) {
        // Damage is only ever set when draw_data is not null, so it can be dereferenced here.
        record_changed_tiles(commands_, *draw_data, *damage, clear);
    } else if (draw_data) {
        set_ui_command_buffer(commands_);
        ImGui_ImplVulkan_RenderDrawData(draw_data, commands_);
        set_ui_command_buffer(nullptr);
    }
    vkCmdEndRenderPass(commands_);
    std::optional<Capture> made;
    if (capture) {
        // Rows are padded for the copy: at 300 pixels wide a row has 1200 bytes and takes 1280, so
        // 200 rows need 256000 bytes.
        Capture c{{}, 0, width_, height_, padded_bytes_per_row(width_)};
        c.size = uint64_t(c.bytes_per_row) * height_;
        c.buffer = device_->create_buffer(
            {"ZEREL headless capture", c.size, gpu::BufferUsage::MapRead | gpu::BufferUsage::CopyDst});
        const auto buffer = reinterpret_cast<VkBuffer>(device_->native_buffer(c.buffer));
        if (!buffer) return Error("Creating the capture buffer failed");
        VkBufferImageCopy region{};
        // Vulkan counts this in pixels, not bytes: a pitch of 1280 bytes is 320 pixels of 4 bytes.
        region.bufferRowLength = c.bytes_per_row / 4;
        region.bufferImageHeight = height_;
        region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
        region.imageExtent = {width_, height_, 1};
        // Both passes leave the image in the transfer source layout, so it can be copied without a
        // transition.
        vkCmdCopyImageToBuffer(commands_, target_.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, buffer, 1,
                               &region);
        // Waiting for the GPU does not by itself make its writes visible to the CPU; this barrier
        // does so for the mapped read.
        VkBufferMemoryBarrier host{VK_STRUCTURE_TYPE_BUFFER_MEMORY_BARRIER};
        host.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
        host.dstAccessMask = VK_ACCESS_HOST_READ_BIT;
        host.srcQueueFamilyIndex = host.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        host.buffer = buffer;
        host.size = VK_WHOLE_SIZE;
        vkCmdPipelineBarrier(commands_, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_HOST_BIT, 0, 0,
                             nullptr, 1, &host, 0, nullptr);
        made = c;
    }
    ZEREL_VK_CHECK("Recording the off-screen frame", vkEndCommandBuffer(commands_));
    return made;
}

// Passes no fence and leaves last_submission_ alone; paint_and_read stores the index that
// submit_native returns. A caller that submits by another route has to know itself when the work
// is done before it records, resizes or destroys the target.
VkResult OffscreenTarget::submit_recorded(void* queue) {
    VkSubmitInfo submit{VK_STRUCTURE_TYPE_SUBMIT_INFO};
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &commands_;
    return vkQueueSubmit(static_cast<VkQueue>(queue), 1, &submit, VK_NULL_HANDLE);
}

Result<Image> OffscreenTarget::image_of(const Capture& capture, std::span<const std::byte> bytes) const {
    Image image = ZEREL_TRY(unpad_rows(bytes, capture.width, capture.height, capture.bytes_per_row));
    // Swaps the first and third byte of each pixel: blue 10, green 20, red 30, alpha 255 becomes
    // 30, 20, 10, 255.
    if (blue_first(format_))
        for (size_t i = 0; i < image.pixels.size(); i += 4) std::swap(image.pixels[i], image.pixels[i + 2]);
    return image;
}

Result<Image> OffscreenTarget::paint_and_read(ImDrawData* draw_data) {
    if (last_submission_) (void)device_->poll(gpu::PollMode::Wait, last_submission_);
    std::optional<Capture> capture = ZEREL_TRY(record(draw_data, true));
    VkResult submitted = VK_SUCCESS;
    // The lambda's result is read just below, so this relies on submit_native running it before
    // returning.
    last_submission_ = device_->submit_native([&](void* queue) { submitted = submit_recorded(queue); });
    // This error stands unless the mapping callback replaces it.
    Result<Image> image = Error("Screenshot readback failed: the mapping never finished");
    if (submitted != VK_SUCCESS) image = vk_failure("Submitting the off-screen frame", submitted);
    device_->map_read(capture->buffer, 0, capture->size, [&](Result<std::span<const std::byte>> mapped) {
        // Keeps the submission error set above instead of returning pixels that were never
        // painted.
        if (submitted != VK_SUCCESS) return;
        image = mapped ? image_of(*capture, *mapped)
                       : Result<Image>(Error("Screenshot readback failed: " + mapped.error().one_line()));
    });
    // The mapping waits for everything submitted before it, the frame worker's work on the shared
    // device too, so wait for all of it: a wait for this submission alone can return before the
    // mapping is due, and another thread's poll would then run the callback after this frame ends.
    const auto polled = device_->poll(gpu::PollMode::Wait, std::nullopt);
    if (const auto* failed = std::get_if<gpu::PollError>(&polled))
        image = Error("Screenshot readback failed: " + failed->message);
    // Destroyed only after the poll, when the callback no longer needs the mapped bytes.
    device_->destroy(capture->buffer);
    return image;
}

}  // namespace zerel::editor
