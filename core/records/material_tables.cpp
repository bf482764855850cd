// The tables of the material record, its water optics, thin glass and layers.
#include "core/records/material.h"
#include "core/records/record_engine.h"
#include "core/records/record_tables.h"

namespace zerel {

// Ties the JSON keys of the surface records to their struct members, one table per record type,
// found by overload on the TableOf tag. Each table is a local static, built on the first call and
// shared by later ones. The records nest: a material holds water optics, thin glass and layers,
// and each of those follows the presence and omission rules of its own table. Unlisted keys are
// skipped in all of them, and a missing key that is not required leaves the member's initial
// value.
const RecordTable<ShoreFoam>& record_table(TableOf<ShoreFoam>) {
    static const RecordTable<ShoreFoam> table{
        "ShoreFoam",
        UnlistedKeys::Skip,
        field("width", &ShoreFoam::width),
        field("intensity", &ShoreFoam::intensity),
    };
    return table;
}

// Shore foam is compared as a whole: at width 0 and intensity 0.8 it is left out, and changing
// either number brings the nested object back. The depth has no omit rule, so its key is written
// even when no depth is set.
const RecordTable<WaterOptics>& record_table(TableOf<WaterOptics>) {
    // Untouched optics write only the two colours and the depth.
    static const RecordTable<WaterOptics> table{
        "WaterOptics",
        UnlistedKeys::Skip,
        field("bed_color", &WaterOptics::bed_color),
        field("absorption", &WaterOptics::absorption),
        field("depth", &WaterOptics::depth),
        field("traced_depth", &WaterOptics::traced_depth, kDefaulted, kOmitDefault),
        field("trace_range", &WaterOptics::trace_range, kDefaulted, kOmitDefault),
        field("shore_foam", &WaterOptics::shore_foam, kDefaulted, kOmitDefault),
    };
    return table;
}

// Nothing is omitted here, because the optional in Material already says whether there is thin
// glass. Glass that is present with its initial values is still written with all three keys, and
// an empty object reads as transmission 1, white tint and ior 1.5.
const RecordTable<ThinGlass>& record_table(TableOf<ThinGlass>) {
    static const RecordTable<ThinGlass> table{
        "ThinGlass",
        UnlistedKeys::Skip,
        field("transmission", &ThinGlass::transmission),
        field("tint", &ThinGlass::tint),
        field("ior", &ThinGlass::ior),
    };
    return table;
}

// Only the four texture paths have an omit rule. normal_strength is written even when the layer
// has no normal texture.
const RecordTable<MaterialLayer>& record_table(TableOf<MaterialLayer>) {
    // Unlike a material's, a layer's texture paths are left out when absent.
    static const RecordTable<MaterialLayer> table{
        "MaterialLayer",
        UnlistedKeys::Skip,
        field("color", &MaterialLayer::color),
        field("roughness", &MaterialLayer::roughness),
        field("metallic", &MaterialLayer::metallic),
        field("base_color_texture", &MaterialLayer::base_color_texture, kDefaulted, kOmitDefault),
        field("normal_texture", &MaterialLayer::normal_texture, kDefaulted, kOmitDefault),
        field("normal_strength", &MaterialLayer::normal_strength),
        field("metallic_roughness_texture", &MaterialLayer::metallic_roughness_texture, kDefaulted,
              kOmitDefault),
        field("height_texture", &MaterialLayer::height_texture, kDefaulted, kOmitDefault),
        field("texture_scale", &MaterialLayer::texture_scale),
        field("texture_offset", &MaterialLayer::texture_offset),
    };
    return table;
}

// The splat texture is left out when absent, but its scale and offset are written regardless, as
// is the list of layers when it is empty.
const RecordTable<MaterialLayers>& record_table(TableOf<MaterialLayers>) {
    static const RecordTable<MaterialLayers> table{
        "MaterialLayers",
        UnlistedKeys::Skip,
        field("weights", &MaterialLayers::weights),
        field("splat_texture", &MaterialLayers::splat_texture, kDefaulted, kOmitDefault),
        field("splat_scale", &MaterialLayers::splat_scale),
        field("splat_offset", &MaterialLayers::splat_offset),
        field("blend_depth", &MaterialLayers::blend_depth),
        field("layers", &MaterialLayers::layers),
    };
    return table;
}

// color, metallic, roughness and emission must be present when read, so their initial values in
// the struct never stand in for a missing key. Only uv_mode, shadow_proxy, thin_glass and layers
// are left out at their defaults: a false shadow_proxy disappears while a false double_sided is
// written. water_optics has no omit rule either, so it is written even when `water` is false.
const RecordTable<Material>& record_table(TableOf<Material>) {
    static const RecordTable<Material> table{
        "Material",
        UnlistedKeys::Skip,
        field("hero_texture", &Material::hero_texture),
        field("color", &Material::color, kRequired),
        field("metallic", &Material::metallic, kRequired),
        field("roughness", &Material::roughness, kRequired),
        field("emission", &Material::emission, kRequired),
        field("base_color_texture", &Material::base_color_texture),
        field("normal_texture", &Material::normal_texture),
        field("normal_strength", &Material::normal_strength),
        field("texture_scale", &Material::texture_scale),
        field("uv_mode", &Material::uv_mode, kDefaulted, kOmitDefault),
        field("texture_offset", &Material::texture_offset),
        field("texture_blend", &Material::texture_blend),
        field("texture_variation", &Material::texture_variation),
        field("metallic_roughness_texture", &Material::metallic_roughness_texture),
        field("emissive_texture", &Material::emissive_texture),
        field("occlusion_texture", &Material::occlusion_texture),
        field("emissive_color", &Material::emissive_color),
        field("occlusion_strength", &Material::occlusion_strength),
        field("opacity", &Material::opacity),
        field("alpha_cutoff", &Material::alpha_cutoff),
        field("stochastic_opacity", &Material::stochastic_opacity),
        field("shadow_proxy", &Material::shadow_proxy, kDefaulted, kOmitDefault),
        field("double_sided", &Material::double_sided),
        field("back_face_culling", &Material::back_face_culling),
        field("unlit", &Material::unlit),
        field("water", &Material::water),
        field("water_optics", &Material::water_optics),
        field("thin_glass", &Material::thin_glass, kDefaulted, kOmitDefault),
        field("layers", &Material::layers, kDefaulted, kOmitDefault),
    };
    return table;
}

// Asks the same table that describes the record, so a key added there is matched here without
// another edit.
int match_material_key(std::string_view key) { return record_table(TableOf<Material>{}).match(key); }
// Matches the keys of the layered material as a whole, such as "weights"; the keys of one entry in
// its list, such as "height_texture", belong to match_material_layer_key.
int match_material_layers_key(std::string_view key) {
    return record_table(TableOf<MaterialLayers>{}).match(key);
}
int match_material_layer_key(std::string_view key) {
    return record_table(TableOf<MaterialLayer>{}).match(key);
}
// Covers the keys directly inside the water optics; those of the nested shore foam are in a table
// of their own.
int match_water_optics_key(std::string_view key) { return record_table(TableOf<WaterOptics>{}).match(key); }

}  // namespace zerel
