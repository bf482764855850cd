// The surface records: Material with its water optics, thin glass and layered
// material. Plain values; the member initialisers are the missing-key values.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/records/enums.h"
#include "core/records/float_arrays.h"

namespace zerel {

struct ShoreFoam {
    float width = 0.0f;
    float intensity = 0.8f;

    bool operator==(const ShoreFoam&) const = default;
};

struct WaterOptics {
    Float3 bed_color{0.32f, 0.26f, 0.15f};
    Float3 absorption{0.9f, 0.32f, 0.19f};
    std::optional<float> depth;
    bool traced_depth = false;
    float trace_range = 12.0f;
    ShoreFoam shore_foam;

    bool operator==(const WaterOptics&) const = default;
};

struct ThinGlass {
    float transmission = 1.0f;
    Float3 tint{1.0f, 1.0f, 1.0f};
    float ior = 1.5f;

    bool operator==(const ThinGlass&) const = default;
};

struct MaterialLayer {
    Float3 color{1.0f, 1.0f, 1.0f};
    float roughness = 0.8f;
    float metallic = 0.0f;
    std::optional<std::string> base_color_texture;
    std::optional<std::string> normal_texture;
    float normal_strength = 1.0f;
    std::optional<std::string> metallic_roughness_texture;
    std::optional<std::string> height_texture;
    float texture_scale = 0.5f;
    Float2 texture_offset{0.0f, 0.0f};

    bool operator==(const MaterialLayer&) const = default;
};

struct MaterialLayers {
    LayerWeights weights = LayerWeights::VertexColor;
    std::optional<std::string> splat_texture;
    float splat_scale = 1.0f;
    Float2 splat_offset{0.0f, 0.0f};
    float blend_depth = 0.0f;
    std::vector<MaterialLayer> layers;

    bool operator==(const MaterialLayers&) const = default;
};

struct Material {
    bool hero_texture = false;
    // color, metallic, roughness and emission are required when read; these
    // initial values only serve code that builds a material in memory.
    Float3 color{1.0f, 1.0f, 1.0f};
    float metallic = 0.0f;
    float roughness = 0.5f;
    float emission = 0.0f;
    std::optional<std::string> base_color_texture;
    std::optional<std::string> normal_texture;
    float normal_strength = 1.0f;
    float texture_scale = 0.5f;
    UvMode uv_mode = UvMode::Auto;
    Float2 texture_offset{0.0f, 0.0f};
    bool texture_blend = false;
    float texture_variation = 0.0f;
    std::optional<std::string> metallic_roughness_texture;
    std::optional<std::string> emissive_texture;
    std::optional<std::string> occlusion_texture;
    Float3 emissive_color{0.0f, 0.0f, 0.0f};
    float occlusion_strength = 1.0f;
    float opacity = 1.0f;
    float alpha_cutoff = 0.0f;
    bool stochastic_opacity = false;
    bool shadow_proxy = false;
    bool double_sided = false;
    BackFaceCulling back_face_culling = BackFaceCulling::Camera;
    bool unlit = false;
    bool water = false;
    WaterOptics water_optics;
    std::optional<ThinGlass> thin_glass;
    // Held inline: the choice between inline and a separate allocation is ours.
    std::optional<MaterialLayers> layers;

    bool operator==(const Material&) const = default;
};

}  // namespace zerel
