// The editor's logo: a PNG embedded in the program, decoded once on first use.
#pragma once

#include <cstdint>
#include <span>

#include "core/image/image.h"

namespace zerel::editor {

// The encoded logo as the program carries it.
std::span<const uint8_t> logo_png();
// The decoded logo (RGBA, 8 bits per channel), shared for the process's life.
const Image& logo_image();

}  // namespace zerel::editor
