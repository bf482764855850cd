// Model assets from JSON values: the model asset tables on the value road.
#include "procgen/records/model_asset_value.h"

#include "core/model/model_asset_json.h"
#include "core/records/value/record_value.h"

namespace zerel {

Result<std::vector<ModelAsset>> gen_read_model_asset_value(JsonValue value) {
    return read_value_with<List<Nested<ModelAsset>>>(std::move(value));
}

Result<std::vector<MeshVertex>> gen_read_vertex_list_value(JsonValue value) {
    return read_value_with<List<Nested<MeshVertex>>>(std::move(value));
}

Result<MeshLod> gen_read_mesh_lod_value(JsonValue value) {
    return read_record_value<MeshLod>(std::move(value));
}

Result<std::optional<MeshStandIn>> gen_read_standin_value(JsonValue value) {
    return read_optional_record_value<MeshStandIn>(std::move(value));
}

}  // namespace zerel
