// Binding our own descriptor set inside the toolkit's draw list.
#include "editor/ui/ui_texture.h"

#include <vulkan/vulkan.h>

namespace zerel::editor {

namespace {

// Recording happens on the UI thread only.
VkCommandBuffer g_command_buffer = VK_NULL_HANDLE;

void bind_texture(const ImDrawList*, const ImDrawCmd* command) {
    const auto* texture = static_cast<const UiTexture*>(command->UserCallbackData);
    if (!g_command_buffer || !texture || !texture->descriptor_set) return;
    VkDescriptorSet set = static_cast<VkDescriptorSet>(texture->descriptor_set);
    vkCmdBindDescriptorSets(g_command_buffer, VK_PIPELINE_BIND_POINT_GRAPHICS,
                            static_cast<VkPipelineLayout>(texture->pipeline_layout), 0, 1, &set, 0, nullptr);
}

}  // namespace

void set_ui_command_buffer(void* command_buffer) {
    g_command_buffer = static_cast<VkCommandBuffer>(command_buffer);
}

void add_ui_texture_image(ImDrawList& draw, void* texture, ImVec2 min, ImVec2 max) {
    if (!texture) return;
    draw.AddCallback(bind_texture, texture);
    // A texture id of its own starts a new draw command after the callback.
    draw.AddImage(texture, min, max, ImVec2(0, 0), ImVec2(1, 1));
    draw.AddCallback(ImDrawCallback_ResetRenderState, nullptr);
}

}  // namespace zerel::editor
