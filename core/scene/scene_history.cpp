// Recording undo snapshots.
#include "core/scene/scene_history.h"

namespace zerel {

// Appends the snapshot as the newest undo step and empties redo, since the new change starts
// another branch; a 65th step pushes out the oldest.
void SceneHistory::record(Scene before) {
    if (!undo.empty() && undo.back() == before) return;
    undo.push_back(std::move(before));
    redo.clear();
    if (undo.size() > kMaxUndoSnapshots) undo.erase(undo.begin());
}

bool material_layer_lists_equal(const std::vector<MaterialLayer>& a, const std::vector<MaterialLayer>& b) {
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
        if (!(a[i] == b[i])) return false;
    }
    return true;
}

}  // namespace zerel
