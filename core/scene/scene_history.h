// The undo history of an edited scene: whole-scene snapshots, at most 64 undo
// steps; recording a snapshot equal to the newest one changes nothing.
#pragma once

#include <vector>

#include "core/scene/scene.h"

namespace zerel {

inline constexpr size_t kMaxUndoSnapshots = 64;

struct SceneHistory {
    std::vector<Scene> undo;  // oldest first
    std::vector<Scene> redo;

    // Records the scene as it was before a committed change.
    void record(Scene before);
};

// Layer lists of the same length, compared layer by layer.
bool material_layer_lists_equal(const std::vector<MaterialLayer>& a, const std::vector<MaterialLayer>& b);

}  // namespace zerel
