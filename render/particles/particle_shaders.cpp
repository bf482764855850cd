// The particle draw module's source.
#include "render/particles/particle_shaders.h"

#include "render/lib/shader_assembly.h"
#include "render/shaders/shader_texts.h"

namespace zerel::render {

namespace {
// Cuts the text between two marker comments out of one shader source and fills it into another as
// template argument 0. If either marker is missing, the section is empty and the template is
// filled with nothing, without an error.
constexpr std::string_view kMediaBegin = "// Particle media: ";
constexpr std::string_view kMediaEnd = "// Ray particles in traced paths";
}  // namespace

std::string_view particle_media_section(std::string_view integration) {
    const size_t begin = integration.find(kMediaBegin);
    if (begin == std::string_view::npos) return {};
    // Searching from the begin marker ignores an end marker that stands earlier in the text.
    const size_t end = integration.find(kMediaEnd, begin);
    if (end == std::string_view::npos) return {};
    // The begin marker is kept and the end marker left out. The view points into `integration`,
    // which must outlive it.
    return integration.substr(begin, end - begin);
}

std::string particle_sprites_module(std::string_view sprites, std::string_view integration) {
    return fill_template(sprites, {particle_media_section(integration)});
}

std::string particle_sprites_source() {
    return particle_sprites_module(particle_sprites_text(),
                                   stored_shader_text("path_tracer_integration.glsl"));
}

}  // namespace zerel::render
