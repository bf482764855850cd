// The process-wide cache of model assets that generators load or build, keyed
// by project-relative path and bounded by a total triangle count, and the
// removal of generated mesh files nothing refers to any more.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>

#include "core/result.h"

namespace zerel {

struct ModelAsset;
struct Object;
using MeshReferences = std::set<std::string, std::less<>>;

inline constexpr uint64_t kModelCacheTriangleBudget = 8388608;

// The cached asset of the path, or nothing.
std::shared_ptr<const ModelAsset> model_cache_lookup(std::string_view path);
// The asset already cached under the path, else `asset` after caching it; a
// cache that would exceed its budget is emptied first.
std::shared_ptr<const ModelAsset> model_cache_insert(const std::string& path,
                                                     std::shared_ptr<const ModelAsset> asset);
// Sum of the part triangle counts of the cached assets.
uint64_t model_cache_triangles();
void model_cache_clear();

// Index counts divided by 3, summed over the parts (levels not counted).
uint64_t model_triangle_count(const ModelAsset& asset);

// Deletes the ".zerelasset" files of the mesh folder whose project-relative
// path is not in `referenced`; gives the number deleted. Nothing without a
// project folder or when the folder cannot be listed.
Result<uint64_t> remove_unreferenced_generated_meshes(
    const std::optional<std::filesystem::path>& project_root, std::string_view mesh_folder,
    const MeshReferences& referenced);

// Adds the mesh paths below "{mesh_folder}/" that the objects refer to.
void collect_generated_mesh_references(std::span<const Object> objects, std::string_view mesh_folder,
                                       MeshReferences& referenced);

// Adds the references of every scene file of the project (".zerel" and
// ".prail", hidden folders skipped) except `saved_scene`, whose states the
// caller adds itself: scenes with the same name share a mesh folder. A scene
// file that cannot be read fails the whole collection, so that nothing it
// may refer to is removed.
Status collect_project_mesh_references(const std::filesystem::path& project_root,
                                       std::string_view mesh_folder, const std::filesystem::path& saved_scene,
                                       MeshReferences& referenced);

}  // namespace zerel
