// Binding our own descriptor set inside the toolkit's draw list.
#include "editor/ui/ui_texture.h"

#include <vulkan/vulkan.h>

#include <algorithm>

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

void begin_ui_texture(ImDrawList& draw, void* texture) {
    draw.AddCallback(bind_texture, texture);
    draw.PushTextureID(texture);
}

void end_ui_texture(ImDrawList& draw) {
    draw.PopTextureID();
    draw.AddCallback(ImDrawCallback_ResetRenderState, nullptr);
}

std::array<ImVec2, 2> inset_uv(std::array<uint32_t, 2> size, ImVec2 uv_min, ImVec2 uv_max) {
    auto inset = [](float u, uint32_t side) {
        const float n = float(std::max(side, 1u));
        return (0.5f + u * (n - 1.0f)) / n;
    };
    return {ImVec2(inset(uv_min.x, size[0]), inset(uv_min.y, size[1])),
            ImVec2(inset(uv_max.x, size[0]), inset(uv_max.y, size[1]))};
}

}  // namespace zerel::editor
