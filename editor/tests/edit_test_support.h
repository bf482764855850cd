// Small scene builders shared by the edit model tests.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/tests/scene_test_support.h"

namespace zerel::testing {

inline std::vector<uint32_t> ids_of(const Scene& scene) {
    std::vector<uint32_t> ids;
    for (const Object& object : scene.objects) ids.push_back(object.id);
    return ids;
}

// Cubes 1..count, each at (id, 0, 0); `parents[i]` is the parent of id i + 1.
inline Scene scene_with_tree(const std::vector<std::optional<uint32_t>>& parents) {
    Scene scene = scene_with_cubes(static_cast<int>(parents.size()));
    for (size_t i = 0; i < parents.size(); ++i) {
        scene.objects[i].parent = parents[i];
        scene.objects[i].transform.position = {static_cast<float>(i + 1), 0.0f, 0.0f};
    }
    return scene;
}

}  // namespace zerel::testing
