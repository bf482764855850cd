// The audio engine's view of a scene: each object's id, name, world position
// and audio source, in list order.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

namespace zerel {

struct AudioSource;
struct Scene;

// One scene object as the engine reads it; `name` and `audio` point into the
// scene, `audio` is null when the object has no audio source.
struct AudioEntity {
    uint32_t id = 0;
    std::string_view name;
    std::array<float, 3> position{};  // world position: a child is placed by its ancestors
    const AudioSource* audio = nullptr;
};

// One entity per object of the scene, in list order.
std::vector<AudioEntity> audio_entities(const Scene& scene);

// Whether play mode needs an engine: some object has an enabled source with a clip.
bool scene_has_audio(const Scene& scene);

}  // namespace zerel
