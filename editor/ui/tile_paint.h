// Drawing the tiles a paint changed over the picture an image holds (paint_damage.h says which).
#pragma once

#include <vulkan/vulkan.h>

#include <imgui.h>

#include <vector>

#include "editor/ui/paint_damage.h"

namespace zerel::editor {

// Records, inside a pass begun over what the image holds, clearing `rects` to `clear` as a whole
// paint's pass would and drawing `draw_data` inside them only.
void record_changed_tiles(VkCommandBuffer commands, ImDrawData& draw_data,
                          const std::vector<PixelRect>& rects, const VkClearValue& clear);

}  // namespace zerel::editor
