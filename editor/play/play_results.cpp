// Play results: see play_results.h.
#include "editor/play/play_results.h"

#include "editor/play/simulation.h"

namespace zerel {

// A frame of another run returns before `edit` is touched. The base scene goes in first, because
// the updates are matched against its objects.
bool apply_play_frame(Scene& edit, const PlayFrame& frame, uint64_t play_run) {
    if (frame.session != play_run) return false;
    if (frame.base_scene) edit = frame.base_scene->clone();
    if (!frame.entities) return true;
    for (const EntityUpdate& body : *frame.entities) {
        // With 3 objects, index 3 is skipped, as is index 1 when its object has another id.
        if (body.index >= edit.objects.size() || edit.objects[body.index].id != body.id) continue;
        Object& object = edit.objects[body.index];
        object.animation = body.animation;
        object.transform = body.transform;
        object.velocity = body.velocity;
        object.dynamic = body.dynamic;
    }
    return true;
}

}  // namespace zerel
