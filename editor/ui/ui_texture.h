// A picture the toolkit draws from our own descriptor set: the toolkit's
// Vulkan renderer binds only its font set, so an image is drawn between two
// draw-list callbacks that bind our set and then restore the toolkit's state.
#pragma once

#include <imgui.h>

namespace zerel::editor {

// What a texture id handed to `add_ui_texture_image` points at.
struct UiTexture {
    void* descriptor_set = nullptr;   // VkDescriptorSet
    void* pipeline_layout = nullptr;  // VkPipelineLayout: the toolkit's, or the one `pipeline` was made with
    // VkPipeline drawing the toolkit's vertices with `pipeline_layout`; null draws with the toolkit's own.
    void* pipeline = nullptr;
};

// The command buffer the toolkit's draw data is being recorded into (VkCommandBuffer).
void set_ui_command_buffer(void* command_buffer);

// Draws `texture` (a UiTexture) over [min, max]; a null texture draws nothing.
void add_ui_texture_image(ImDrawList& draw, void* texture, ImVec2 min, ImVec2 max);

// Every primitive added between these two samples `texture` (a UiTexture, not null):
// the draw list's texture id is pushed and our set bound; the end restores the toolkit's.
void begin_ui_texture(ImDrawList& draw, void* texture);
void end_ui_texture(ImDrawList& draw);

}  // namespace zerel::editor
