// Dropping a project asset onto the viewport, decided without the UI: a
// texture or a sound goes onto the entity under the pointer, a model asset
// or prefab is placed where the pointer meets the scene (or at the camera
// target when that is 500 m or more away), a source model is imported.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/math/orbit_camera.h"
#include "core/math/ray.h"
#include "core/scene/scene.h"
#include "editor/app/asset_kind.h"

namespace zerel::editor {

inline constexpr float kDropReach = 500.0f;
inline constexpr std::string_view kDropOntoEntity = "Drop textures and sounds onto an entity";

bool droppable(AssetKind kind);

enum class DropAction : uint8_t {
    Discard,            // not droppable
    AssignTexture,      // onto `entity`, base colour
    AssignAudio,        // onto `entity`
    NoEntity,           // texture or sound onto nothing: report kDropOntoEntity
    InstantiateModel,   // at `position`
    InstantiatePrefab,  // at `position`
    Import,             // the project root joined with the path
};

struct DropDecision {
    DropAction action = DropAction::Discard;
    std::optional<uint32_t> entity;
    Vec3 position;
};

DropDecision decide_drop(const Scene& scene, const OrbitCamera& camera, const Ray& ray, AssetKind kind);

}  // namespace zerel::editor
