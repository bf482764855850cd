// Clearing and drawing again only the tiles a paint changed.
#include "editor/ui/tile_paint.h"

#include <backends/imgui_impl_vulkan.h>

#include "editor/ui/ui_texture.h"

namespace zerel::editor {

void record_changed_tiles(VkCommandBuffer commands, ImDrawData& draw_data,
                          const std::vector<PixelRect>& rects, const VkClearValue& clear) {
    // vkCmdClearAttachments needs at least one rectangle, so a paint with no changed tiles records
    // nothing and the image keeps its picture.
    if (rects.empty()) return;
    std::vector<VkClearRect> cleared;
    cleared.reserve(rects.size());
    for (const PixelRect& rect : rects)
        cleared.push_back(VkClearRect{{{rect.x, rect.y}, {rect.width, rect.height}}, 0, 1});
    VkClearAttachment attachment{VK_IMAGE_ASPECT_COLOR_BIT, 0, clear};
    // The clear is recorded ahead of the draws, so the UI blends over `clear` and not over the old
    // pixels of the same tiles.
    vkCmdClearAttachments(commands, 1, &attachment, uint32_t(cleared.size()), cleared.data());
    set_ui_command_buffer(commands);
    {
        ClipDrawData clipped(draw_data, rects);
        ImGui_ImplVulkan_RenderDrawData(&draw_data, commands);
    }
    set_ui_command_buffer(nullptr);
}

}  // namespace zerel::editor
