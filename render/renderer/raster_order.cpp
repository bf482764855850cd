// Raster instance orders.
#include "render/renderer/raster_order.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <optional>

#include "core/math/matrix.h"
#include "render/lib/pipeline_variants.h"

namespace zerel::render {

namespace {

// The shape the pixel shader tells from `material.w`: below one half a box, then a sphere below
// 1.5 and a mesh below 2.5; other values only the shader's own tests tell.
uint32_t draw_shape(const ObjectRecord& r) {
    const float w = r.material.w;
    // The negated test also sends NaN to boxes. Exactly 1.5 passes both later tests and ends as
    // kDrawShapeAny, like 2.5 and above.
    if (!(w > 0.5f)) return kDrawShapeBoxes;
    if (w < 1.5f) return kDrawShapeSpheres;
    if (w > 1.5f && w < 2.5f) return kDrawShapeMeshes;
    return kDrawShapeAny;
}

}  // namespace

// The tests run from the strongest exclusion down, so a record reaches the ground test only when
// it is visible, one-sided and free of cutoff and thin glass.
RasterDraw raster_draw_kind(const ObjectRecord& r, std::optional<float> ground) {
    if ((record_flag_word(r) & kFlagPrimary) == 0) return RasterDraw::kHidden;
    if (r.surface_settings.z == 1.0f) return RasterDraw::kOther;
    if (r.surface_settings.y != 0.0f || r.optics.x > 0.0f) return RasterDraw::kOneSided;
    if (!ground) return RasterDraw::kOpaque;
    // The lowest corner of the record's bounds in the world.
    float lowest = INFINITY;
    // The three bits of `corner` pick min or max per axis: 5 takes max x, min y and max z. All
    // eight are transformed because a rotation can make any of them the lowest.
    for (int corner = 0; corner < 8; ++corner) {
        const Vec3 p{corner & 1 ? r.bounds_max.x : r.bounds_min.x, corner & 2 ? r.bounds_max.y : r.bounds_min.y,
                     corner & 4 ? r.bounds_max.z : r.bounds_min.z};
        lowest = std::min(lowest, transform_point(r.model, p).y);
    }
    // Touching the ground still counts as above it: with ground 0, a lowest corner at 0 is opaque
    // and one at -0.1 is one-sided.
    return lowest >= *ground ? RasterDraw::kOpaque : RasterDraw::kOneSided;
}

uint32_t raster_draw_bits(RasterDraw kind) {
    switch (kind) {
        case RasterDraw::kOpaque:
            return kUvDrawOpaque;
        case RasterDraw::kOneSided:
            return kUvDrawCullBack;
        default:
            return 0;
    }
}

uint32_t shared_draw_bits(std::span<const PackedObject> records, std::span<const uint32_t> order,
                          uint32_t start, uint32_t end, std::span<const uint8_t> named_maps) {
    if (end > order.size()) return 0;
    std::optional<uint32_t> shape;
    bool no_maps = true, plain = true;
    for (uint32_t i = start; i < end; ++i) {
        // One index outside the records drops the bits for the whole draw, since nothing can be
        // claimed for a record that cannot be read.
        if (order[i] >= records.size()) return 0;
        const ObjectRecord& r = records[order[i]].record;
        const uint32_t s = draw_shape(r);
        // Once two shapes differ the value stays kDrawShapeAny, because no later concrete shape
        // equals it.
        shape = !shape || *shape == s ? s : kDrawShapeAny;
        // A layer below one half is no map.
        const bool named = order[i] < named_maps.size() && named_maps[order[i]] != 0;
        no_maps = no_maps && !named && r.texture_info.x < 0.5f && r.texture_info.z < 0.5f;
        // Weathering scales with bounds_min.w; tiles blend above one half in bounds_max.w.
        plain = plain && r.bounds_min.w == 0.0f && !(r.bounds_max.w > 0.5f);
    }
    if (!shape) return 0;
    return *shape << kUvDrawShapeShift | (no_maps ? kUvDrawNoMaps : 0u) | (plain ? kUvDrawPlain : 0u);
}

RasterInstanceOrder raster_instance_order(uint32_t record_count, std::span<const DrawSpan> draws,
                                          std::span<const uint8_t> levels) {
    RasterInstanceOrder out;
    out.order.resize(record_count);
    // Starting from the identity leaves records outside the draws, and draws without levels of
    // detail, at their own index.
    for (uint32_t i = 0; i < record_count; ++i) out.order[i] = i;
    const auto level_of = [&](uint32_t record) -> uint8_t {
        return record < levels.size() ? levels[record] : 0;
    };
    for (size_t d = 0; d < draws.size(); ++d) {
        // `first` is limited before it serves as the lower bound for `end`, which keeps the
        // clamp's bounds in order; a span past the records becomes empty.
        const uint32_t first = std::min(draws[d].first, record_count);
        const uint32_t end = std::clamp(draws[d].end, first, record_count);
        bool any_lod = false;
        for (uint32_t r = first; r < end; ++r) any_lod = any_lod || level_of(r) != 0;
        // An all-level-0 draw keeps its order and yields one range, even when it is empty.
        if (!any_lod) {
            out.ranges.push_back({d, 0, first, end});
            continue;
        }
        uint32_t next = first;
        // One sweep per level keeps record order within a level. Levels 1, 0, 1, 0 for records 0
        // to 3 give the order 1, 3, 0, 2, with level 0 at [0, 2) and level 1 at [2, 4). Levels
        // must not exceed kMaxLodLevel, or no sweep picks the record up.
        for (uint32_t level = 0; level <= kMaxLodLevel; ++level) {
            const uint32_t start = next;
            for (uint32_t r = first; r < end; ++r)
                if (level_of(r) == level) out.order[next++] = r;
            if (next > start) out.ranges.push_back({d, static_cast<uint8_t>(level), start, next});
        }
    }
    return out;
}

// Counts of 5 to 8 all give 8, so a growing scene changes capacity rarely.
uint32_t raster_order_capacity(uint32_t count) { return count < 2 ? 1 : std::bit_ceil(count); }

std::vector<uint32_t> translucent_viewmodel_order(std::span<const ObjectRecord> records, Vec3 eye) {
    struct Keyed {
        float key;
        uint32_t index;
    };
    std::vector<Keyed> keyed;
    for (uint32_t i = 0; i < records.size(); ++i) {
        const ObjectRecord& r = records[i];
        // The negated comparisons also leave out records whose settings are NaN, which would
        // otherwise pass.
        if (!(record_flag_word(r) & kFlagViewmodel) || !(r.surface_settings.x < 1.0f) ||
            !(r.surface_settings.y >= 0.0f))
            continue;
        const Vec4 centre{(r.bounds_min.x + r.bounds_max.x) * 0.5f, (r.bounds_min.y + r.bounds_max.y) * 0.5f,
                          (r.bounds_min.z + r.bounds_max.z) * 0.5f, 1.0f};
        const Vec4 world = r.model * centre;
        const float dx = world.x - eye.x, dy = world.y - eye.y, dz = world.z - eye.z;
        // The squared distance sorts the same as the distance, so no root is taken.
        keyed.push_back({dx * dx + dy * dy + dz * dz, i});
    }
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const Keyed& a, const Keyed& b) { return a.key > b.key; });
    std::vector<uint32_t> out;
    for (const Keyed& k : keyed) out.push_back(k.index);
    return out;
}

}  // namespace zerel::render
