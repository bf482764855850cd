// The asset drop decision.
#include "editor/ui/viewport/asset_drop.h"

#include "editor/ui/viewport/picking.h"

namespace zerel::editor {

// Accepts exactly the kinds that have a case of their own in decide_drop, which leaves every other
// kind at Discard. A kind added to one must be added to the other, or the two disagree.
bool droppable(AssetKind kind) {
    return kind == AssetKind::Image || kind == AssetKind::ModelAsset || kind == AssetKind::SourceModel ||
           kind == AssetKind::Audio || kind == AssetKind::Prefab;
}

DropDecision decide_drop(const Scene& scene, const OrbitCamera& camera, const Ray& ray, AssetKind kind) {
    DropDecision decision;
    switch (kind) {
        case AssetKind::Image:
        case AssetKind::Audio:
            // Decals and locked entities take textures and sounds too.
            decision.entity = scene.pick(ray.origin, ray.direction);
            // Tests whether the pick returned an entity, not its value, so entity id 0 still
            // counts as a hit.
            if (!decision.entity)
                decision.action = DropAction::NoEntity;
            else
                decision.action =
                    kind == AssetKind::Image ? DropAction::AssignTexture : DropAction::AssignAudio;
            break;
        case AssetKind::ModelAsset:
        case AssetKind::Prefab: {
            decision.action =
                kind == AssetKind::ModelAsset ? DropAction::InstantiateModel : DropAction::InstantiatePrefab;
            const std::optional<Vec3> point = surface_under_ray(scene, ray, {});
            // A ray that meets nothing also falls back to the camera target. The distance runs
            // from the ray's origin: a hit at 499 is used, one at exactly 500 is not.
            decision.position = point && length(*point - ray.origin) < kDropReach ? *point : camera.target;
            break;
        }
        case AssetKind::SourceModel:
            decision.action = DropAction::Import;
            break;
        default:
            break;
    }
    return decision;
}

}  // namespace zerel::editor
