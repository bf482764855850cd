// Lookup of the stored shader texts by file name.
#include "render/shaders/shader_texts.h"

namespace zerel::render {

// Finds shader texts by exact file name with a linear search, and the named getters all go through
// it. A missing name yields an empty view rather than an error, so a misspelt name shows up only
// as empty text.
std::string_view stored_shader_text(std::string_view file_name) {
    for (const auto& file : stored_shader_files())
        if (file.file_name == file_name) return file.text;
    return {};
}

ShaderTexts stored_shader_texts() {
    // The initialiser is positional, so this order must match the member order of ShaderTexts.
    return {stored_shader_text("path_tracer_base.glsl"),        stored_shader_text("hardware_traversal.glsl"),
            stored_shader_text("path_tracer_integration.glsl"), stored_shader_text("raster_scene.glsl"),
            stored_shader_text("volume_sun_shadows.glsl"),      stored_shader_text("viewmodel_probes.glsl"),
            stored_shader_text("rr_guide_generation.glsl")};
}

std::string_view particle_simulation_text() { return stored_shader_text("particle_simulation.glsl"); }
std::string_view particle_sprites_text() { return stored_shader_text("particle_sprites.glsl"); }
std::string_view post_stack_text() { return stored_shader_text("post_stack.glsl"); }

}  // namespace zerel::render
