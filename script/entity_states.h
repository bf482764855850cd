// The scene side of the gameplay calls: which entities carry scripts, the
// BodyState of every entity, the collision boxes of the collidable shapes,
// and writing checked states back into the entities.
#pragma once

#include <span>
#include <vector>

#include "core/scene/scene.h"
#include "gameplay/game_api.h"
#include "gameplay/native_game_module.h"

namespace zerel {

// Every entity with a script name, in scene order; the names point into the scene.
std::vector<ScriptBinding> scripted_bindings(const Scene& scene);

// One state per entity, in scene order.
void fill_body_states(const Scene& scene, std::vector<BodyState>& states);

// One world box per shape of each visible, collidable entity that is no
// viewmodel, decal or Empty.
void collision_bounds(const Scene& scene, std::vector<CollisionBounds>& bounds);

// Copies position, rotation, scale, velocity and the dynamic flag of each
// state into the entity at the same place; the states are already checked.
void store_body_states(std::span<const BodyState> states, Scene& scene);

}  // namespace zerel
