// Contents: texture layers and UV offsets; model matrices; pack_object_record;
// layered materials; record hashes.
#include "render/scene/packed_records.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "core/math/affine.h"
#include "core/saturating_cast.h"
#include "render/scene/sip_hash.h"

namespace zerel {
namespace {

// Packs an object, or one of its instances, into the record the GPU reads, and derives smaller
// records and hashes from finished records. pack_object_record joins transform, geometry slots,
// material and flags, looking up textures, meshes and layered materials through its PackContext. A
// layered material is stored as its position in context.layered_materials, so the rows from
// material_layer_rows must be built from the same list in the same order. Several record slots
// have different meanings depending on the material, and walk_record and the hashes rely on those
// encodings.
Vec4 to_vec4(const Float3& f, float w) { return {f[0], f[1], f[2], w}; }

uint32_t pack_unorm16(float value) {
    const float clamped = std::clamp(value, 0.0f, 1.0f);
    // An offset of exactly 1 has no fractional part and packs as 0, like no offset. An offset of
    // 0.25 gives 16383.75, rounded to 16384.
    const float fraction = clamped - std::floor(clamped);
    return saturating_cast<uint32_t>(std::round(fraction * 65535.0f));
}

bool is_thin_glass(const Material& m) {
    // Water takes precedence, because both materials use the water_bed and optics slots of the
    // record.
    return m.thin_glass && m.thin_glass->transmission > 0.0f && !m.water;
}

float shape_of(PrimitiveKind kind) {
    switch (kind) {
        case PrimitiveKind::Sphere:
            return 1.0f;
        case PrimitiveKind::Mesh:
            return 2.0f;
        // Kinds other than sphere and mesh share 0, which the light code treats as a cube.
        default:
            return 0.0f;
    }
}

uint32_t flag_word(const Object& o) {
    uint32_t word = 0;
    // A viewmodel gets neither the ray visibility bits nor the decal mask.
    if (o.viewmodel) {
        word |= kFlagViewmodel;
    } else {
        if (o.ray_visibility.primary) word |= kFlagPrimary;
        if (o.ray_visibility.secondary) word |= kFlagSecondary;
        if (o.ray_visibility.shadows) word |= kFlagShadows;
        // The mask is stored inverted, so 0 in bits 8 to 15 means every decal layer; layers 0x01
        // are stored as 0xFE. The cast drops the high bits that ~ sets when it widens to int.
        word |= uint32_t(uint8_t(~o.decal_layers)) << 8;
    }
    word |= uint32_t(o.material.uv_mode) << 4;
    return word;
}

}  // namespace

float texture_layer(const TextureLayerMap& map, const std::optional<std::string>& path) {
    if (!path) return 0.0f;
    const auto it = map.find(*path);
    // A path the map doesn't hold also gives 0, so the material is drawn as if it had no such
    // texture.
    return it == map.end() ? 0.0f : float(it->second);
}

uint32_t pack_uv_offset(const Float2& offset) {
    return pack_unorm16(offset[0]) | pack_unorm16(offset[1]) << 16;
}

std::string mesh_cache_key(const Object& object) {
    if (!object.mesh) return {};
    // The id gives each animated object its own mesh entry, while static objects with the same
    // model path share one.
    if (object.animation) return object.mesh->path + "#" + std::to_string(object.id);
    return object.mesh->path;
}

Mat4 draw_model_matrix(const Object& object, size_t k) {
    const Transform& t = object.transform;
    const Mat4 base = trs_matrix(Trs{t.position, t.rotation, t.scale});
    if (k == 0) return base;
    const Instance& i = object.instances[k - 1];
    // The instance transform applies inside the object's space, so instances move, turn and scale
    // with their object. k must not exceed the number of instances.
    return base * trs_matrix(Trs{i.position, i.rotation, i.scale});
}

PackedObject pack_object_record(const Object& o, size_t k, const PackContext& context) {
    const Material& m = o.material;
    const Instance* instance = k == 0 ? nullptr : &o.instances[k - 1];
    PackedObject packed;
    packed.id = o.id;
    packed.instance = uint32_t(k);
    ObjectRecord& r = packed.record;

    r.model = draw_model_matrix(o, k);
    r.inverse_model = inverse(r.model);

    if (m.layers) {
        const auto& list = context.layered_materials;
        for (size_t n = 0; n < list.size(); ++n) {
            if (*list[n] == *m.layers) {
                // Layered materials are stored as negative numbers counted from 1, so the third in
                // the list becomes −3 and can't be confused with 0 for plain or 1 for water. The
                // search compares by value, since the list keeps one pointer for equal materials.
                r.emissive.w = -float(n + 1);
                break;
            }
        }
    }

    // The unit box stands for primitives, and also for a mesh that isn't in the table.
    Vec3 bounds_min{-0.5f, -0.5f, -0.5f}, bounds_max{0.5f, 0.5f, 0.5f};
    if (o.mesh && context.meshes) {
        const auto it = context.meshes->find({mesh_cache_key(o), o.mesh->part});
        if (it != context.meshes->end()) {
            const MeshTableEntry& mesh = it->second;
            bounds_min = mesh.min;
            bounds_max = mesh.max;
            r.geometry = {mesh.first_node, mesh.first_triangle, mesh.triangle_count, 0};
            if (context.splits) {
                const auto split = context.splits->find(o.id);
                if (split != context.splits->end()) {
                    // An alpha-split object replaces the mesh slots with its own, and the flag in
                    // the count tells readers that z is no longer a plain triangle count.
                    r.geometry.x = split->second.first_node;
                    r.geometry.y = split->second.first_record_slot;
                    r.geometry.z = split->second.test_geometry_count | kGeometryAlphaSplit;
                }
            }
        }
    }
    // Must come after the geometry assignments above, which reset w to 0.
    r.geometry.w = pack_uv_offset(m.texture_offset);

    // Path tracing ignores the selection, so selecting an object leaves its record and hash
    // unchanged there.
    const bool highlight = !context.path_trace && context.selection && *context.selection == o.id;
    const Vec3 tint = instance ? to_vec3(instance->tint) : Vec3{1, 1, 1};
    const Vec3 color = to_vec3(m.color) * tint;
    r.color = {color.x, color.y, color.z, highlight ? 1.0f : 0.0f};
    const float roughness = m.roughness + (instance ? instance->roughness_offset : 0.0f);
    // Clamped after the instance offset is added: 0.9 + 0.3 is stored as 1, and 0.1 − 0.2 as 0.04.
    r.material = {std::clamp(roughness, 0.04f, 1.0f), m.metallic, m.emission, shape_of(o.primitive)};

    static const TextureLayerMaps kNoLayers;
    const TextureLayerMaps& layers = context.layers ? *context.layers : kNoLayers;
    r.texture_info = {texture_layer(layers.albedo, m.base_color_texture), m.texture_scale,
                      texture_layer(layers.normal, m.normal_texture), m.normal_strength};
    r.material_maps = {texture_layer(layers.material, m.metallic_roughness_texture),
                       texture_layer(layers.emissive, m.emissive_texture),
                       texture_layer(layers.occlusion, m.occlusion_texture), m.occlusion_strength};

    const bool alpha_tested = m.alpha_cutoff > 0.0f || m.stochastic_opacity;
    r.bounds_min = {bounds_min.x, bounds_min.y, bounds_min.z, m.texture_variation};
    r.bounds_max = {bounds_max.x, bounds_max.y, bounds_max.z,
                    m.texture_blend && !m.water && !alpha_tested ? 1.0f : 0.0f};

    // Leaves the negative layer number from above in place when the material has layers; the next
    // line carries w over.
    if (!m.layers) r.emissive.w = m.water ? 1.0f : 0.0f;
    r.emissive = {m.emissive_color[0], m.emissive_color[1], m.emissive_color[2], r.emissive.w};
    // Stochastic opacity moves the cutoff to −1 or below: a cutoff of 0.5 becomes −1.5, and 0
    // becomes −1, still distinct from no alpha test.
    r.surface_settings = {
        m.opacity, m.stochastic_opacity ? -1.0f - m.alpha_cutoff : m.alpha_cutoff,
        m.double_sided ? 1.0f : (m.back_face_culling == BackFaceCulling::AllRays ? 2.0f : 0.0f),
        m.unlit ? 1.0f : 0.0f};

    const WaterOptics& water = m.water_optics;
    if (is_thin_glass(m)) {
        const ThinGlass& glass = *m.thin_glass;
        // Squared, this is the reflectance at normal incidence: an index of 1.5 gives 0.2, so
        // 0.04.
        const float f = (glass.ior - 1.0f) / (glass.ior + 1.0f);
        r.water_bed = to_vec4(glass.tint, glass.ior);
        r.optics = {glass.transmission, f * f, 0.0f, 0.0f};
    } else {
        // A depth of −1 marks water without a set depth.
        r.water_bed = to_vec4(water.bed_color, water.depth.value_or(-1.0f));
        if (m.water && water.traced_depth)
            r.optics = {0.0f, water.trace_range, water.shore_foam.width, water.shore_foam.intensity};
    }
    // The flags travel as a number, not as a bit pattern. Floats hold integers exactly up to 2^24,
    // so bits 0 to 15 survive.
    r.water_absorption = to_vec4(water.absorption, float(flag_word(o)));
    return packed;
}

std::vector<const MaterialLayers*> unique_layered_materials(std::span<const Object> objects) {
    std::vector<const MaterialLayers*> list;
    for (const Object& o : objects) {
        // The position in this list becomes part of the object records, so a change of filter or
        // order renumbers materials.
        if (!o.visible || o.collision_only || o.primitive == PrimitiveKind::Empty || !o.material.layers)
            continue;
        const MaterialLayers& layers = *o.material.layers;
        if (std::none_of(list.begin(), list.end(),
                         [&](const MaterialLayers* seen) { return *seen == layers; }))
            list.push_back(&layers);
    }
    return list;
}

std::vector<Vec4> material_layer_rows(std::span<const MaterialLayers* const> materials,
                                      const TextureLayerMaps& layers) {
    std::vector<Vec4> rows;
    rows.reserve(materials.size() * kMaterialLayerRows);
    for (const MaterialLayers* set : materials) {
        const size_t first = rows.size();
        rows.resize(first + kMaterialLayerRows);
        // Taken after the resize, which could move the rows.
        Vec4* row = rows.data() + first;
        row[0] = {float(set->layers.size()), set->weights == LayerWeights::Splat ? 1.0f : 0.0f,
                  texture_layer(layers.material, set->splat_texture), set->blend_depth};
        row[1] = {set->splat_scale, set->splat_offset[0], set->splat_offset[1], 0.0f};
        // Two header rows and three for each of four layers make 14; layer 1 fills rows 5 to 7.
        // Rows of absent layers keep their default values.
        for (size_t k = 0; k < std::min<size_t>(set->layers.size(), 4); ++k) {
            const MaterialLayer& layer = set->layers[k];
            row[2 + 3 * k] = {texture_layer(layers.albedo, layer.base_color_texture),
                              texture_layer(layers.normal, layer.normal_texture),
                              texture_layer(layers.material, layer.metallic_roughness_texture),
                              texture_layer(layers.occlusion, layer.height_texture)};
            row[3 + 3 * k] = to_vec4(layer.color, layer.roughness);
            row[4 + 3 * k] = {layer.metallic, layer.normal_strength, layer.texture_scale,
                              std::bit_cast<float>(pack_uv_offset(layer.texture_offset))};
        }
    }
    return rows;
}

uint64_t material_layers_hash(std::span<const Vec4> rows) {
    if (rows.empty()) return 0;
    return sip_hash13(rows.data(), rows.size_bytes());
}

WalkRecord walk_record(const ObjectRecord& record) {
    WalkRecord walk;
    const Mat4& m = record.inverse_model;
    // Gathers each row across the four columns; the fourth row of the matrix is left out.
    for (int row = 0; row < 3; ++row)
        walk.inverse_rows[row] = {m.columns[0][row], m.columns[1][row], m.columns[2][row], m.columns[3][row]};
    // The shaders' rules: a shape by its number's range, culling by the setting's.
    const float shape = record.material.w, culling = record.surface_settings.z;
    const uint32_t shape_code = shape > 1.5f && shape < 2.5f ? 2u : shape > 0.5f && shape < 1.5f ? 1u : 0u;
    const uint32_t culling_code = culling > 1.5f ? 2u : culling < 0.5f ? 0u : 1u;
    // Shape takes the low two bits and culling the next two, so a mesh with culling code 2 gives
    // 10.
    walk.fields = {shape_code | culling_code << 2, record_flag_word(record),
                   record.geometry.x, record.geometry.z};
    return walk;
}

uint64_t instance_record_hash(uint64_t index, const ObjectRecord& record) {
    SipHasher13 h;
    // Including the index makes the same record in another slot hash differently.
    h.write_u64(index);
    h.write(&record, sizeof(record));
    return h.finish();
}

uint64_t instance_rt_key_hash(uint64_t index, const ObjectRecord& r) {
    // Limits the value before narrowing, so that 256 becomes 255 instead of wrapping to 0.
    const auto byte_of = [](float value) {
        return uint8_t(std::min(saturating_cast<uint32_t>(std::max(value, 0.0f)), 255u));
    };
    SipHasher13 h;
    h.write_u64(index);
    h.write(&r.model, sizeof(r.model));
    h.write_u32(r.geometry.x);
    h.write_u32(r.geometry.y);
    h.write_u32(r.geometry.z);
    for (float f :
         {r.bounds_min.x, r.bounds_min.y, r.bounds_min.z, r.bounds_max.x, r.bounds_max.y, r.bounds_max.z})
        h.write_f32(f);
    h.write_u8(byte_of(r.material.w));
    // Just whether an alpha test exists matters here; moving a cutoff from 0.3 to 0.6 leaves the
    // key as it was.
    h.write_u8(r.surface_settings.y != 0.0f ? 1 : 0);
    h.write_u8(byte_of(r.surface_settings.z));
    // The low byte leaves out the decal mask in bits 8 to 15, so decal changes don't alter this
    // key.
    h.write_u8(uint8_t(record_flag_word(r) & 0xFF));
    h.write_u8(r.optics.x > 0.0f ? 1 : 0);
    return h.finish();
}

}  // namespace zerel
