// The PNG form of the stand-in atlas images: 8-bit RGBA, rows from the top.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "core/result.h"

namespace zerel {

Result<std::string> encode_rgba8_png(uint32_t width, uint32_t height, std::span<const uint8_t> pixels);

}  // namespace zerel
