// Small builders shared by the scene tests.
#pragma once

#include <string>

#include "core/scene/builtin_scenes.h"
#include "core/scene/scene.h"

namespace zerel::testing {

// An empty valid scene with `count` cubes (ids 1..count).
inline Scene scene_with_cubes(int count) {
    Scene scene = empty_scene();
    for (int i = 0; i < count; ++i) (void)scene.add_object(PrimitiveKind::Cube);
    return scene;
}

inline Object& object_by_id(Scene& scene, uint32_t id) {
    for (Object& object : scene.objects) {
        if (object.id == id) return object;
    }
    throw std::runtime_error("no object " + std::to_string(id));
}

// The message chain on one line, as commands show it.
inline std::string message_of(const Status& status) { return status.ok() ? "ok" : status.error().one_line(); }
template <typename T>
std::string message_of(const Result<T>& result) {
    return result.ok() ? "ok" : result.error().one_line();
}

}  // namespace zerel::testing
