// A raster frame whose scene pass draws many instances, cut into slices of instances. A device with
// one queue (a CPU device above all) runs what is submitted to it in order, and a scene of many
// large overlapping objects can take it a minute to draw: submitted slice by slice, the frame of a
// scene that was closed meanwhile stops after the slice on the device. Each slice reopens the pass
// on what the one before stored and draws the next instances in the same order, so a cut frame
// equals the whole one.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "render/gpu/gpu.h"

namespace zerel::render {

inline constexpr const char* kRasterScenePassLabel = "Raster scene";
// Instances a slice draws at most: a scene with fewer is drawn in one pass, as before.
inline constexpr uint32_t kRasterSliceInstances = 1024;

struct RasterFrameParts {
    // Each slice's buffers, submitted in order; the first holds everything before the pass.
    std::vector<std::vector<gpu::CommandBuffer>> slices;
    std::vector<gpu::CommandBuffer> after;  // submitted after the last slice
};

// Takes the frame's command buffers apart around its "Raster scene" pass; the buffers stay whole
// (and nothing is returned) when the pass draws no more than `slice_instances` instances.
std::optional<RasterFrameParts> split_raster_frame(std::vector<gpu::CommandBuffer>& buffers,
                                                   uint32_t slice_instances = kRasterSliceInstances);

}  // namespace zerel::render
