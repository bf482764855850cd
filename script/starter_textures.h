// The six textures the first-person sample scene uses: albedo and normal maps
// of concrete, brick and metal (tileable, 1254 by 1254, 8-bit RGB), PNG files
// drawn when the program is built and stored whole in it.
#pragma once

#include <array>
#include <string_view>

namespace zerel {

inline constexpr int kStarterTextureSize = 1254;

inline constexpr std::array<std::string_view, 6> kStarterTextureNames = {
    "concrete_albedo.png", "brick_albedo.png", "metal_albedo.png",
    "concrete_normal.png", "brick_normal.png", "metal_normal.png",
};

// The PNG bytes of each texture, in the order of kStarterTextureNames: views
// of the bytes the program carries.
std::array<std::string_view, 6> starter_texture_pngs();

}  // namespace zerel
