// Output builders of the built-in ops.
#include "procgen/ops/op_output.h"

#include <limits>

#include "core/scene/scene.h"
#include "core/scene/transform_math.h"
#include "procgen/params/params.h"

namespace zerel {

// Turns placements and built meshes into output items. placement_output strips a copy of the
// source, then emits either one entity per placement or a single object holding them all as
// instances, with both routes passing through compose_placement. mesh_output_items registers a
// model and wraps each part with mesh_part_object, which starts from default_object.
// compose_placement applies the base's scale and rotation first and the placement second, ignoring
// the base position; an unrotated base skips the matrices, so the placement's angles come through
// unchanged.
Transform compose_placement(const Transform& placement, const Transform& base) {
    if (base.rotation == Vec3{0.0f, 0.0f, 0.0f}) {
        return Transform{placement.position, placement.rotation, placement.scale * base.scale};
    }
    // The placement is the left factor, so the base is turned and scaled about its own origin
    // before it is moved into place.
    const Transform rotation_and_scale{{0.0f, 0.0f, 0.0f}, base.rotation, base.scale};
    return transform_from_matrix(transform_matrix(placement) * transform_matrix(rotation_and_scale));
}

Result<OpOutput> placement_output(const OpRequest& request, const Params& params,
                                  std::vector<Placement> placements) {
    const Object* source = ZEREL_TRY(request.input("source"));
    // Works on a copy, so the source object stays as it is. Id, parent and generator links are
    // cleared so that they are not carried into the output, and visible is forced on so that a
    // hidden source still gives visible copies.
    Object base = *source;
    base.id = 0;
    base.parent.reset();
    base.generator.reset();
    base.generated.reset();
    base.visible = true;
    base.transform.position = {0.0f, 0.0f, 0.0f};

    OpOutput output;
    // Anything other than the string "entities", a missing mode included, selects instanced
    // output.
    const JsonValue* mode = params.find("mode");
    const bool entities =
        mode != nullptr && mode->kind() == JsonValue::Kind::kString && mode->as_string() == "entities";
    if (entities) {
        if (placements.size() > kMaxPlacedEntities) {
            return make_error("{} placements exceed the budget of {} entities per generator",
                              placements.size(), kMaxPlacedEntities);
        }
        output.items.reserve(placements.size());
        for (Placement& placement : placements) {
            Item item{std::move(placement.key), base, {}};
            // Reads the key from item, since placement.key has been moved from by now.
            item.object.name = fmt::format("{} {}", source->name, item.key);
            item.object.transform = compose_placement(placement.transform, base.transform);
            output.items.push_back(std::move(item));
        }
        return output;
    }
    // No placements means no items, and this comes before the source check, so an unsuitable
    // source is no error while there is nothing to place.
    if (placements.empty()) return output;
    if (placements.size() > kMaxPlacedInstances) {
        return make_error("{} placements exceed {} instances; lower the count", placements.size(),
                          kMaxPlacedInstances);
    }
    // These limits apply to instanced output alone; entities mode has already returned above.
    if (source->primitive == PrimitiveKind::Empty || !source->instances.empty() || source->decal) {
        return Error(
            "Instanced output needs a cube, sphere or mesh source without instances or decal; use mode "
            "entities");
    }
    Item item{"main", std::move(base), {}};
    item.object.name = fmt::format("{} instances", source->name);
    item.object.draw_base = false;
    // The source's rotation and scale move into each instance and the object itself goes back to
    // identity; keeping both would apply them twice. A source scale of 2 with a placement scale of
    // 1.5 gives an instance scale of 3.
    const Transform base_transform = item.object.transform;
    item.object.transform = Transform{};
    item.object.instances.reserve(placements.size());
    item.instances.reserve(placements.size());
    for (Placement& placement : placements) {
        const Transform t = compose_placement(placement.transform, base_transform);
        Instance instance{t.position, t.rotation, t.scale, {1.0f, 1.0f, 1.0f}, 0.0f};
        item.object.instances.push_back(instance);
        item.instances.emplace_back(std::move(placement.key), instance);
    }
    output.items.push_back(std::move(item));
    return output;
}

// Goes through a temporary scene so that the defaults are those add_object gives, then clears the
// id, name and transform for the caller to fill in.
Object default_object(PrimitiveKind kind) {
    Scene scene;
    Result<uint32_t> added = scene.add_object(kind);
    (void)added;  // an empty scene always has a free id
    Object object = std::move(scene.objects.front());
    object.id = 0;
    object.name.clear();
    object.transform = Transform{};
    return object;
}

Object mesh_part_object(std::string name, std::string mesh_path, const ModelAsset& asset, size_t part_index) {
    const MeshPart& part = asset.parts[part_index];
    Object object = default_object(PrimitiveKind::Mesh);
    object.name = std::move(name);
    object.material = part.material;
    object.transform = part.transform;
    const float inf = std::numeric_limits<float>::infinity();
    // Starting from reversed infinities lets the first vertex set both ends. A part without
    // vertices keeps the reversed box.
    Vec3 min{inf, inf, inf};
    Vec3 max{-inf, -inf, -inf};
    for (const MeshVertex& vertex : part.vertices) {
        const Vec3 p{vertex.position[0], vertex.position[1], vertex.position[2]};
        min = component_min(min, p);
        max = component_max(max, p);
    }
    // Bounds are those of the raw vertices, before the part's transform. Three indices make one
    // triangle.
    object.mesh = MeshRef{std::move(mesh_path), part_index, part.indices.size() / 3, min, max};
    return object;
}

// The asset is moved into the registration, so parts are read back through mesh.asset. Item keys
// are the prefix plus the part name, so they are unique only if the part names are.
Result<std::vector<Item>> mesh_output_items(OpRequest& request, ModelAsset asset, std::string_view key_prefix,
                                            std::string_view name_prefix) {
    GeneratedMesh mesh = ZEREL_TRY(request.register_mesh(std::move(asset)));
    std::vector<Item> items;
    items.reserve(mesh.asset->parts.size());
    for (size_t i = 0; i < mesh.asset->parts.size(); ++i) {
        const std::string& part_name = mesh.asset->parts[i].name;
        items.push_back(
            Item{fmt::format("{}{}", key_prefix, part_name),
                 mesh_part_object(fmt::format("{} {}", name_prefix, part_name), mesh.path, *mesh.asset, i),
                 {}});
    }
    return items;
}

// The names "color" and "roughness" are what SweepOp::evaluate reads back, so renaming either here
// means changing it there.
std::array<ParamSpec, 2> colour_and_roughness_params(std::array<double, 3> colour, double roughness) {
    return {
        ParamSpec{
            ParamKind::vec3(0.0, 1.0),
            JsonValue(JsonArray{real_or_null(colour[0]), real_or_null(colour[1]), real_or_null(colour[2])}),
            "color", "Colour", "Base colour (linear RGB)"},
        ParamSpec{ParamKind::real(0.04, 1.0, 0.01), real_or_null(roughness), "roughness", "Roughness",
                  "Surface roughness"},
    };
}

}  // namespace zerel
