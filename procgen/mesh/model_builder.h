// Named parts of generated geometry, each with its material and triangle
// soup, turned into one checked model asset.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "core/model/model_asset.h"
#include "core/result.h"
#include "procgen/mesh/mesh_builder.h"

namespace zerel {

inline constexpr size_t kMaxAssetTriangles = 250000;

class ModelBuilder {
public:
    // The part's triangles; a known name keeps its first material, UV scale
    // and crease angle.
    MeshBuilder& part(const std::string& name, const Material& material, float uv_scale,
                      float crease_degrees);

    // One mesh part per part that received triangles, in order of first use.
    Result<ModelAsset> into_model_asset(const std::string& name) &&;

private:
    struct PartEntry {
        std::string name;
        Material material;
        float uv_scale = 1.0f;
    };
    std::vector<PartEntry> parts_;
    std::map<std::string, MeshBuilder> builders_;
};

}  // namespace zerel
