// The viewmodel probe grid from the viewmodel instances' world boxes.
#include "render/renderer/viewmodel_probe_grid.h"

#include <algorithm>

#include "render/renderer/ray_traversal.h"

namespace zerel::render {

// Fits an axis-aligned world box around the records with the viewmodel flag and packs it with a
// frame counter and history flags. The state carries the last centre from one call to the next, so
// the jump test compares successive calls. When no record has the flag, the centre is dropped and
// the next grid starts its history over.
std::optional<ViewmodelProbeGridRecord> update_viewmodel_probe_grid(std::span<const ObjectRecord> records,
                                                                    ViewmodelProbeGridState& state) {
    std::optional<Vec3> low, high;
    for (const ObjectRecord& record : records) {
        if ((record_flag_word(record) & kFlagViewmodel) == 0) continue;
        // The three bits of the index choose min or max per axis: corner 5 takes max x, min y and
        // max z. All eight are needed because the model transform may rotate the box.
        for (int corner = 0; corner < 8; ++corner) {
            const Vec3 local{(corner & 1) ? record.bounds_max.x : record.bounds_min.x,
                             (corner & 2) ? record.bounds_max.y : record.bounds_min.y,
                             (corner & 4) ? record.bounds_max.z : record.bounds_min.z};
            const Vec3 world = transform_point(record.model, local);
            low = low ? component_min(*low, world) : world;
            high = high ? component_max(*high, world) : world;
        }
    }
    if (!low) {
        // The frame index is neither advanced nor reset here.
        state.centre.reset();
        return std::nullopt;
    }
    const Vec3 centre = (*low + *high) * 0.5f;
    Vec3 half = (*high - *low) * 0.5f;
    // Padding comes first, then the floor: a half extent of 0.01 becomes 0.04 and is raised to
    // 0.06, while 0.1 becomes 0.13. A flat box thus still has volume.
    for (int axis = 0; axis < 3; ++axis) half[axis] = std::max(half[axis] + 0.03f, 0.06f);
    // This must be read before the centre is overwritten below.
    const bool reset = !state.centre || length(centre - *state.centre) > 2.0f;
    state.centre = centre;
    ++state.frame_index;
    const float flags = float(reset ? kProbeGridReset | kProbeGridValid : kProbeGridValid);
    const Vec3 a = centre - half, b = centre + half;
    return ViewmodelProbeGridRecord{{a.x, a.y, a.z, float(state.frame_index)}, {b.x, b.y, b.z, flags}};
}

}  // namespace zerel::render
