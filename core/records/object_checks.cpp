// Facts about a scene's objects for scene validation.
#include "core/records/object_checks.h"

#include "core/records/object.h"

namespace zerel {

// Gathers facts from a scene's objects in read-only passes and returns them as copies, so the
// results do not depend on the objects' lifetime. The sets collapse duplicates and iterate in
// sorted order. An object without the part in question adds nothing to a set, while a missing
// model reference is an error.
Result<MeshRef> require_model_reference(const std::optional<MeshRef>& mesh) {
    if (!mesh) return Error("Mesh entity has no model reference");
    return *mesh;
}

namespace {

void add(std::set<std::string>& set, const std::optional<std::string>& path) {
    if (path) set.insert(*path);
}

}  // namespace

std::set<std::string> collect_material_map_textures(std::span<const Object> objects, int map) {
    std::set<std::string> paths;
    for (const Object& object : objects) {
        const Material& material = object.material;
        // Listed in map number order, because `map` indexes this array directly.
        const std::optional<std::string>* material_slots[] = {
            &material.base_color_texture, &material.normal_texture, &material.metallic_roughness_texture,
            &material.emissive_texture, &material.occlusion_texture};
        // The range test guards the array; a map of 5 adds nothing here and reaches the default
        // case below, so the result is empty.
        if (map >= 0 && map < 5) add(paths, *material_slots[map]);
        if (!material.layers) continue;
        if (map == 2) add(paths, material.layers->splat_texture);
        for (const MaterialLayer& layer : material.layers->layers) {
            switch (map) {
                case 0:
                    add(paths, layer.base_color_texture);
                    break;
                case 1:
                    add(paths, layer.normal_texture);
                    break;
                case 2:
                    add(paths, layer.metallic_roughness_texture);
                    break;
                case 4:
                    add(paths, layer.height_texture);
                    break;
                // Map 3 ends here, since layers add no emissive texture.
                default:
                    break;
            }
        }
    }
    return paths;
}

std::set<uint32_t> collect_generator_ids(std::span<const Object> objects) {
    std::set<uint32_t> ids;
    for (const Object& object : objects) {
        if (object.generator) ids.insert(object.id);
    }
    return ids;
}

}  // namespace zerel
