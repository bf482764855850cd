// The particle draw module's source: the sprite text with the path tracer's medium march put in,
// so that media drawn over the frame integrate exactly as traced ones do.
#pragma once

#include <string>
#include <string_view>

namespace zerel::render {

// The self-contained medium functions of the path tracer's integration text (they read no
// binding); empty when the text has no such section.
std::string_view particle_media_section(std::string_view integration);
// The sprite template (@{0}: the media section) filled from `integration`.
std::string particle_sprites_module(std::string_view sprites, std::string_view integration);
// The same from the stored texts.
std::string particle_sprites_source();

}  // namespace zerel::render
