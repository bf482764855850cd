// Foliage for the stand-in tests and benchmark: a cone-shaped crown of
// separate leaf quads with an alpha-tested leaf texture, built from a fixed
// seed so every run bakes the same model.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "core/model/model_asset.h"
#include "core/model/model_validation.h"
#include "core/standin/standin_texture.h"

namespace zerel::test {

// A leaf: an opaque ellipse (alpha 255) inside a transparent square, with a
// lighter vein down the middle.
inline std::vector<uint8_t> leaf_texture_rgba8(uint32_t size) {
    std::vector<uint8_t> texels(static_cast<size_t>(size) * size * 4, 0);
    for (uint32_t y = 0; y < size; ++y) {
        for (uint32_t x = 0; x < size; ++x) {
            const float u = (static_cast<float>(x) + 0.5f) / static_cast<float>(size) * 2.0f - 1.0f;
            const float v = (static_cast<float>(y) + 0.5f) / static_cast<float>(size) * 2.0f - 1.0f;
            uint8_t* t = &texels[(static_cast<size_t>(y) * size + x) * 4];
            const bool vein = std::fabs(u) < 0.06f;
            t[0] = vein ? 150 : 60;
            t[1] = vein ? 200 : 150;
            t[2] = vein ? 90 : 40;
            t[3] = u * u / 0.45f + v * v < 1.0f ? 255 : 0;
        }
    }
    return texels;
}

// `leaves` quads (two triangles each) in a cone 3 units high around the y axis,
// darker towards the bottom; finished with normals and tangents.
inline MeshPart foliage_part(uint32_t leaves, uint32_t seed = 7) {
    uint32_t state = seed * 2654435761u + 1;
    auto random = [&state] {
        state = state * 1664525u + 1013904223u;
        return static_cast<float>(state >> 8) / 16777216.0f;
    };
    MeshPart part;
    part.name = "leaves";
    part.material.alpha_cutoff = 0.5f;
    part.material.double_sided = true;
    part.material.base_color_texture = "Textures/leaf.png";
    part.material.texture_scale = 1.0f;
    for (uint32_t i = 0; i < leaves; ++i) {
        const float y = 0.3f + 2.7f * random();
        const float reach = (3.0f - y) / 2.7f * 1.1f * std::sqrt(random());
        const float around = 6.2831853f * random();
        const float cx = reach * std::cos(around);
        const float cz = reach * std::sin(around);
        const float yaw = 6.2831853f * random();
        const float tilt = 0.9f * (random() - 0.5f);
        const float half = 0.14f;
        // Leaf plane spanned by a horizontal side and a tilted upward side.
        const float sx = std::cos(yaw) * half;
        const float sz = std::sin(yaw) * half;
        const float ux = -std::sin(yaw) * std::sin(tilt) * half;
        const float uy = std::cos(tilt) * half;
        const float uz = std::cos(yaw) * std::sin(tilt) * half;
        const float shade = 0.45f + 0.55f * (y / 3.0f);
        const auto base = static_cast<uint32_t>(part.vertices.size());
        const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
        for (const auto& c : corners) {
            MeshVertex v;
            v.position = {cx + c[0] * sx + c[1] * ux, y + c[1] * uy, cz + c[0] * sz + c[1] * uz};
            v.uv = {(c[0] + 1.0f) / 2.0f, (1.0f - c[1]) / 2.0f};
            v.color = {shade, shade, shade, 1.0f};
            part.vertices.push_back(v);
        }
        part.indices.insert(part.indices.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
    }
    (void)finalize_mesh_part(part, true);
    return part;
}

}  // namespace zerel::test
