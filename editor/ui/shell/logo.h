// The editor's logo: a PNG embedded in the program, decoded once on first use.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "core/image/image.h"

struct ImFontAtlas;

namespace zerel::editor {

// The encoded logo as the program carries it.
std::span<const uint8_t> logo_png();
// The decoded logo (RGBA, 8 bits per channel), shared for the process's life.
const Image& logo_image();
// A new handle to that same image; the window icon of the editor and the player.
std::shared_ptr<const Image> shared_logo_image();

// The logo rides in the toolkit's font atlas, so whatever renderer draws the
// UI (the window or the headless frame) draws the logo with it. Reserve its
// place before the atlas is built; paint it once the atlas is built.
void reserve_logo_in_atlas(ImFontAtlas& atlas);
void paint_logo_into_atlas(ImFontAtlas& atlas);

struct AtlasImage {
    void* texture = nullptr;
    float u0 = 0, v0 = 0, u1 = 0, v1 = 0;
    uint32_t width = 0, height = 0;
};
// Where the current context's atlas holds the logo, once painted.
std::optional<AtlasImage> logo_in_atlas();

}  // namespace zerel::editor
