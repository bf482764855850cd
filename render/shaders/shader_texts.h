// The GLSL texts kept in render/shaders/, carried inside the program, and the module sources the
// renderer builds from them.
#pragma once

#include <string_view>
#include <vector>

#include "render/lib/shader_assembly.h"

namespace zerel::render {

struct StoredShaderText {
    std::string_view file_name;
    std::string_view text;
};

// Every .glsl file of render/shaders/, by file name (generated at configure time).
const std::vector<StoredShaderText>& stored_shader_files();
// The text of one file; empty when there is none of that name.
std::string_view stored_shader_text(std::string_view file_name);

// The path-tracer and raster texts the module assembly works on.
ShaderTexts stored_shader_texts();

// The complete texts used as stored.
std::string_view particle_simulation_text();
std::string_view particle_sprites_text();
std::string_view post_stack_text();

}  // namespace zerel::render
