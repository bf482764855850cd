// The hardware ray-tracing steps of the frame recording: the status text, taking back a finished
// level-of-detail TLAS job, the back copy's catch-up, and the per-frame maintenance whose builds go
// ahead of the frame's own work.
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "render/accel/hardware_rt.h"
#include "render/gpu/gpu.h"
#include "render/renderer/imported_meshes.h"
#include "render/renderer/lod_selection.h"

namespace zerel::render {

class Renderer;

// Every level of every imported mesh with its identity, then the split placements and their proxies.
std::vector<RtMeshPart> collect_rt_mesh_parts(const ImportedMeshSet& set);

// After a mesh upload installed new geometry: BLASes carried over by identity or built, then the
// animated set. Returns (parts reused, parts built); nothing without the hardware state.
std::pair<size_t, size_t> rekey_hardware_blases(Renderer& r);

// Step 10's text.
std::string_view hardware_rt_status(const Renderer& r);

// Steps 7-8: a finished level-of-detail job is swapped in with its deferred switches (or dropped,
// and the selection evaluates again), then the back copy catches up.
void take_back_tlas_job(Renderer& r);

// A level-of-detail job is queued or running: its switches wait, and no new pass starts.
bool lod_job_pending(const Renderer& r);

// Step 9's hand-off: with the threaded path and active traversal, the switches become a TLAS job
// built on "zerel-tlas" after the frame is submitted. False when the job is refused: apply them now.
bool offer_lod_job(Renderer& r, const std::vector<LodChange>& changes);

// The build templates of the packed objects' mesh parts, read from their records (and, for alpha-cut
// parts, the header slot before their sub-triangle records).
std::vector<PartTemplate> rt_parts_of(std::span<const ObjectRecord> objects,
                                      std::span<const TriangleRecord> tris);

// BLASes missing for the levels of the level-of-detail instances (each object's full variant).
std::vector<BlasBuildRequest> level_blas_requests(const Renderer& r);

// The first nodes of the animated mesh parts (their finest levels).
std::vector<uint32_t> animated_first_nodes(const Renderer& r);

// Step 25: the maintenance when hardware traversal is active, else the first build of new TLASes.
// Returns the command buffers with the builds, to be submitted before the frame's encoder.
std::vector<gpu::CommandBuffer> maintain_hardware_rt(Renderer& r);

}  // namespace zerel::render
