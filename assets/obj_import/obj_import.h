// The OBJ importer: one mesh part per reader mesh, with materials mapped
// from the MTL libraries and their diffuse and bump maps written as textures.
#pragma once

#include <filesystem>

#include "assets/lib/import_context.h"
#include "core/model/model_asset.h"
#include "core/result.h"

namespace zerel {

Result<ModelAsset> import_obj(const std::filesystem::path& path, ImportContext& context);

}  // namespace zerel
