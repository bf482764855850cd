// The generated model builder.
#include "procgen/mesh/model_builder.h"

#include <cmath>

#include "core/model/model_validation.h"

namespace zerel {

// Hands out one triangle builder per part name and finally welds them into a single asset. The map
// finds builders by name while the vector remembers the order of first use. A returned reference
// stays valid as more parts are added, since std::map does not move its elements.
MeshBuilder& ModelBuilder::part(const std::string& name, const Material& material, float uv_scale,
                                float crease_degrees) {
    auto found = builders_.find(name);
    if (found != builders_.end()) return found->second;
    parts_.push_back(PartEntry{name, material, uv_scale});
    return builders_.emplace(name, MeshBuilder(std::cos(crease_degrees * 0.017453292f))).first->second;
}

Result<ModelAsset> ModelBuilder::into_model_asset(const std::string& name) && {
    size_t total = 0;
    // Summed over the parts because two of 150000 triangles each pass the limit per part but not
    // this one.
    for (const auto& [part_name, builder] : builders_) total += builder.triangles.size();
    if (total > kMaxAssetTriangles) {
        return make_error("{} has {} triangles, more than {} per asset", name, total, kMaxAssetTriangles);
    }
    ModelAsset asset;
    asset.name = name;
    for (PartEntry& entry : parts_) {
        const MeshBuilder& builder = builders_.at(entry.name);
        // build_mesh_part fails on an empty list, so unused parts are left out.
        if (builder.triangles.empty()) continue;
        MeshPart part = ZEREL_TRY(
            build_mesh_part(builder.triangles, entry.name, std::move(entry.material), entry.uv_scale));
        asset.parts.push_back(std::move(part));
    }
    if (asset.parts.empty()) return make_error("{} produced no triangles", name);
    ZEREL_TRY(validate_model_asset(asset));
    return asset;
}

}  // namespace zerel
