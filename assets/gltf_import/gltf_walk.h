// The state and the steps of one glTF import, shared by the document walk,
// the primitive step, the material step and the rig step.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "assets/gltf_import/gltf_document.h"
#include "assets/lib/import_context.h"
#include "core/math/matrix.h"
#include "core/model/model_asset.h"

namespace zerel {

// Node visits one walk may make: a small file whose nodes list the same
// children many times would otherwise take exponential time.
inline constexpr std::size_t kMaxGltfNodeVisits = 1 << 18;
inline constexpr int kMaxGltfNodeDepth = 127;

// glTF image index to the project path of its written texture.
using GltfTextureTable = std::vector<std::optional<std::string>>;

struct GltfWalk {
    const tinygltf::Model& model;
    const GltfTextureTable& textures;
    ImportContext& context;
    std::vector<MeshPart> parts;
    std::vector<PartRig> part_rigs;  // one per part, same order
    std::size_t triangles = 0;       // over the whole model
    std::size_t visits = 0;
    // Point and line primitives already met: later visits skip them at once.
    std::set<std::pair<int, int>> skipped_primitives;
};

// Builds the document's images as texture-<i> files, in index order.
Result<GltfTextureTable> write_gltf_textures(GltfDocument& document, ImportContext& context);

// The part's material from glTF material `index` (-1: the default material).
Result<Material> build_gltf_material(const tinygltf::Model& model, int index,
                                     const GltfTextureTable& textures, ImportContext& context, bool has_uv0);

// One node and, recursively, its children.
Status import_gltf_node(GltfWalk& walk, int node, const Mat4& parent_world, int depth);

// Primitive `p` of the node's mesh: appends one part and one part rig, or
// skips a point or line primitive with a warning.
Status import_gltf_primitive(GltfWalk& walk, int node, const Mat4& world, int p);

// Four weights of one WEIGHTS_0 element, scaled to sum 1 when the sum is positive.
std::array<float, 4> normalize_skin_weights(std::array<float, 4> weights);

// The rig node of a glTF node, without parent.
RigNode rig_node_from_gltf(const tinygltf::Node& node);

Result<ModelRig> import_gltf_rig(const tinygltf::Model& model, std::vector<PartRig> part_rigs,
                                 ImportContext& context);

// The node's local matrix: `matrix`, else translation × rotation × scale.
Mat4 gltf_local_matrix(const tinygltf::Node& node);

}  // namespace zerel
