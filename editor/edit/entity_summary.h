// The short JSON summary of one entity that the object listing and query
// commands answer with: name, kind, components and place.
#pragma once

#include <cstdint>
#include <memory>

#include "core/json/json_value.h"

namespace zerel {

struct Scene;

// Keys components, id, mesh, name, parent, primitive, script, visible and
// world_bounds; only id when no entity has the id.
JsonValue entity_summary_json(const Scene& scene, uint32_t id);

// Summaries of many entities of one unchanged scene: world matrices and
// subtree bounds are computed once and shared.
class EntitySummaries {
public:
    explicit EntitySummaries(const Scene& scene);
    ~EntitySummaries();
    JsonValue summary(uint32_t id);

private:
    struct Cache;
    const Scene& scene_;
    std::unique_ptr<Cache> cache_;
};

}  // namespace zerel
