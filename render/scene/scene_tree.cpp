// World boxes of packed records and the scene tree built over them.
#include "render/scene/scene_tree.h"

#include <cmath>

namespace zerel {

// Gives each packed record an axis-aligned world box and hands the boxes to the tree builder. A
// box is centred on the transformed middle of the local bounds, and its half extent depends on the
// shape. Boxes are pushed in record order, so box i belongs to record i.
BvhBox scene_object_box(const ObjectRecord& record) {
    const Mat4& m = record.model;
    const Vec3 lo = record.bounds_min.xyz();
    const Vec3 hi = record.bounds_max.xyz();
    const Vec3 centre = transform_point(m, (lo + hi) * 0.5f);
    Vec3 extent;
    // A sphere of radius 0.5 reaches half a matrix row's length along that world axis. Turned 45
    // degrees, a row (0.707, -0.707, 0) gives 0.5, where the corner formula below would give
    // 0.707.
    if (record.material.w == 1.0f) {
        for (int i = 0; i < 3; ++i) {
            const float r0 = m.at(i, 0), r1 = m.at(i, 1), r2 = m.at(i, 2);
            extent[i] = 0.5f * std::sqrt(r0 * r0 + r1 * r1 + r2 * r2);
        }
    } else {
        const Vec3 half = (hi - lo) * 0.5f;
        for (int i = 0; i < 3; ++i) {
            extent[i] = std::fabs(m.at(i, 0)) * half.x + std::fabs(m.at(i, 1)) * half.y +
                        std::fabs(m.at(i, 2)) * half.z;
        }
    }
    const Vec3 pad = extent + Vec3{0.001f, 0.001f, 0.001f};
    return {centre - pad, centre + pad};
}

Result<std::vector<Node>> build_scene_tree(std::span<const ObjectRecord> objects, uint32_t root) {
    std::vector<BvhBox> boxes;
    boxes.reserve(objects.size());
    for (const ObjectRecord& record : objects) boxes.push_back(scene_object_box(record));
    const BvhNodes binary = ZEREL_TRY_CONTEXT("Building the scene tree", build_sah_bvh(boxes));
    return collapse_to_wide_bvh(binary, root, 0);
}

}  // namespace zerel
