// The window's picture in memory of its own device, painted where it changed.
#include "editor/ui/window_canvas.h"

#include "editor/ui/tile_paint.h"
#include "editor/ui/ui_texture.h"

namespace zerel::editor {

// Keeps one picture in a device image and repaints only what differs from the last paint. The
// constructor just stores handles; create() must succeed before resize(), which needs the render
// pass, and resize() before record(). A paint compares the new draw data with the tiles held from
// the last one, redraws the changed rectangles and copies them to the same places in the host
// buffer. The owner submits the commands with the fence, and after it signals reads pixels(). The
// picture, its host copy and the held tiles have to stay in step, so they are dropped together.
WindowCanvas::WindowCanvas(VkPhysicalDevice physical, VkDevice device, uint32_t queue_family, VkFormat format)
    : physical_(physical), device_(device), queue_family_(queue_family), format_(format) {}

// The framebuffer refers to the render pass, so the sized objects go first. The command buffer is
// freed with its pool, and the null checks cover a create() that failed or was never called.
WindowCanvas::~WindowCanvas() {
    destroy_sized();
    if (fence_) vkDestroyFence(device_, fence_, nullptr);
    if (command_pool_) vkDestroyCommandPool(device_, command_pool_, nullptr);
    if (render_pass_) vkDestroyRenderPass(device_, render_pass_, nullptr);
}

Status WindowCanvas::create() {
    // Between paints the picture waits as a copy source; each pass draws over what it holds.
    VkSubpassDependency dependencies[2]{};
    // The previous paint's copy must finish reading the picture before this pass draws over it.
    // Read access is included because loading the old pixels and blending both read the
    // attachment.
    dependencies[0].srcSubpass = VK_SUBPASS_EXTERNAL;
    dependencies[0].dstSubpass = 0;
    dependencies[0].srcStageMask = VK_PIPELINE_STAGE_TRANSFER_BIT;
    dependencies[0].dstStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
    dependencies[0].srcAccessMask = VK_ACCESS_TRANSFER_READ_BIT;
    dependencies[0].dstAccessMask =
        VK_ACCESS_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
    // Makes the drawn pixels visible to the copy that record() places right after the pass.
    dependencies[1].srcSubpass = 0;
    dependencies[1].dstSubpass = VK_SUBPASS_EXTERNAL;
    dependencies[1].srcStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
    dependencies[1].dstStageMask = VK_PIPELINE_STAGE_TRANSFER_BIT;
    dependencies[1].srcAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
    dependencies[1].dstAccessMask = VK_ACCESS_TRANSFER_READ_BIT;
    ZEREL_TRY(create_colour_pass(device_, format_, VK_ATTACHMENT_LOAD_OP_LOAD,
                                 VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                                 dependencies, render_pass_));
    ZEREL_TRY(create_command_buffer(device_, queue_family_, command_pool_, commands_));
    VkFenceCreateInfo fence{VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
    // The fence starts signalled, so a wait before the first paint returns at once instead of
    // blocking for work that was never submitted.
    fence.flags = VK_FENCE_CREATE_SIGNALED_BIT;
    ZEREL_VK_CHECK("Creating the window's fence", vkCreateFence(device_, &fence, nullptr, &fence_));
    return Status();
}

// Clearing the size makes the next resize() build everything again, and clearing the held tiles
// makes the next paint a whole one, as a new image holds no earlier pixels.
void WindowCanvas::destroy_sized() {
    if (framebuffer_) vkDestroyFramebuffer(device_, framebuffer_, nullptr);
    framebuffer_ = VK_NULL_HANDLE;
    destroy_image_2d(device_, image_);
    destroy_host_buffer(device_, host_);
    width_ = height_ = 0;
    laid_out_ = false;
    held_ = PaintTiles();
}

// The size is stored only after every object exists. If a step fails it stays 0 by 0, so asking
// again for the same size tries again instead of taking the early return.
Status WindowCanvas::resize(uint32_t width, uint32_t height) {
    if (width == width_ && height == height_ && image_.image) return Status();
    destroy_sized();
    ZEREL_TRY(create_image_2d(physical_, device_, format_, width, height,
                              VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT, image_));
    // Four bytes per pixel, so `format_` must be a four-byte format. The cast widens the product
    // before it can overflow 32 bits; 1920 by 1080 gives 8294400 bytes.
    ZEREL_TRY(create_host_buffer(physical_, device_, VkDeviceSize(width) * height * 4,
                                 VK_BUFFER_USAGE_TRANSFER_DST_BIT, host_));
    ZEREL_TRY(create_colour_framebuffer(device_, render_pass_, image_.view, width, height, framebuffer_));
    width_ = width;
    height_ = height;
    return Status();
}

Result<std::vector<PixelRect>> WindowCanvas::record(ImDrawData& draw_data, const TextureVersion& version,
                                                    const VkClearValue& clear) {
    if (!framebuffer_) return Error("The window's picture has no size");
    PaintTiles now = PaintTiles::of(draw_data, width_, height_, version);
    std::vector<PixelRect> rects = now.changed_since(held_);
    // Scissors of whole pixels map back to clip rectangles exactly only at a scale of 1; at another
    // scale every paint is whole.
    const bool exact = draw_data.FramebufferScale.x == 1.0f && draw_data.FramebufferScale.y == 1.0f;
    // Also forgets the held tiles at another scale, so the first paint after the scale returns to
    // 1 has nothing to compare with and is whole too.
    if (!exact) rects = {PixelRect{0, 0, width_, height_}};
    held_ = exact ? std::move(now) : PaintTiles();

    ZEREL_VK_CHECK("Resetting the window's commands", vkResetCommandBuffer(commands_, 0));
    VkCommandBufferBeginInfo begin{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    ZEREL_VK_CHECK("Recording the window's paint", vkBeginCommandBuffer(commands_, &begin));
    // The pass expects the transfer-source layout from its start, but a new image has none yet.
    // Coming from the undefined layout discards the contents, which loses nothing because a new
    // picture is painted whole.
    if (!laid_out_) {
        VkImageMemoryBarrier barrier{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
        barrier.oldLayout = VK_IMAGE_LAYOUT_UNDEFINED;
        barrier.newLayout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
        barrier.srcQueueFamilyIndex = barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        barrier.image = image_.image;
        barrier.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
        vkCmdPipelineBarrier(commands_, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0,
                             0, nullptr, 0, nullptr, 1, &barrier);
        laid_out_ = true;
    }
    // With nothing changed, the command buffer holds no drawing and no copy, and the host memory
    // keeps the last picture.
    if (!rects.empty()) {
        VkRenderPassBeginInfo pass{VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO};
        pass.renderPass = render_pass_;
        pass.framebuffer = framebuffer_;
        // The area spans the whole picture, yet pixels outside the rectangles survive because the
        // pass loads what is there.
        pass.renderArea.extent = {width_, height_};
        vkCmdBeginRenderPass(commands_, &pass, VK_SUBPASS_CONTENTS_INLINE);
        std::vector<VkBufferImageCopy> copies;
        for (const PixelRect& rect : rects) {
            VkBufferImageCopy copy{};
            // Each rectangle lands where it belongs in a full-size picture: at width 800, a
            // rectangle at x 64, y 32 starts at byte (32 * 800 + 64) * 4 = 102656. The row length
            // of the whole width makes its following rows line up as well.
            copy.bufferOffset = (VkDeviceSize(rect.y) * width_ + VkDeviceSize(rect.x)) * 4;
            copy.bufferRowLength = width_;
            copy.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
            copy.imageOffset = {rect.x, rect.y, 0};
            copy.imageExtent = {rect.width, rect.height, 1};
            copies.push_back(copy);
        }
        record_changed_tiles(commands_, draw_data, rects, clear);
        // The copy cannot be recorded inside a render pass, and ending the pass also returns the
        // image to the layout the copy names.
        vkCmdEndRenderPass(commands_);
        vkCmdCopyImageToBuffer(commands_, image_.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, host_.buffer,
                               uint32_t(copies.size()), copies.data());
        // Waiting for the fence does not by itself make the copied bytes visible to the processor,
        // not even in coherent memory; this barrier does.
        VkBufferMemoryBarrier readable{VK_STRUCTURE_TYPE_BUFFER_MEMORY_BARRIER};
        readable.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
        readable.dstAccessMask = VK_ACCESS_HOST_READ_BIT;
        readable.srcQueueFamilyIndex = readable.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        readable.buffer = host_.buffer;
        readable.size = VK_WHOLE_SIZE;
        vkCmdPipelineBarrier(commands_, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_HOST_BIT, 0, 0,
                             nullptr, 1, &readable, 0, nullptr);
    }
    ZEREL_VK_CHECK("Recording the window's paint", vkEndCommandBuffer(commands_));
    // Reset last, so a failure while recording leaves the fence signalled. From here a wait ends
    // only after a submission with this fence, even when the returned list is empty.
    ZEREL_VK_CHECK("Waiting for the window's paint", vkResetFences(device_, 1, &fence_));
    return rects;
}

}  // namespace zerel::editor
