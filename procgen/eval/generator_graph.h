// The generator graph of a scene: nodes found by id, the entities a node
// reads, the nodes it depends on, the order in which nodes run, the stamp
// that tells a stale node, and the edited test of generated outputs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/records/object.h"
#include "core/result.h"

namespace zerel {

struct Scene;

// The first object with the id in list order, or null.
const Object* find_entity(const Scene& scene, uint32_t id);
Object* find_entity(Scene& scene, uint32_t id);

// "Entity {} not found", "Entity {} is not a generator".
Result<const Generator*> find_generator_node(const Scene& scene, uint32_t id);

struct EntityRef {
    std::string name;
    uint32_t id = 0;
    bool operator==(const EntityRef&) const = default;
};

// The inputs in key order, then the elements of the op's entity-list
// parameters (when the op is registered).
std::vector<EntityRef> generator_entity_refs(const Generator& generator);

// Ascending distinct ids of the nodes whose outputs or selves the node reads.
std::vector<uint32_t> generator_dependencies(const Scene& scene, uint32_t node);

// Every node after the nodes it reads, or "Generator dependency cycle among {}".
Result<std::vector<uint32_t>> generator_order(const Scene& scene);

// The hash of everything the node's output depends on.
Result<uint64_t> generator_stamp(const Scene& scene, const Generator& generator);

// Patch and deleted overrides; detached ones do not count.
size_t override_count(const Generator& generator);

// Whether a generated object differs from what its node placed.
bool generated_object_is_edited(const Scene& scene, const Object& object);

// The content hash of an object: the stable hash of object_to_value.
uint64_t object_content_hash(const Object& object);

}  // namespace zerel
