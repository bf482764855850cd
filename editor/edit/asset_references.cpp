// Asset references: one walk over a scene's path fields, in a fixed order,
// serves the rewrite.
#include "editor/edit/asset_references.h"

#include "core/records/value/object_conversions.h"
#include "core/scene/scene.h"

namespace zerel {

namespace {

// Takes off every trailing "/", so "tex//" gives "tex" and "/" alone gives an empty view. The
// result points into the caller's characters and lives no longer than they do.
std::string_view without_trailing_slashes(std::string_view path) {
    while (path.ends_with('/')) path.remove_suffix(1);
    return path;
}

// Hands the visitor the stored string itself, which lets it rewrite the path in place. An absent
// path is not visited and stays absent.
template <typename Visit>
void visit_optional(std::optional<std::string>& path, Visit& visit) {
    if (path) visit(*path);
}

template <typename Visit>
void visit_material(Material& m, Visit& visit) {
    visit_optional(m.base_color_texture, visit);
    visit_optional(m.normal_texture, visit);
    visit_optional(m.metallic_roughness_texture, visit);
    visit_optional(m.emissive_texture, visit);
    visit_optional(m.occlusion_texture, visit);
    // The splat and layer textures exist only with a layers record, so a plain material ends here.
    // A new path field of the material itself belongs above this return.
    if (!m.layers) return;
    visit_optional(m.layers->splat_texture, visit);
    for (MaterialLayer& layer : m.layers->layers) {
        visit_optional(layer.base_color_texture, visit);
        visit_optional(layer.normal_texture, visit);
        visit_optional(layer.metallic_roughness_texture, visit);
        visit_optional(layer.height_texture, visit);
    }
}

// Every path field of the scene, in the rewrite's order.
template <typename Visit>
void for_each_asset_reference(Scene& scene, Visit visit) {
    visit_optional(scene.atmosphere.sky.hdri, visit);
    visit_optional(scene.atmosphere.sky.backdrop, visit);
    for (EffectTemplate& t : scene.effects) visit(t.path);
    for (Object& object : scene.objects) {
        visit_material(object.material, visit);
        if (object.mesh) visit(object.mesh->path);
        if (object.audio) visit_optional(object.audio->clip, visit);
    }
}

void add_present(std::set<std::string>& paths, const std::optional<std::string>& path) {
    if (path) paths.insert(*path);
}

}  // namespace

bool path_in_folder(std::string_view path, std::string_view target, bool folder) {
    if (path == target) return true;
    if (!folder) return false;
    const std::string_view base = without_trailing_slashes(target);
    // The "/" after the base tells a folder from a sibling with the same beginning: for the target
    // "tex/", "tex/a.png" is inside, while "texture/a.png" has a "t" at index 3. The size test
    // comes first and keeps that index in range.
    return path.size() > base.size() && path.starts_with(base) && path[base.size()] == '/';
}

// Neither path may view a string stored in the scene, since the walk assigns to those strings
// while it still compares against both.
size_t rewrite_asset_references(Scene& scene, std::string_view old_path, std::string_view new_path,
                                bool folder) {
    const std::string_view old_base = folder ? without_trailing_slashes(old_path) : old_path;
    const std::string_view new_base = folder ? without_trailing_slashes(new_path) : new_path;
    size_t rewritten = 0;
    for_each_asset_reference(scene, [&](std::string& reference) {
        if (!path_in_folder(reference, old_path, folder)) return;
        // A file matches exactly; a folder's rest is empty or starts with "/".
        const std::string rest = folder ? reference.substr(old_base.size()) : std::string();
        // With the folder "old/" moved to "new", "old/a.png" keeps the rest "/a.png" and becomes
        // "new/a.png". For a single file the rest is empty, so the new path replaces the whole
        // reference.
        reference = std::string(new_base) + rest;
        ++rewritten;
    });
    return rewritten;
}

void collect_item_asset_paths(std::set<std::string>& paths, const std::optional<std::string>& splat_texture,
                              std::span<const MaterialLayer> layers) {
    add_present(paths, splat_texture);
    for (const MaterialLayer& layer : layers) {
        add_present(paths, layer.base_color_texture);
        add_present(paths, layer.normal_texture);
        add_present(paths, layer.metallic_roughness_texture);
        add_present(paths, layer.height_texture);
    }
}

// The set compares the characters, so a mesh shared by several objects is listed once. The views
// die when an object or its mesh path changes. An empty prefix takes every mesh path.
void collect_prefixed_paths(std::set<std::string_view>& paths, std::string_view prefix,
                            std::span<const Object> objects) {
    for (const Object& object : objects) {
        if (object.mesh && object.mesh->path.starts_with(prefix)) paths.insert(object.mesh->path);
    }
}

// The object is changed during the call and whole again at its end, hence the non-const reference;
// nothing else may read its instances meanwhile.
JsonValue entities_to_json(Object& object) {
    std::vector<Instance> instances = std::move(object.instances);
    object.instances.clear();
    JsonValue value = object_to_json(object);
    object.instances = std::move(instances);
    return value;
}

}  // namespace zerel
