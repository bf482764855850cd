// A picture the toolkit draws from our own descriptor set: the toolkit's
// Vulkan renderer binds only its font set, so an image is drawn between two
// draw-list callbacks that bind our set and then restore the toolkit's state.
#pragma once

#include <imgui.h>

#include <array>
#include <cstdint>

namespace zerel::editor {

// What a texture id handed to `add_ui_texture_image` points at.
struct UiTexture {
    void* descriptor_set = nullptr;   // VkDescriptorSet
    void* pipeline_layout = nullptr;  // VkPipelineLayout compatible with the toolkit's
};

// The command buffer the toolkit's draw data is being recorded into (VkCommandBuffer).
void set_ui_command_buffer(void* command_buffer);

// Draws `texture` (a UiTexture) over [min, max]; a null texture draws nothing.
void add_ui_texture_image(ImDrawList& draw, void* texture, ImVec2 min, ImVec2 max);

// Every primitive added between these two samples `texture` (a UiTexture, not null):
// the draw list's texture id is pushed and our set bound; the end restores the toolkit's.
void begin_ui_texture(ImDrawList& draw, void* texture);
void end_ui_texture(ImDrawList& draw);

// Texture coordinates that keep linear filtering inside a w × h texture: the
// toolkit's sampler repeats, so the outer half texels would blend with the
// opposite edge. Maps [0, 1] onto the centres of the first and last texels.
std::array<ImVec2, 2> inset_uv(std::array<uint32_t, 2> size, ImVec2 uv_min = {0, 0}, ImVec2 uv_max = {1, 1});

}  // namespace zerel::editor
