// The glTF document and scene walk: loading, document warnings and
// extensions, images, scene choice, the node recursion, rig and result.
#include "assets/gltf_import/gltf_import.h"

#include <algorithm>
#include <cmath>

#include "assets/gltf_import/gltf_walk.h"
#include "core/math/quat.h"
#include "core/utf8.h"

namespace zerel {

namespace fs = std::filesystem;

namespace {

bool is_supported_extension(std::string_view name) {
    return name == "KHR_lights_punctual" || name == "KHR_materials_unlit";
}

// A required extension that is not supported ends the import, while one that is merely used gives
// a warning. A name in both lists stops at the first loop and never reaches the warning.
Status check_extensions(const tinygltf::Model& model, ImportContext& context) {
    for (const std::string& name : model.extensionsRequired)
        if (!is_supported_extension(name))
            return make_error(
                "Required glTF extension {} is not supported; export standard glTF geometry/materials", name);
    for (const std::string& name : model.extensionsUsed)
        if (!is_supported_extension(name))
            add_import_warning(context, fmt::format("Optional glTF extension {} is not applied.", name));
    return {};
}

}  // namespace

// Gives the node's transform relative to its parent. A full 16-value matrix takes precedence over
// translation, rotation and scale, and any part of the wrong length falls back to its identity.
Mat4 gltf_local_matrix(const tinygltf::Node& node) {
    Mat4 m;
    if (node.matrix.size() == 16) {
        // glTF stores matrices by column, so value 12 goes to column 3, row 0: the x translation.
        for (int i = 0; i < 16; ++i) m.columns[i / 4][i % 4] = static_cast<float>(node.matrix[i]);
        return m;
    }
    const auto at = [](const std::vector<double>& values, std::size_t i, float fallback) {
        return i < values.size() ? static_cast<float>(values[i]) : fallback;
    };
    const bool has_t = node.translation.size() == 3, has_r = node.rotation.size() == 4,
               has_s = node.scale.size() == 3;
    const Vec3 t{has_t ? at(node.translation, 0, 0) : 0, has_t ? at(node.translation, 1, 0) : 0,
                 has_t ? at(node.translation, 2, 0) : 0};
    // glTF orders a quaternion x, y, z, w, so w comes last.
    const Quat r = has_r ? Quat{at(node.rotation, 0, 0), at(node.rotation, 1, 0), at(node.rotation, 2, 0),
                                at(node.rotation, 3, 1)}
                         : Quat{};
    const Vec3 s{has_s ? at(node.scale, 0, 1) : 1, has_s ? at(node.scale, 1, 1) : 1,
                 has_s ? at(node.scale, 2, 1) : 1};
    const Mat3 rotation = rotation_matrix(r);
    for (int c = 0; c < 3; ++c) {
        // Scaling the rotation's columns applies scale first, then rotation: scale (2, 1, 1)
        // without rotation gives (2, 0, 0) as the first column.
        const Vec3 column = rotation.columns[c] * s[c];
        m.columns[c] = {column.x, column.y, column.z, 0.0f};
    }
    m.columns[3] = {t.x, t.y, t.z, 1.0f};
    return m;
}

// Imports a node's primitives, then its children depth first. A node listed under several parents
// is imported once per path, each time with that path's world matrix.
Status import_gltf_node(GltfWalk& walk, int node_index, const Mat4& parent_world, int depth) {
    // No set of visited nodes is kept, so these limits end a cycle. Depth alone would not do: if
    // each node lists the next one twice, the visits double at every level.
    if (depth > kMaxGltfNodeDepth || ++walk.visits > kMaxGltfNodeVisits)
        return make_error("glTF node hierarchy is too deep or cyclic");
    const tinygltf::Node& node = walk.model.nodes[static_cast<std::size_t>(node_index)];
    const Mat4 world = parent_world * gltf_local_matrix(node);
    // The negated comparison also refuses NaN. The absolute value lets mirrored nodes through. A
    // uniform scale of 0.001 gives about 1e-9 and passes, while 0.00001 gives about 1e-15 and
    // fails.
    if (!is_finite(world) || !(std::fabs(determinant(world)) > 1e-12f))
        return make_error("Node has a singular/nonfinite transform");
    if (node.mesh >= 0) {
        const tinygltf::Mesh& mesh = walk.model.meshes[static_cast<std::size_t>(node.mesh)];
        for (std::size_t p = 0; p < mesh.primitives.size(); ++p)
            ZEREL_TRY(import_gltf_primitive(walk, node_index, world, static_cast<int>(p)));
    }
    for (const int child : node.children) ZEREL_TRY(import_gltf_node(walk, child, world, depth + 1));
    return {};
}

Result<ModelAsset> import_gltf(const fs::path& path, ImportContext& context) {
    GltfDocument document = ZEREL_TRY_CONTEXT("Reading glTF buffers/textures", load_gltf_document(path));
    const tinygltf::Model& model = document.model;
    if (!model.cameras.empty()) add_import_warning(context, "glTF cameras are not imported.");
    if (!model.lights.empty())
        add_import_warning(context, "glTF lights are not imported; the scene environment light is retained.");
    // Comes before the texture work, so an unsupported document is refused early.
    ZEREL_TRY(check_extensions(model, context));
    const GltfTextureTable textures = ZEREL_TRY(write_gltf_textures(document, context));

    int scene = model.defaultScene;
    if (scene < 0) {
        if (model.scenes.empty()) return make_error("glTF has no scene");
        // Without a default scene the first one is used.
        scene = 0;
    }
    GltfWalk walk{.model = model, .textures = textures, .context = context};
    for (const int root : model.scenes[static_cast<std::size_t>(scene)].nodes)
        ZEREL_TRY(import_gltf_node(walk, root, Mat4::identity(), 0));
    // Tested before the parts are moved out below. A scene can be valid and still yield nothing,
    // for example when no node has a mesh.
    if (walk.parts.empty()) return make_error("Export contains no triangle meshes");

    ModelAsset asset{
        .version = 1, .name = decode_utf8_lossy(path.stem().native()), .parts = std::move(walk.parts)};
    // The rig is left unset for a model with neither skins nor animations; animations alone are
    // enough to build one.
    if (!model.skins.empty() || !model.animations.empty())
        asset.rig = ZEREL_TRY(import_gltf_rig(model, std::move(walk.part_rigs), context));
    return asset;
}

}  // namespace zerel
