// What an op evaluates: the scene, the node's inputs and seed, the scene's
// generation context, and the meshes the op registers while it runs.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/model_asset.h"
#include "core/result.h"

namespace zerel {

struct Scene;
struct Object;

// Where a scene's generated meshes live: `mesh_folder` is project-relative
// ("Generated/<scene name>"); without a project root nothing is read or written.
struct GenerationContext {
    std::string mesh_folder;
    std::optional<std::filesystem::path> project_root;
};

GenerationContext generation_context(const std::filesystem::path& project_root,
                                     const std::filesystem::path& scene_path);

// The scene name of a scene file path: its stem with every character but
// letters, digits and "-" as "_"; "scene" when empty.
std::string generated_scene_name(const std::filesystem::path& scene_path);

// A mesh an op built, shared with the model cache until the output is applied.
struct GeneratedMesh {
    std::string path;  // project-relative, under the mesh folder
    std::shared_ptr<const ModelAsset> asset;
};

struct OpRequest {
    const Scene& scene;
    const std::map<std::string, uint32_t>& inputs;
    const GenerationContext& context;
    uint64_t seed = 0;
    uint32_t node = 0;
    std::vector<GeneratedMesh> meshes;  // registered so far, in order

    // The first scene object bound to the input ("Missing input {}",
    // "Input {} references missing entity {}").
    Result<const Object*> input(std::string_view name) const;
    // Checks the asset, names it by the node and its content hash, shares it
    // through the model cache and appends it to `meshes`.
    Result<GeneratedMesh> register_mesh(ModelAsset asset);
    // The cached asset of a project-relative path, read from the project on a miss.
    Result<std::shared_ptr<const ModelAsset>> load_model(std::string_view path) const;
};

// "{mesh folder}/{node}-{16 hex digits}.zerelasset".
std::string generated_mesh_path(std::string_view mesh_folder, uint32_t node, uint64_t content_hash);

}  // namespace zerel
