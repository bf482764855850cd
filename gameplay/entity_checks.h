// Checks shared by both kinds of gameplay host: the entity states a game hands
// back (checked whole, then written back), and the animation and audio
// command records it queues.
#pragma once

#include <span>

#include "core/result.h"
#include "gameplay/game_api.h"

namespace zerel {

// `returned` are the states after a gameplay call; `bodies` the entities'
// current states, in scene order. Every state is checked first; only when all
// pass are the changed ones copied into `bodies`. Returns whether any changed.
Result<bool> check_body_states(std::span<const BodyState> returned, std::span<BodyState> bodies);

// Whether a returned state may stand for entity `id`: the same id, `dynamic`
// 0 or 1, every float finite and each scale at least 0.001.
bool body_state_valid(const BodyState& state, uint32_t id);

// "Invalid animation command" or "Invalid animation state".
Status check_animation_command(const AnimationCommand& command);

// The failure names nothing; the drain that calls it gives the message.
Status check_audio_command(const AudioCommand& command);

}  // namespace zerel
