// Animation commands from gameplay code applied to the scene's rigged
// entities: the whole batch is checked against the scene and the entities'
// models first, then applied in order.
#pragma once

#include <filesystem>
#include <span>

#include "core/result.h"
#include "gameplay/game_api.h"

namespace zerel {

struct Scene;

// Each command needs a known mesh entity whose model (read from the project,
// at most once per batch) has a rig with the named clip. On any failure no
// entity changes; otherwise each target's animation state is set, the last
// command for an entity winning.
Status apply_animation_commands(std::span<const AnimationCommand> commands, Scene& scene,
                                const std::filesystem::path& project_root);

}  // namespace zerel
