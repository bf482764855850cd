// The grid of viewmodel lighting probes: the world box around every viewmodel instance, moved with
// them each frame, and whether the probes blend into their history or start over.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "render/scene/gpu_records.h"

namespace zerel::render {

// The 32-byte "Viewmodel probe grid" uniform.
struct ViewmodelProbeGridRecord {
    Vec4 low;   // w: the frame index
    Vec4 high;  // w: flags, 1 resets the history, 2 marks the probes valid

    bool operator==(const ViewmodelProbeGridRecord&) const = default;
};
static_assert(sizeof(ViewmodelProbeGridRecord) == 32);

inline constexpr uint32_t kProbeGridReset = 1;
inline constexpr uint32_t kProbeGridValid = 2;

// What the renderer keeps between frames.
struct ViewmodelProbeGridState {
    std::optional<Vec3> centre;  // of the last valid grid
    uint32_t frame_index = 0;
};

// The grid over the records whose flag word has the viewmodel bit, or none (the grid is then
// cleared to zeros and the probes are not used). A grid whose centre moved more than 2 m, or the
// first one, resets the history.
std::optional<ViewmodelProbeGridRecord> update_viewmodel_probe_grid(std::span<const ObjectRecord> records,
                                                                    ViewmodelProbeGridState& state);

}  // namespace zerel::render
