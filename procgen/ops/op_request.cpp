// Generation contexts, the input lookup, mesh registration and model loading
// of an op request.
#include "procgen/ops/op_request.h"

#include "core/fs/contained_path.h"
#include "core/model/model_files.h"
#include "core/model/model_validation.h"
#include "core/scene/project_paths.h"
#include "core/scene/scene.h"
#include "core/scene/unicode_text.h"
#include "procgen/eval/mesh_content_hash.h"
#include "procgen/eval/model_cache.h"

namespace zerel {

namespace {

// The final component of a "/"-separated path, as path components see it:
// empty and "." components do not count; ".." has no file name.
std::string_view file_name_of(std::string_view path) {
    // Start moves past each "/" in turn, and a path ending in one still yields a last, empty
    // component, which is skipped: "maps/cave/" gives "cave". A "." is dropped except at the very
    // start, so "./" leaves "." in last and the check below turns it into no name.
    std::string_view last;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        std::string_view component = path.substr(start, end - start);
        if (!component.empty() && !(component == "." && start != 0)) last = component;
        start = end + 1;
    }
    if (last == ".." || last == ".") return {};
    return last;
}

std::string_view file_stem_of(std::string_view name) {
    // Only the last extension goes: "cave.v2.json" gives "cave.v2". A dot in first place starts a
    // hidden name rather than an extension, so ".json" stays whole.
    size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return name;
    return name.substr(0, dot);
}

}  // namespace

std::string generated_scene_name(const std::filesystem::path& scene_path) {
    // The generic form separates with "/" on every platform, which file_name_of relies on.
    const std::string text = scene_path.generic_string();
    std::string name = replace_non_alphanumeric(file_stem_of(file_name_of(text)), '-', '_');
    if (name.empty()) return "scene";
    return name;
}

GenerationContext generation_context(const std::filesystem::path& project_root,
                                     const std::filesystem::path& scene_path) {
    return GenerationContext{"Generated/" + generated_scene_name(scene_path), project_root};
}

std::string generated_mesh_path(std::string_view mesh_folder, uint32_t node, uint64_t content_hash) {
    // The hash is padded to 16 digits, so names keep a fixed tail: node 7 with hash 0xab ends in
    // "7-00000000000000ab.zerelasset".
    return fmt::format("{}/{}-{:016x}.zerelasset", mesh_folder, node, content_hash);
}

// The pointer leads into scene.objects, so it holds only while that vector is left unchanged.
Result<const Object*> OpRequest::input(std::string_view name) const {
    auto found = inputs.find(std::string(name));
    if (found == inputs.end()) return make_error("Missing input {}", name);
    for (const Object& object : scene.objects) {
        if (object.id == found->second) return &object;
    }
    return make_error("Input {} references missing entity {}", name, found->second);
}

Result<GeneratedMesh> OpRequest::register_mesh(ModelAsset asset) {
    // An asset that fails here returns before anything is cached or appended.
    ZEREL_TRY(validate_model_asset(asset));
    // The hash has to be taken before the asset is moved into the shared pointer below.
    const uint64_t hash = mesh_content_hash(asset);
    std::string path = generated_mesh_path(context.mesh_folder, node, hash);
    std::shared_ptr<const ModelAsset> shared =
        model_cache_insert(path, std::make_shared<const ModelAsset>(std::move(asset)));
    // The pointer kept is the one the cache answered with, not the one just made. Registering
    // equal content twice appends two entries with the same path.
    meshes.push_back(GeneratedMesh{path, shared});
    return GeneratedMesh{std::move(path), std::move(shared)};
}

Result<std::shared_ptr<const ModelAsset>> OpRequest::load_model(std::string_view path) const {
    // The cache comes first, so a mesh registered in memory can be found even without a project
    // root.
    if (std::shared_ptr<const ModelAsset> cached = model_cache_lookup(path)) return cached;
    if (!context.project_root) {
        return make_error("Mesh {} is not loaded and there is no project to read it from", path);
    }
    // The path comes from a scene file: it must stay inside the project.
    if (!is_project_relative_path(path)) return Error("Model path must be project-relative");
    const std::filesystem::path root = ZEREL_TRY(canonical_path(*context.project_root));
    const std::filesystem::path full = root / std::filesystem::path(std::string(path));
    // The test above sees only the path itself; this one compares the joined path with the
    // canonical root.
    if (ZEREL_TRY(check_contained(root, full)) == Containment::Escapes) {
        return Error("Model path must be project-relative");
    }
    ModelAsset asset = ZEREL_TRY(load_model_asset(full));
    // The key is the path as the caller gave it, not the full path, so the lookup at the top
    // matches next time. A failed load returns earlier and caches nothing.
    return model_cache_insert(std::string(path), std::make_shared<const ModelAsset>(std::move(asset)));
}

}  // namespace zerel
