// The scene objects the audio engine reads, with their world positions.
#include "audio/audio_scene.h"

#include <algorithm>

#include "core/scene/scene.h"

namespace zerel {

std::vector<AudioEntity> audio_entities(const Scene& scene) {
    // World matrices only when some object has a parent; a root's world
    // position is its own.
    std::vector<WorldEntry> world;
    if (std::any_of(scene.objects.begin(), scene.objects.end(), has_parent)) world = scene.world_matrices();
    std::vector<AudioEntity> entities;
    entities.reserve(scene.objects.size());
    for (size_t i = 0; i < scene.objects.size(); ++i) {
        const Object& object = scene.objects[i];
        const Vec3 position = object.parent ? world[i].matrix.columns[3].xyz() : object.transform.position;
        entities.push_back({object.id,
                            object.name,
                            {position.x, position.y, position.z},
                            object.audio ? &*object.audio : nullptr});
    }
    return entities;
}

bool scene_has_audio(const Scene& scene) {
    return std::any_of(scene.objects.begin(), scene.objects.end(), [](const Object& object) {
        return object.audio && object.audio->enabled && object.audio->clip;
    });
}

}  // namespace zerel
