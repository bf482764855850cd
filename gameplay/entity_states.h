// The scene side of the entity states both gameplay hosts exchange with the
// game: states and collision boxes built from the scene, returned states
// written back, and the scripted entities to bind.
#pragma once

#include <span>
#include <vector>

#include "core/result.h"
#include "gameplay/game_api.h"
#include "gameplay/native_game_module.h"

namespace zerel {

struct Scene;

// One state per entity, every entity in scene order (scripted or not).
void fill_body_states(const Scene& scene, std::vector<BodyState>& states);

// One world box per shape (the base, then each instance) of every entity
// that is visible, collidable, not a viewmodel, not a decal and not an Empty.
void collision_bounds(const Scene& scene, std::vector<CollisionBounds>& bounds);

// Checks every returned state against the scene's entities; only when all
// pass are the changed ones written into the entities. Returns whether any
// entity changed.
Result<bool> check_body_states(std::span<const BodyState> returned, Scene& scene);

// The entities that have a script, in scene order; the names point into the scene.
std::vector<ScriptBinding> script_bindings(const Scene& scene);

}  // namespace zerel
