// Model assets from JSON values: the "meshes" of a project generator's reply.
// The records and rules of the model asset file's JSON form, read from a value
// already parsed; form only: the asset's content rules are validation's, which
// the users of the list apply.
#pragma once

#include <optional>
#include <vector>

#include "core/json/json_value.h"
#include "core/model/model_asset.h"
#include "core/result.h"

namespace zerel {

// An array of assets, in array order, or the first error.
Result<std::vector<ModelAsset>> gen_read_model_asset_value(JsonValue value);
// The vertices of a mesh part or of a stand-in.
Result<std::vector<MeshVertex>> gen_read_vertex_list_value(JsonValue value);
// One level of detail of a mesh part.
Result<MeshLod> gen_read_mesh_lod_value(JsonValue value);
// A level's stand-in; null gives none.
Result<std::optional<MeshStandIn>> gen_read_standin_value(JsonValue value);

}  // namespace zerel
