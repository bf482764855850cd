// The triangles a scene puts into the path tracer's shared triangle list, counted from the model
// assets before anything is built, and the storage check on that count. The upload, the
// command-line validation and the editor all count with these, so that they agree on a scene that
// will not fit.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "core/model/model_asset.h"
#include "core/records/object.h"

namespace zerel {

inline constexpr uint64_t kTracedTriangleBytes = 192;

// One part's triangles: its own, and with every level of detail as a static object of a model
// without a rig uploads them (a rigged model uploads one level).
struct PartTriangles {
    uint64_t finest = 0;
    uint64_t with_levels = 0;
};

PartTriangles part_triangles(const ModelAsset& asset, std::size_t part);

struct TracedGeometry {
    uint64_t meshes = 0;
    uint64_t triangles = 0;
};

// The part an object names, or none when its model or part is unknown (the upload refuses those
// on their own account).
using PartTriangleLookup = std::function<std::optional<PartTriangles>(const MeshRef&)>;

// Once per mesh the upload keeps apart: path and part, and for an animated object its own posed
// copy (one level). Collision-only objects are not drawn. Alpha-cut splitting, which only a
// hardware ray-tracing device does, adds to this.
TracedGeometry scene_traced_geometry(std::span<const Object> objects, const PartTriangleLookup& lookup,
                                     bool levels_uploaded);

// The finest levels alone, as the scene's references store their triangle counts: a lower bound
// of the upload that needs no model read.
TracedGeometry scene_stored_geometry(std::span<const Object> objects);

// The refusal when `triangles` records do not fit one binding of `binding_bytes`; none when they do.
std::optional<std::string> traced_geometry_overflow(uint64_t triangles, uint64_t binding_bytes);

// The upload's two checks in its order: the stored finest levels (before any model is read), then
// every level it will gather. The refusal names the first count that does not fit.
std::optional<std::string> scene_geometry_overflow(std::span<const Object> objects,
                                                   const PartTriangleLookup& lookup, bool levels_uploaded,
                                                   uint64_t binding_bytes);

}  // namespace zerel
