// What a play publication of the simulation brings into the edit scene, so
// that agents and panels read the game's state: the played scene, then each
// simulated body's animation, transform, velocity and dynamic flag.
#pragma once

#include <cstdint>

#include "core/scene/scene.h"

namespace zerel {

struct PlayFrame;

// Copies `frame` into `edit` when it belongs to the play run `play_run`; bodies
// whose index is past the scene's end or whose object has another id are
// skipped. Nothing is committed. True when the frame was of that run.
bool apply_play_frame(Scene& edit, const PlayFrame& frame, uint64_t play_run);

}  // namespace zerel
