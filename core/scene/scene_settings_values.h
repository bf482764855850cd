// The scene's settings as JSON values, for scene summaries and scene.update:
// every key always present, floats widened to 64 bits (null when not finite),
// keys in byte order; and the readers that take them back.
#pragma once

#include <optional>

#include "core/json/json_value.h"
#include "core/result.h"
#include "core/scene/environment.h"

namespace zerel {

// Null when the scene has no spawn.
JsonValue write_player_spawn_value(const std::optional<PlayerSpawn>& spawn);
JsonValue write_atmosphere_value(const Atmosphere& atmosphere);
JsonValue write_ground_plane_value(const GroundPlane& ground);
JsonValue write_post_process_value(const PostProcess& post);
JsonValue write_viewmodel_settings_value(const ViewmodelSettings& viewmodel);
JsonValue write_light_sampling_value(const LightSampling& lighting);

// Null gives no spawn.
Result<std::optional<PlayerSpawn>> read_player_spawn_value(JsonValue value);
Result<Atmosphere> read_atmosphere_value(JsonValue value);
Result<GroundPlane> read_ground_plane_value(JsonValue value);
Result<PostProcess> read_post_process_value(JsonValue value);
Result<ViewmodelSettings> read_viewmodel_settings_value(JsonValue value);
Result<LightSampling> read_light_sampling_value(JsonValue value);

}  // namespace zerel
