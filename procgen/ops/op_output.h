// What an op answers an evaluation with, and the output builders the
// built-in ops share: copies per placement or one instanced object, objects
// for the parts of a built mesh, default objects and surface parameters.
#pragma once

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "core/records/object.h"
#include "core/result.h"
#include "procgen/ops/op_request.h"
#include "procgen/records/generator_output.h"
#include "procgen/params/param_spec.h"

namespace zerel {

class Params;

// An Item's object transform is relative to the node; its id, parent and tag
// are given when it is placed.
struct OpOutput {
    std::vector<Item> items;
    std::vector<GeneratedMesh> meshes;
};

// One copy of a source entity, relative to the node.
struct Placement {
    std::string key;
    Transform transform;
};

inline constexpr size_t kMaxPlacedEntities = 20000;
inline constexpr size_t kMaxPlacedInstances = 65536;

// The "source" input copied to every placement: one object each in the mode
// "entities", else one instanced object keyed "main".
Result<OpOutput> placement_output(const OpRequest& request, const Params& params,
                                  std::vector<Placement> placements);

// The placement applied on top of the base's rotation and scale.
Transform compose_placement(const Transform& placement, const Transform& base);

// Registers the asset and gives one Mesh object per part, keyed by the prefix
// and the part's name.
Result<std::vector<Item>> mesh_output_items(OpRequest& request, ModelAsset asset, std::string_view key_prefix,
                                            std::string_view name_prefix);

// A Mesh object for part `part` of the asset (the part must exist).
Object mesh_part_object(std::string name, std::string mesh_path, const ModelAsset& asset, size_t part);

// A new object of the kind as a scene adds it, with id 0, no name and the
// identity transform.
Object default_object(PrimitiveKind kind);

// "color" (vec3 0..1) and "roughness" (float 0.04..1, step 0.01).
std::array<ParamSpec, 2> colour_and_roughness_params(std::array<double, 3> colour, double roughness);

}  // namespace zerel
