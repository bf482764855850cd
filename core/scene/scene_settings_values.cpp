// Scene settings through the record engine's value road and the scene tables.
#include "core/scene/scene_settings_values.h"

#include "core/records/value/record_value.h"
#include "core/scene/scene_json.h"

namespace zerel {

// Turns scene settings into JSON values and back, with the type argument choosing the record table
// for both directions. Writers and readers of a type therefore share one list of keys, and a field
// added to its table shows up in both. Readers take over the value passed in and hand back either
// a record or an error.
JsonValue write_player_spawn_value(const std::optional<PlayerSpawn>& spawn) {
    return value_with<Optional<Nested<PlayerSpawn>>>(spawn);
}
JsonValue write_atmosphere_value(const Atmosphere& atmosphere) { return record_to_value(atmosphere); }
JsonValue write_ground_plane_value(const GroundPlane& ground) { return record_to_value(ground); }
JsonValue write_post_process_value(const PostProcess& post) { return record_to_value(post); }
JsonValue write_viewmodel_settings_value(const ViewmodelSettings& viewmodel) {
    return record_to_value(viewmodel);
}
JsonValue write_light_sampling_value(const LightSampling& lighting) { return record_to_value(lighting); }

// The optional reader keeps a missing spawn apart from a bad one: a spawn that is present still
// needs position, yaw and pitch, which its table marks as required.
Result<std::optional<PlayerSpawn>> read_player_spawn_value(JsonValue value) {
    return read_optional_record_value<PlayerSpawn>(std::move(value));
}
Result<Atmosphere> read_atmosphere_value(JsonValue value) {
    return read_record_value<Atmosphere>(std::move(value));
}
Result<GroundPlane> read_ground_plane_value(JsonValue value) {
    return read_record_value<GroundPlane>(std::move(value));
}
Result<PostProcess> read_post_process_value(JsonValue value) {
    return read_record_value<PostProcess>(std::move(value));
}
Result<ViewmodelSettings> read_viewmodel_settings_value(JsonValue value) {
    return read_record_value<ViewmodelSettings>(std::move(value));
}
Result<LightSampling> read_light_sampling_value(JsonValue value) {
    return read_record_value<LightSampling>(std::move(value));
}

}  // namespace zerel
