// The glTF importer: a .gltf or .glb source model to a model asset whose parts
// carry the node transforms, with textures written into the model's folder
// and an optional rig.
#pragma once

#include <filesystem>

#include "assets/lib/import_context.h"
#include "core/model/model_asset.h"
#include "core/result.h"

namespace zerel {

Result<ModelAsset> import_gltf(const std::filesystem::path& path, ImportContext& context);

}  // namespace zerel
