// Generator handles in the viewport: which handles a selected generator node
// offers (array offset, radial radius, scatter area corners, the points of
// points parameters) and where they sit, which one lies under the pointer,
// and the parameter values a drag or a point insertion writes.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/json/json_value.h"
#include "core/math/matrix.h"
#include "core/math/orbit_camera.h"
#include "core/math/ray.h"
#include "core/scene/scene.h"
#include "editor/ui/ui_state.h"

namespace zerel::editor {

inline constexpr float kGeneratorHandleReach = 9.0f;

enum class GeneratorHandleKind : uint32_t { Offset = 0, Radius = 1, Corner = 2, Point = 3 };

struct GeneratorHandle {
    GeneratorHandleKind kind = GeneratorHandleKind::Offset;
    Vec2 corner;         // Corner: the signs (sx, sz)
    uint64_t index = 0;  // Point: position in its list
    std::string param;   // Point: the points parameter
    Vec3 position;       // node space

    // Same kind, and the same corner, or the same parameter and index.
    bool same_handle(const GeneratorHandle& other) const;
};

struct GeneratorHandleSet {
    Mat4 world;
    uint32_t id = 0;
    std::vector<GeneratorHandle> handles;
};

struct GeneratorHandleHit {
    GeneratorHandle handle;
    Mat4 world;
    uint32_t id = 0;
};

// The handles of the primary selected entity's generator node; none in play
// mode, for a frozen node, the player spawn or an unknown op.
std::optional<GeneratorHandleSet> generator_parameter_handles(const Scene& scene,
                                                              std::span<const uint32_t> selection,
                                                              bool playing);

// The handle nearest the pointer closer than 9 px; ties keep the earlier one.
std::optional<GeneratorHandleHit> generator_handle_under_pointer(std::optional<Vec2> pointer,
                                                                 const std::optional<GeneratorHandleSet>& set,
                                                                 const OrbitCamera& camera,
                                                                 const ScreenRect& rect);

// The first points parameter of the entity's generator op.
std::optional<std::string> generator_edit_points(const Scene& scene, uint32_t id);

// The world ray carried into node space and met with the plane y = height.
std::optional<Vec3> pointer_on_horizontal_plane(const Ray& world_ray, const Mat4& node_world, float height);

struct GeneratorHandleDrag {
    GeneratorHandleKind kind = GeneratorHandleKind::Offset;
    Vec2 corner;  // Corner: the signs of the dragged one, which alone is drawn as dragged
    uint64_t index = 0;
    std::string param;
    JsonMap start_params;
    uint32_t node = 0;
    float height = 0.0f;
};

// Two decimals, half away from zero; a value that is not finite is null.
JsonValue rounded_value(double value);

// The parameters after dragging the handle to node-space point `p`
// (`count_mode`: Ctrl or the command key held on an offset handle).
JsonMap dragged_generator_params(const GeneratorHandleDrag& drag, Vec3 p, bool count_mode);

// The parameters with a point at (p.x, height of the point before, p.z)
// inserted after `active` (appended without one); the index it got.
struct InsertedPoint {
    JsonMap params;
    size_t index = 0;
};
InsertedPoint insert_generator_point(const JsonMap& params, const std::string& name,
                                     std::optional<size_t> active, Vec3 p);
// The height a new point gets: the y of the point before its index, else 0.
float insertion_height(const JsonMap& params, const std::string& name, std::optional<size_t> active);

}  // namespace zerel::editor
