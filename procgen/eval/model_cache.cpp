// The model cache behind one lock, and the removal of unreferenced meshes.
#include "procgen/eval/model_cache.h"

#include <map>
#include <mutex>
#include <system_error>

#include "core/model/model_asset.h"
#include "core/os_error.h"
#include "core/scene/scene.h"
#include "core/scene/scene_file.h"
#include "core/utf8.h"

namespace zerel {

namespace {

// Keeps loaded models in one shared table under a mutex and sweeps generated mesh files from disk.
// Every access to the table locks it for the whole operation, and assets are handed out as shared
// pointers, so emptying the cache does not end the life of an asset still in use. For the sweep,
// references are first gathered into one set, from objects in memory and from the project's scene
// files, and files outside that set are then deleted; a set gathered incompletely would cost files
// still in use.
struct ModelCache {
    std::mutex lock;  // guards entries and total
    std::map<std::string, std::shared_ptr<const ModelAsset>, std::less<>> entries;
    uint64_t total = 0;
};

// A function-local static is built on first use, and the language makes that construction
// thread-safe.
ModelCache& cache() {
    static ModelCache instance;
    return instance;
}

}  // namespace

uint64_t model_triangle_count(const ModelAsset& asset) {
    uint64_t count = 0;
    // The division is per part and rounds down, so parts with 7 and 5 indices count 2 + 1
    // triangles, not 4.
    for (const MeshPart& part : asset.parts) count += part.indices.size() / 3;
    return count;
}

std::shared_ptr<const ModelAsset> model_cache_lookup(std::string_view path) {
    ModelCache& c = cache();
    std::lock_guard guard(c.lock);
    auto found = c.entries.find(path);
    return found == c.entries.end() ? nullptr : found->second;
}

std::shared_ptr<const ModelAsset> model_cache_insert(const std::string& path,
                                                     std::shared_ptr<const ModelAsset> asset) {
    // Counted before taking the lock to keep the locked stretch short; `asset` must not be null.
    const uint64_t count = model_triangle_count(*asset);
    ModelCache& c = cache();
    std::lock_guard guard(c.lock);
    auto found = c.entries.find(path);
    // The first asset stored under a path wins, so callers that loaded the same path at once end
    // up sharing one; they should use the returned pointer, not their own.
    if (found != c.entries.end()) return found->second;
    // With 8,000,000 triangles cached, adding 500,000 passes 8,388,608, so everything is dropped
    // and the total becomes 500,000. An asset larger than the whole budget is still cached, alone.
    if (c.total + count > kModelCacheTriangleBudget) {
        c.entries.clear();
        c.total = 0;
    }
    c.entries.emplace(path, asset);
    c.total += count;
    return asset;
}

uint64_t model_cache_triangles() {
    ModelCache& c = cache();
    std::lock_guard guard(c.lock);
    return c.total;
}

void model_cache_clear() {
    ModelCache& c = cache();
    std::lock_guard guard(c.lock);
    c.entries.clear();
    c.total = 0;
}

Result<uint64_t> remove_unreferenced_generated_meshes(
    const std::optional<std::filesystem::path>& project_root, std::string_view mesh_folder,
    const MeshReferences& referenced) {
    namespace fs = std::filesystem;
    if (!project_root) return uint64_t{0};
    std::error_code ec;
    fs::directory_iterator it(*project_root / fs::path(std::string(mesh_folder)), ec);
    if (ec) return uint64_t{0};
    uint64_t deleted = 0;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const fs::directory_entry& entry = *it;
        const std::string name = decode_utf8_lossy(entry.path().filename().string());
        if (!name.ends_with(".zerelasset")) continue;
        // A separate error code keeps a failed type query from disturbing `ec`, which tracks the
        // listing itself.
        std::error_code kind_ec;
        // is_regular_file follows links, so the second test is what leaves symbolic links alone.
        if (!entry.is_regular_file(kind_ec) || entry.is_symlink(kind_ec)) continue;
        // The path is joined with "/" on every platform, the form in which
        // collect_generated_mesh_references matches mesh paths.
        if (referenced.contains(fmt::format("{}/{}", mesh_folder, name))) continue;
        std::error_code remove_ec;
        const bool removed = fs::remove(entry.path(), remove_ec);
        // The first failed removal ends the sweep; files deleted before it stay deleted.
        if (remove_ec)
            return os_error(remove_ec.value()).context(fmt::format("Removing {}", entry.path().string()));
        // A file that vanished in the meantime gives false without an error and is not counted.
        if (removed) ++deleted;
    }
    // A failed increment turns the iterator into the end iterator, so the error has to be tested
    // after the loop.
    if (ec) return os_error(ec.value()).context("Listing the generated meshes");
    return deleted;
}

void collect_generated_mesh_references(std::span<const Object> objects, std::string_view mesh_folder,
                                       MeshReferences& referenced) {
    // The trailing slash keeps "meshes/a" from matching files of "meshes/ab".
    const std::string prefix = fmt::format("{}/", mesh_folder);
    for (const Object& object : objects) {
        if (object.mesh && object.mesh->path.starts_with(prefix)) referenced.insert(object.mesh->path);
    }
}

Status collect_project_mesh_references(const std::filesystem::path& project_root,
                                       std::string_view mesh_folder, const std::filesystem::path& saved_scene,
                                       MeshReferences& referenced) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path saved = fs::weakly_canonical(saved_scene, ec);
    fs::recursive_directory_iterator it(project_root, fs::directory_options::none, ec);
    if (ec) return os_error(ec.value()).context(fmt::format("Listing {}", project_root.string()));
    for (; it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (ec) return os_error(ec.value()).context(fmt::format("Listing {}", project_root.string()));
        const fs::directory_entry& entry = *it;
        const std::string name = entry.path().filename().string();
        std::error_code kind_ec;
        if (entry.is_directory(kind_ec)) {
            // Only stops the descent into this folder; the walk goes on with its siblings.
            if (name.starts_with(".")) it.disable_recursion_pending();
            continue;
        }
        if (!(name.ends_with(".zerel") || name.ends_with(".prail")) || !entry.is_regular_file(kind_ec))
            continue;
        std::error_code same_ec;
        // Both sides are canonical, so a different spelling of the same path is still recognised.
        if (fs::weakly_canonical(entry.path(), same_ec) == saved) continue;
        Scene scene = ZEREL_TRY_CONTEXT(fmt::format("Reading {}", entry.path().string()),
                                        load_scene_file(entry.path()));
        collect_generated_mesh_references(scene.objects, mesh_folder, referenced);
    }
    return ok_status();
}

}  // namespace zerel
