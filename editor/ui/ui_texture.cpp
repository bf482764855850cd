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
    VkPipelineLayout layout = static_cast<VkPipelineLayout>(texture->pipeline_layout);
    if (texture->pipeline) {
        // Our own pipeline: the toolkit's projection pushed again through our layout.
        const ImDrawData* data = ImGui::GetDrawData();
        if (!data || data->DisplaySize.x <= 0 || data->DisplaySize.y <= 0) return;
        const float scale[2] = {2.0f / data->DisplaySize.x, 2.0f / data->DisplaySize.y};
        const float projection[4] = {scale[0], scale[1], -1.0f - data->DisplayPos.x * scale[0],
                                     -1.0f - data->DisplayPos.y * scale[1]};
        vkCmdBindPipeline(g_command_buffer, VK_PIPELINE_BIND_POINT_GRAPHICS,
                          static_cast<VkPipeline>(texture->pipeline));
        vkCmdPushConstants(g_command_buffer, layout, VK_SHADER_STAGE_VERTEX_BIT, 0, sizeof(projection),
                           projection);
    }
    VkDescriptorSet set = static_cast<VkDescriptorSet>(texture->descriptor_set);
    vkCmdBindDescriptorSets(g_command_buffer, VK_PIPELINE_BIND_POINT_GRAPHICS, layout, 0, 1, &set, 0,
                            nullptr);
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

}  // namespace zerel::editor
