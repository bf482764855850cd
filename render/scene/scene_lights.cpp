// Contents: authored lights; emitters and their powers; bounds per entry;
// packing of the list with its alias table and tree; the change key.
#include "render/scene/scene_lights.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include <fmt/format.h>

#include "core/math/angles.h"
#include "core/math/quat.h"
#include "core/saturating_cast.h"
#include "render/lib/pipeline_variants.h"
#include "render/scene/alias_table.h"
#include "render/scene/scene_math.h"
#include "render/scene/sip_hash.h"

namespace zerel {
namespace {

// Collects authored lights and emissive geometry into one list and packs it for the GPU as rows of
// four words. gather_light_entries puts authored lights first and emitters after them;
// build_scene_lights turns the entries into an alias table, probabilities and, on request, a light
// tree built from light_entry_bounds. The rows hold the object table, entries, authored lights and
// tree nodes in that order, with offsets counted in rows. build_fitting_scene_lights drops the
// tree when the rows exceed the free space, and scene_light_key hashes the inputs of the list.
constexpr Vec3 kLuminance{0.2126f, 0.7152f, 0.0722f};

uint32_t bits(float f) { return std::bit_cast<uint32_t>(f); }
Vec3 column(const Mat4& m, int c) { return m.columns[c].xyz(); }

float emission_luminance(const ObjectRecord& r) {
    // Surface colour times emission strength plus the separate emissive colour. The weights add up
    // to 1, so white emission of 3 gives 3.
    return dot(r.color.xyz() * r.material.z + r.emissive.xyz(), kLuminance);
}

std::array<Vec3, 3> world_corners(const ObjectRecord& r, const TriangleRecord& t) {
    return {transform_point(r.model, t.a.xyz()), transform_point(r.model, t.b.xyz()),
            transform_point(r.model, t.c.xyz())};
}

// Widens both sides by 1e-5 × the largest absolute corner coordinate + 1e-6.
void widen(LightBounds& b) {
    float largest = 0.0f;
    for (int a = 0; a < 3; ++a) largest = std::max({largest, std::fabs(b.min[a]), std::fabs(b.max[a])});
    // Float spacing grows with the coordinate, so a fixed pad would vanish far from the origin; at
    // 100 the pad is 0.001001. The constant part still gives thickness to a flat box at the
    // origin.
    const float pad = 1e-5f * largest + 1e-6f;
    b.min = b.min - Vec3{pad, pad, pad};
    b.max = b.max + Vec3{pad, pad, pad};
}

}  // namespace

std::vector<AuthoredLight> gather_authored_lights(std::span<const Object> objects, uint32_t light_profile) {
    std::vector<AuthoredLight> lights;
    if (light_profile & kLightProfileNoAuthored) return lights;
    for (const Object& object : objects) {
        // The cap counts accepted lights, so the first ones in scene order win and skipped objects
        // take no place.
        if (lights.size() >= kMaxAuthoredLights) break;
        // The negated comparison also rejects a NaN intensity.
        if (!object.visible || !object.light || !object.light->enabled || !(object.light->intensity > 0.0f))
            continue;
        const LightSource& source = *object.light;
        const Transform& t = object.transform;
        const Mat3 rotation = rotation_matrix(quat_from_euler_degrees(t.rotation));
        // An unrotated light shines along −Y, with its surface spanned by X and Z.
        const Vec3 down = rotation * Vec3{0.0f, -1.0f, 0.0f};
        const Vec3 side = rotation * Vec3{1.0f, 0.0f, 0.0f};
        const Vec3 forward = rotation * Vec3{0.0f, 0.0f, 1.0f};
        const Vec3 color = to_vec3(source.color);
        const float luminance = dot(color, kLuminance);
        const bool two_sided = source.two_sided;

        AuthoredLight light;
        light.position = t.position;
        light.direction = down;
        light.radiance = color * source.intensity;
        light.range = source.range;
        light.source_radius = source.radius;
        light.flags = (two_sided ? kLightTwoSided : 0) | (source.cast_shadows ? kLightCastsShadows : 0);
        // The factor that turns luminance times intensity into total power, by solid angle or by
        // surface area.
        float g = 0.0f;
        switch (source.kind) {
            case LightKind::Point:
                light.kind = LIGHT_POINT;
                g = 4.0f * kScenePi;
                break;
            case LightKind::Spot:
                light.kind = LIGHT_SPOT;
                light.u = down;
                light.cos_outer = std::cos(source.outer_angle * kDegreesToRadians);
                light.cos_inner = std::cos(source.inner_angle * kDegreesToRadians);
                // Solid angle of the cone: an outer angle of 60° gives π. The lower limit keeps a
                // very narrow spot from reaching zero power, which would leave it out of the tree.
                g = 2.0f * kScenePi * std::max(1.0f - light.cos_outer, 0.0001f);
                break;
            case LightKind::Rect:
                light.kind = LIGHT_RECT;
                // u and v are half edges, so the corners lie at position ± u ± v.
                light.u = side * (source.size[0] / 2.0f);
                light.v = forward * (source.size[1] / 2.0f);
                // A surface of even radiance emits π times its area, doubled when both sides
                // shine: 2 × 3 one-sided gives 6π.
                g = kScenePi * source.size[0] * source.size[1] * (two_sided ? 2.0f : 1.0f);
                break;
            case LightKind::Disc:
                light.kind = LIGHT_DISC;
                light.u = side * source.radius;
                light.v = forward * source.radius;
                // u and v already carry the radius.
                light.source_radius = 0.0f;
                // π times the disc's area πr², with π² written out as 9.869605.
                g = 9.869605f * source.radius * source.radius * (two_sided ? 2.0f : 1.0f);
                break;
        }
        light.power = luminance * source.intensity * g;
        lights.push_back(light);
    }
    return lights;
}

std::vector<AuthoredLight> gather_authored_lights(std::span<const Object> objects) {
    return gather_authored_lights(objects, render::light_profile_switch());
}

bool is_light_emitter(const ObjectRecord& r) {
    // Water stores 1 in emissive.w and is excluded, while layered materials store negative numbers
    // there and pass. The second test excludes unlit surfaces.
    if (r.emissive.w > 0.5f || r.surface_settings.w > 0.5f) return false;
    if (!(record_flag_word(r) & kFlagSecondary)) return false;
    return emission_luminance(r) > 0.0f;
}

std::vector<LightListEntry> gather_light_entries(std::span<const ObjectRecord> objects,
                                                 std::span<const TriangleRecord> triangles,
                                                 std::span<const AuthoredLight> authored, bool emissive,
                                                 std::vector<uint32_t>& object_table) {
    // Rounded up to whole rows of four, so 5 objects get 8 slots. 0xFFFFFFFF means the object has
    // no light entries.
    object_table.assign((objects.size() + 3) / 4 * 4, 0xFFFFFFFFu);
    std::vector<LightListEntry> entries;
    // Authored lights come first, so entry i below authored.size() is authored light i.
    for (uint32_t i = 0; i < authored.size(); ++i)
        entries.push_back({authored[i].kind, i, 0, authored[i].flags, authored[i].power});
    if (!emissive) return entries;

    for (uint32_t o = 0; o < objects.size(); ++o) {
        const ObjectRecord& r = objects[o];
        if (!is_light_emitter(r)) continue;
        const float l = emission_luminance(r);
        const Vec3 c0 = column(r.model, 0), c1 = column(r.model, 1), c2 = column(r.model, 2);
        const uint32_t shape = saturating_cast<uint32_t>(r.material.w);
        const uint32_t first = uint32_t(entries.size());
        if (shape == 0) {
            // The columns are the cube's edges, and each cross product is the area of one face.
            // The factor 2 below adds the opposite faces: a unit cube gives 6.
            const float area = length(cross(c0, c1)) + length(cross(c1, c2)) + length(cross(c0, c2));
            entries.push_back({LIGHT_CUBE, o, 0, 0, l * kScenePi * 2.0f * area});
        } else if (shape == 1) {
            constexpr float p = 1.6075f;
            const float a = std::pow(length(c0) * 0.5f, p), b = std::pow(length(c1) * 0.5f, p),
                        c = std::pow(length(c2) * 0.5f, p);
            // Thomsen's approximation of an ellipsoid's area, where 0.622084 is 1/p. The half
            // lengths are the radii, as the unscaled sphere has radius 0.5; unscaled, the result
            // is π.
            const float area = 4.0f * kScenePi * std::pow((a * b + a * c + b * c) / 3.0f, 0.622084f);
            entries.push_back({LIGHT_SPHERE, o, 0, 0, l * kScenePi * area});
        } else {
            const uint32_t count = r.geometry.z;  // an alpha-split part has bit 31 set and never fits
            // A mesh that doesn't fit is skipped whole, and its table slot stays 0xFFFFFFFF. The
            // 64-bit sum can't wrap.
            if (count == 0 || uint64_t(entries.size()) + count > kMaxLightEntries) continue;
            const bool double_sided = r.surface_settings.z == 1.0f;
            for (uint32_t t = r.geometry.y; t < r.geometry.y + count; ++t) {
                const auto [a, b, c] = world_corners(r, triangles[t]);
                // Half the cross product is the triangle's world-space area, so scaling an object
                // changes its power.
                float power = l * kScenePi * length(cross(b - a, c - a)) / 2.0f;
                if (double_sided) power *= 2.0f;
                entries.push_back({LIGHT_TRIANGLE, o, t, double_sided ? 1u : 0u, power});
            }
        }
        // Catches a cube or sphere that went one past the limit and takes it out again.
        if (entries.size() > kMaxLightEntries) {
            entries.resize(first);
            continue;
        }
        // Triangles are added in order without gaps, so triangle t of the object is entry first +
        // t − geometry.y.
        object_table[o] = first;
    }
    return entries;
}

LightBounds light_entry_bounds(const LightListEntry& entry, std::span<const ObjectRecord> objects,
                               std::span<const TriangleRecord> triangles,
                               std::span<const AuthoredLight> authored) {
    LightBounds b;
    b.power = entry.power;
    b.axis = {0.0f, 1.0f, 0.0f};
    b.cos_theta_o = -1.0f;
    b.cos_theta_e = 0.0f;
    b.range = 1e30f;
    // Relies on the kind numbers: authored kinds start at LIGHT_POINT, and cube, sphere and
    // triangle lie below it. source indexes a different array in each case.
    if (entry.kind >= LIGHT_POINT) {
        const AuthoredLight& light = authored[entry.source];
        const bool two_sided = light.flags & kLightTwoSided;
        Vec3 half{light.source_radius, light.source_radius, light.source_radius};
        b.range = light.range;
        if (entry.kind == LIGHT_SPOT) {
            b.axis = light.direction;
            const float cos_outer = std::clamp(light.cos_outer, -1.0f, 1.0f);
            const float cos_inner = std::clamp(light.cos_inner, -1.0f, 1.0f);
            b.cos_theta_o = light.cos_inner;
            // The cone is the inner angle and the extra emission is the rest up to the outer: 20°
            // and 30° leave 10°. An inner angle wider than the outer counts as 0.
            b.cos_theta_e = std::cos(std::max(std::acos(cos_outer) - std::acos(cos_inner), 0.0f));
        } else if (entry.kind == LIGHT_RECT || entry.kind == LIGHT_DISC) {
            const Vec3 u = light.u, v = light.v;
            if (entry.kind == LIGHT_RECT) {
                // The farthest corner on each axis adds both half edges: u = (2, 0, 0) and v = (0,
                // 0, 1) give (2, 0, 1).
                half = {std::fabs(u.x) + std::fabs(v.x), std::fabs(u.y) + std::fabs(v.y),
                        std::fabs(u.z) + std::fabs(v.z)};
            } else {
                // Exact reach of an ellipse along each axis; adding absolute values as for the
                // rectangle would give too large a box when the disc is tilted.
                half = {std::sqrt(u.x * u.x + v.x * v.x), std::sqrt(u.y * u.y + v.y * v.y),
                        std::sqrt(u.z * u.z + v.z * v.z)};
            }
            // For an unrotated light X × Z is −Y, so this normal points the way the light shines.
            b.axis = normalize_or_up(cross(u, v));
            b.cos_theta_o = two_sided ? -1.0f : 1.0f;
        }
        b.min = light.position - half;
        b.max = light.position + half;
    } else {
        const ObjectRecord& r = objects[entry.source];
        if (entry.kind == LIGHT_CUBE) {
            b.min = {INFINITY, INFINITY, INFINITY};
            b.max = {-INFINITY, -INFINITY, -INFINITY};
            for (int corner = 0; corner < 8; ++corner) {
                // Each of the three bits of corner picks a side on one axis, so corner 5 is (0.5,
                // −0.5, 0.5).
                const Vec3 local{corner & 1 ? 0.5f : -0.5f, corner & 2 ? 0.5f : -0.5f,
                                 corner & 4 ? 0.5f : -0.5f};
                const Vec3 p = transform_point(r.model, local);
                b.min = component_min(b.min, p);
                b.max = component_max(b.max, p);
            }
        } else if (entry.kind == LIGHT_SPHERE) {
            const Vec3 centre = column(r.model, 3);
            Vec3 half;
            // The reach along world axis i is half the length of matrix row i, not of a column,
            // which stays exact under rotation and uneven scale.
            for (int i = 0; i < 3; ++i) {
                const float x = r.model.at(i, 0), y = r.model.at(i, 1), z = r.model.at(i, 2);
                half[i] = 0.5f * std::sqrt(x * x + y * y + z * z);
            }
            b.min = centre - half;
            b.max = centre + half;
        } else {
            const auto [p0, p1, p2] = world_corners(r, triangles[entry.triangle]);
            b.min = component_min(component_min(p0, p1), p2);
            b.max = component_max(component_max(p0, p1), p2);
            b.axis = normalize_or_up(cross(p1 - p0, p2 - p0));
            // A double-sided triangle shines both ways, so its cone is all directions; a one-sided
            // one has just its normal.
            b.cos_theta_o = (entry.flags & 1) ? -1.0f : 1.0f;
        }
    }
    // Done last, because flat rectangles and triangles can have boxes without thickness.
    widen(b);
    return b;
}

SceneLightList build_scene_lights(std::span<const ObjectRecord> objects,
                                  std::span<const TriangleRecord> triangles,
                                  std::span<const AuthoredLight> authored, bool emissive, bool tree,
                                  const LightTree* kept_tree) {
    SceneLightList list;
    std::vector<uint32_t> object_table;
    const std::vector<LightListEntry> entries =
        gather_light_entries(objects, triangles, authored, emissive, object_table);
    list.holds_emissive_geometry = entries.size() > authored.size();

    std::vector<float> powers;
    // Summed in double so that many weak lights aren't lost next to a strong one.
    double sum = 0.0;
    for (const LightListEntry& e : entries) {
        powers.push_back(e.power);
        sum += double(e.power);
    }
    const std::vector<AliasSlot> alias = build_alias_table(powers);
    if (tree) {
        std::vector<LightBounds> bounds;
        bounds.reserve(entries.size());
        // One box per entry in the same order, so the tree's leaf numbers are entry indices.
        for (const LightListEntry& e : entries)
            bounds.push_back(light_entry_bounds(e, objects, triangles, authored));
        list.tree = build_light_tree(bounds, kept_tree);
    }
    // Without any power nothing can be drawn by probability, so the count is 0 although the entry
    // rows are still written.
    list.sample_count = sum > 0.0 ? uint32_t(entries.size()) : 0;

    std::vector<UVec4>& data = list.data;
    for (size_t i = 0; i < object_table.size(); i += 4)
        data.push_back({object_table[i], object_table[i + 1], object_table[i + 2], object_table[i + 3]});
    list.entries_offset = uint32_t(data.size());
    // Entry i takes two rows, starting at entries_offset + 2i.
    for (size_t i = 0; i < entries.size(); ++i) {
        const LightListEntry& e = entries[i];
        const float probability = sum > 0.0 ? float(double(e.power) / sum) : 0.0f;
        // 0xFFFFFFFF marks an entry without a leaf, either because there is no tree or because its
        // power isn't positive.
        const uint32_t leaf = list.tree && list.tree->leaf_of_entry[i] >= 0
                                  ? uint32_t(list.tree->leaf_of_entry[i])
                                  : 0xFFFFFFFFu;
        data.push_back({bits(alias[i].threshold), alias[i].alias, bits(probability), e.kind});
        data.push_back({e.source, e.triangle, e.flags, leaf});
    }
    list.authored_offset = uint32_t(data.size());
    // Four rows per light, in the order that the entries' source index expects; each w holds one
    // of the scalar fields.
    for (const AuthoredLight& l : authored) {
        data.push_back({bits(l.position.x), bits(l.position.y), bits(l.position.z), bits(l.range)});
        data.push_back({bits(l.u.x), bits(l.u.y), bits(l.u.z), bits(l.cos_outer)});
        data.push_back({bits(l.v.x), bits(l.v.y), bits(l.v.z), bits(l.cos_inner)});
        data.push_back({bits(l.radiance.x), bits(l.radiance.y), bits(l.radiance.z), bits(l.source_radius)});
    }
    // Set even without a tree, in which case it equals the end of the data. Node n starts at
    // tree_offset + 3n.
    list.tree_offset = uint32_t(data.size());
    if (list.tree) {
        for (const LightNode& n : list.tree->nodes) {
            data.push_back({bits(n.sphere.x), bits(n.sphere.y), bits(n.sphere.z), bits(n.sphere.w)});
            data.push_back(
                {bits(n.axis_power.x), bits(n.axis_power.y), bits(n.axis_power.z), bits(n.axis_power.w)});
            data.push_back(n.info);
        }
    }
    return list;
}

uint64_t light_free_space(uint64_t max_storage_binding, uint64_t max_buffer, uint64_t triangles,
                          uint64_t instance_capacity) {
    const uint64_t limit = std::min(max_storage_binding, max_buffer);
    const uint64_t used = triangles * sizeof(TriangleRecord) + instance_capacity * kInstanceGeometryBytes;
    // Tested before subtracting, since an unsigned difference would wrap to a huge number. The
    // result is in rows of 16 bytes: a limit of 1000 with 200 used leaves 50.
    return limit > used ? (limit - used) / 16 : 0;
}

uint64_t grown_light_capacity(uint64_t capacity, uint64_t size, uint64_t free_space) {
    if (size <= capacity) return capacity;
    // Grows to the next power of two, held to the free space but never below size. For size 100,
    // free space of 1000 gives 128, 110 gives 110 and 50 gives 100.
    return std::min(std::max(size, free_space), std::bit_ceil(std::max<uint64_t>(size, 1)));
}

SceneLightList build_fitting_scene_lights(std::span<const ObjectRecord> objects,
                                          std::span<const TriangleRecord> triangles,
                                          std::span<const AuthoredLight> authored, bool emissive, bool tree,
                                          const LightTree* kept_tree, uint64_t free_space,
                                          std::optional<std::string>& notice) {
    SceneLightList list = build_scene_lights(objects, triangles, authored, emissive, tree, kept_tree);
    // Just the tree is optional; a list without one is returned as it is. notice stays untouched
    // when the tree fits.
    if (list.tree && list.data.size() > free_space) {
        notice = fmt::format(
            "ZEREL: the light tree needs {} MiB more than the storage binding holds; selecting lights by "
            "power",
            (list.data.size() - free_space) / 65536);
        list = build_scene_lights(objects, triangles, authored, emissive, false, nullptr);
    }
    return list;
}

namespace {

// Writes field by field, so padding bytes can't enter the hash. A new field that affects the
// packed list has to be added here.
void write_authored_light(SipHasher13& h, const AuthoredLight& l) {
    h.write_u32(l.kind);
    for (const Vec3& v : {l.position, l.u, l.v, l.direction, l.radiance}) {
        h.write_f32(v.x);
        h.write_f32(v.y);
        h.write_f32(v.z);
    }
    for (float f : {l.range, l.source_radius, l.cos_outer, l.cos_inner}) h.write_f32(f);
    h.write_u32(l.flags);
    h.write_f32(l.power);
}

}  // namespace

uint64_t authored_light_hash(std::span<const AuthoredLight> authored) {
    SipHasher13 h;
    // The count goes in first, so an empty list is hashed as a count of 0.
    h.write_u64(authored.size());
    for (const AuthoredLight& l : authored) write_authored_light(h, l);
    return h.finish();
}

uint64_t scene_light_key(uint64_t geometry_revision, std::span<const ObjectRecord> objects,
                         std::span<const AuthoredLight> authored, bool emissive, bool tree) {
    SipHasher13 h;
    // Triangles aren't hashed themselves, so the revision has to change whenever they do.
    h.write_u64(geometry_revision);
    // The object count sets the size of the object table, even when no object emits.
    h.write_u64(objects.size());
    h.write_u8(uint8_t((emissive ? 1 : 0) | (tree ? 2 : 0)));
    if (emissive) {
        for (uint64_t i = 0; i < objects.size(); ++i) {
            // Changes to objects that don't emit leave the key alone. The index is hashed with
            // each emitter because entries refer to objects by index.
            if (!is_light_emitter(objects[i])) continue;
            h.write_u64(i);
            h.write(&objects[i], sizeof(ObjectRecord));
        }
    }
    for (const AuthoredLight& l : authored) write_authored_light(h, l);
    return h.finish();
}

}  // namespace zerel
