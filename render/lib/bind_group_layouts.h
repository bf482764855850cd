// Every bind-group layout and pipeline layout of the renderer, as data. The GLSL sources declare
// the same bindings; a layout and the sources that use it agree entry by entry.
#pragma once

#include <array>
#include <span>
#include <string_view>

#include "render/gpu/gpu.h"

namespace zerel::render {

enum class LayoutId : uint8_t {
    Scene,
    MaterialTextures,
    PathTraceTarget,
    ViewmodelProbeSampling,
    VolumeSunShadows,
    ViewmodelProbeUpdate,
    ParticleCompute,
    ParticleDraw,
    ParticleSprites,
    ParticleDepthAndGuides,
    PostStack,
};
inline constexpr size_t kLayoutCount = 11;

// "Scene layout"'s texel views, with the texel-buffer scene reads: of the object records (binding 1)
// for the compute passes and the mesh draws' pixel shaders, and of the camera and the atmosphere
// (bindings 0 and 11) for the pixel shaders.
inline constexpr uint32_t kSceneObjectTexels = 6, kSceneCameraTexels = 14, kSceneAtmosphereTexels = 15;
// "Path trace target"'s texel views of the buffers its bindings 1, 2 and 5 write.
inline constexpr uint32_t kTargetTexelAccumulation = 6, kTargetTexelGuides = 7, kTargetTexelHistory = 8;
// "Path trace target"'s word that cuts the trace's bands already on the GPU (a storage buffer read
// at every workgroup, in every layout).
inline constexpr uint32_t kTargetTraceCut = 9;

// "Scene layout" has the acceleration-structure bindings 4 and 5 only with hardware ray tracing.
// With `texel_scene` its bindings 2 (the trees) and 3 (the geometry) hold the same buffers as
// texel buffers, for the shaders compiled with the texel-buffer scene reads, and it gains a texel
// view of the object records (kSceneObjectTexels) for the compute passes and the mesh draws' pixel
// shaders and views of the camera and the atmosphere for the pixel shaders; so do "Path trace
// target"'s read-only bindings 3 and 4, and it gains texel views of the accumulation, the guides and
// the history (written through bindings 1, 2 and 5) for the temporal and display passes' reads.
gpu::BindGroupLayoutDesc bind_group_layout_desc(LayoutId id, bool hardware_rt, bool texel_scene = false);

// Whether the scene's trees and geometry are read as texel buffers on `device`: on a CPU device
// (lavapipe) a texel fetch is a vector gather where a storage-buffer load goes lane by lane, and
// every storage binding the device allows fits a texel view.
bool texel_scene_reads(const gpu::Device& device, bool hardware_rt);

struct PipelineLayoutTable {
    std::string_view label;
    std::array<std::optional<LayoutId>, 3> groups;
};
std::span<const PipelineLayoutTable> pipeline_layout_tables();

// The layouts and pipeline layouts, created once and kept for the renderer's life.
struct BindGroupLayouts {
    std::array<gpu::BindGroupLayout, kLayoutCount> layouts{};
    std::vector<gpu::PipelineLayout> pipeline_layouts;  // in the order of pipeline_layout_tables()
    bool texel_reads = false;                           // made with `texel_scene`

    gpu::BindGroupLayout operator[](LayoutId id) const { return layouts[static_cast<size_t>(id)]; }
    gpu::PipelineLayout pipeline_layout(std::string_view label) const;
};

BindGroupLayouts create_bind_group_layouts(gpu::Device& device, bool hardware_rt, bool texel_scene = false);

}  // namespace zerel::render
