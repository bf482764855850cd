// Instance orders of the raster passes: the per-instance record indices of "Raster scene",
// regrouped by level of detail inside each mesh draw, what the records of one of its draws share,
// and the back-to-front order of the translucent first-person records.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/math/vec.h"
#include "render/scene/gpu_records.h"

namespace zerel::render {

// The packed records [first, end) that one mesh draw record covers.
struct DrawSpan {
    uint32_t first = 0;
    uint32_t end = 0;
};

// One instanced draw of "Raster scene": records order[start..end) at level `level`.
struct RasterRange {
    uint64_t draw_record = 0;
    uint8_t level = 0;
    uint32_t start = 0;
    uint32_t end = 0;

    bool operator==(const RasterRange&) const = default;
};

struct RasterInstanceOrder {
    std::vector<uint32_t> order;  // what "Raster instance order" holds
    std::vector<RasterRange> ranges;
};

inline constexpr uint8_t kMaxLodLevel = 8;

// `levels` holds each record's level of detail; records beyond it are level 0.
RasterInstanceOrder raster_instance_order(uint32_t record_count, std::span<const DrawSpan> draws,
                                          std::span<const uint8_t> levels);

// The UV_MODES bits of a scene draw over records[order[i]] for i in [start, end): the shape all of
// them have (kUvDrawShapeShift), kUvDrawNoMaps when none has an albedo or a normal map and
// kUvDrawPlain when none varies or blends its texture, read as the pixel shader reads the fields; 0
// for an empty draw. A record that `named_maps` marks (non-zero at its index) has maps whatever its
// fields hold yet: while they stream in, its draw takes the variant it takes once they arrive, so
// which variants a session draws does not depend on when its textures came.
uint32_t shared_draw_bits(std::span<const PackedObject> records, std::span<const uint32_t> order,
                          uint32_t start, uint32_t end, std::span<const uint8_t> named_maps = {});

// How the scene pass draws a record. kHidden: camera rays do not see it (first-person records), so
// its pixel shader would discard it whole and it is not drawn. kOpaque: no pixel of it can be
// discarded, as it is one-sided (the pipeline culls its back faces instead), has no coverage cutoff
// and no thin glass, and lies wholly above the ground plane at height `ground` (none: the scene has
// no ground); its draws test depth before shading, which spares a CPU device the shading of every
// pixel that a nearer surface drawn before covers. kOneSided: a discard can reach its pixels, but
// its back faces are all discarded, so the pipeline culls them instead (a floor reaching below the
// ground would otherwise shade its whole underside up to the discard). kOther: the rest, two-sided.
enum class RasterDraw : uint8_t { kHidden, kOpaque, kOneSided, kOther };
RasterDraw raster_draw_kind(const ObjectRecord& r, std::optional<float> ground);
// The UV_MODES bits of a draw of that kind: kUvDrawOpaque, kUvDrawCullBack or none.
uint32_t raster_draw_bits(RasterDraw kind);

// Records a buffer of `count` u32 needs room for: the next power of two, 1 below 2.
uint32_t raster_order_capacity(uint32_t count);

// Translucent first-person records (viewmodel bit, `surface_settings.x` < 1, `.y` ≥ 0), farthest
// bounds centre from the eye first; equal distances keep record order.
std::vector<uint32_t> translucent_viewmodel_order(std::span<const ObjectRecord> records, Vec3 eye);

}  // namespace zerel::render
