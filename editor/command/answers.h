// Answers that many commands share: the scene summary, the camera, and one
// generator node.
#pragma once

#include <cstdint>

#include "core/json/json_value.h"
#include "core/math/orbit_camera.h"
#include "core/result.h"
#include "editor/command/app_forward.h"

namespace zerel {

struct Scene;

// An f32 widened to a JSON number, or null when it is not finite.
JsonValue finite_or_null(double value);

// The open scene's settings, object count, revision, dirty state and path.
JsonValue scene_summary_json(const EditorApp& app);
// The version a summary reports: the scene's own, raised to what its
// generator data (3) or hierarchy (2) needs.
uint32_t summary_version(const Scene& scene);

// {distance, fov_degrees, pitch, position (the eye), target, yaw}.
JsonValue camera_json(const OrbitCamera& camera);

// {id, name, output_count, outputs (first 500), recipe, schema, stale}, or
// "Entity <id> not found" / "Entity <id> is not a generator".
Result<JsonValue> generator_node_json(const Scene& scene, uint32_t id);

}  // namespace zerel
