// The scene document in memory: one 3D level, its objects and the settings of
// its environment, with the operations every command, the renderer and the
// command-line tool run on it.
//
// Contents: the Scene record · validation · ids and hierarchy · world
// matrices, bounds and flattening · picking · dynamics.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/math/bounds.h"
#include "core/math/matrix.h"
#include "core/math/vec.h"
#include "core/records/object.h"
#include "core/result.h"
#include "core/scene/environment.h"

namespace zerel {

class WorkerPool;

// The world matrix of an object and whether it and every resolving ancestor
// are visible.
struct WorldEntry {
    Mat4 matrix;
    bool visible = true;
};

// One group made by Scene::group_by_prefix.
struct PrefixGroup {
    std::string prefix;
    uint32_t group = 0;
    size_t members = 0;

    bool operator==(const PrefixGroup&) const = default;
};

class FlattenedScene;

// The largest id a new entity is given: the largest u32 stays free, since
// the editor's selection names the player spawn with it.
inline constexpr uint32_t kLargestEntityId = std::numeric_limits<uint32_t>::max() - 1;

// Entity id to position in the object list.
using IdIndex = std::unordered_map<uint32_t, size_t>;

// Thirteen fields in declaration order: the order of the document's array
// form and of writing. Copies are deep; equality is exact, field by field
// (floats as numbers: NaN equals nothing, -0 equals 0).
struct Scene {
    ViewmodelSettings viewmodel;
    std::vector<EffectTemplate> effects;
    uint32_t version = 1;
    std::string name;
    std::vector<Object> objects;
    Float3 sun_direction{0.0f, 1.0f, 0.0f};
    float sun_intensity = 3.0f;
    float exposure = 1.0f;
    std::optional<PlayerSpawn> player_spawn;
    Atmosphere atmosphere;
    PostProcess post;
    GroundPlane ground;
    LightSampling lighting;

    bool operator==(const Scene&) const = default;
    Scene clone() const { return *this; }

    // ---- Validation ------------------------------------------------------
    // Nothing when the scene may be used, else its first violation.
    Status validate() const;

    // ---- Ids and hierarchy -------------------------------------------------
    Result<uint32_t> add_object(PrimitiveKind kind);
    Result<uint32_t> add_empty(std::string_view name);
    // Re-parents keeping the world pose; no parent makes the entity a root.
    Status set_parent(uint32_t id, std::optional<uint32_t> parent);
    std::vector<uint32_t> top_level_ids(std::span<const uint32_t> ids) const;
    // Removes the entities with their descendants; gives the ids removed.
    std::vector<uint32_t> remove_entities(std::span<const uint32_t> ids);
    Result<uint32_t> group(std::span<const uint32_t> ids, std::string_view name);
    Result<std::vector<PrefixGroup>> group_by_prefix(std::string_view separator);
    Result<uint32_t> duplicate_entity(uint32_t id);

    // Indexed forms for edits of many ids: `index` maps every id of `objects`
    // to its list position (index_by_id) and must be current. Their answers
    // are those of the forms above for scenes whose ids are unique.
    std::vector<uint32_t> ancestors(uint32_t id, const IdIndex& index) const;
    std::vector<uint32_t> top_level_ids(std::span<const uint32_t> ids, const IdIndex& index) const;
    std::optional<Mat4> world_matrix(uint32_t id, const IdIndex& index) const;
    Status set_parent(uint32_t id, std::optional<uint32_t> parent, const IdIndex& index);

    // ---- World matrices, bounds, flattening ----------------------------------
    // Id to list position; a repeated id maps to its last position.
    static IdIndex index_by_id(std::span<const Object> objects);
    // Existing ancestors, nearest first; never loops.
    std::vector<uint32_t> ancestors(uint32_t id) const;
    // The given ids that exist, without repeats, then their descendants
    // breadth-first.
    std::vector<uint32_t> with_descendants(std::span<const uint32_t> ids) const;
    std::optional<Mat4> world_matrix(uint32_t id) const;
    std::optional<Transform> world_transform(uint32_t id) const;
    // One entry per object, in list order; each object is computed once.
    std::vector<WorldEntry> world_matrices() const;
    std::optional<Aabb> entity_bounds(uint32_t id) const;
    // entity_bounds of each id, in order, with the world matrices and the
    // child lists computed once for all of them.
    std::vector<std::optional<Aabb>> entity_bounds(std::span<const uint32_t> ids) const;
    // The scene without hierarchy: this scene itself when no object has a
    // parent, else a copy with world poses and without generated tags.
    FlattenedScene flattened() const;

    // ---- Picking -------------------------------------------------------------
    // The id of the object a ray meets first.
    std::optional<uint32_t> pick(Vec3 origin, Vec3 direction) const;

    // ---- Dynamics ------------------------------------------------------------
    // Advances every dynamic object by dt; 128 objects or more go to the pool
    // (when it has more than one thread) in pieces of at least 64.
    void step_dynamics(float dt, WorkerPool& pool);
};

// Either a view of a scene without hierarchy or a flattened copy.
class FlattenedScene {
public:
    static FlattenedScene unchanged(const Scene& scene) { return FlattenedScene(&scene, std::nullopt); }
    static FlattenedScene copied(Scene scene) { return FlattenedScene(nullptr, std::move(scene)); }

    const Scene& scene() const { return copy_ ? *copy_ : *source_; }
    bool is_copy() const { return copy_.has_value(); }

private:
    FlattenedScene(const Scene* source, std::optional<Scene> copy)
        : source_(source), copy_(std::move(copy)) {}

    const Scene* source_;
    std::optional<Scene> copy_;
};

// ---- Objects ------------------------------------------------------------------

// Whether an object has a parent or carries generator data (the version rules).
inline bool has_parent(const Object& object) { return object.parent.has_value(); }
inline bool has_generator_data(const Object& object) {
    return object.generator || object.generated || object.baked;
}

// Copies of an entity and its descendants (`subtree`, the entity first, each
// descendant after its parent) under the ids first_id, first_id + 1, ... in
// that order: the entity's copy keeps its parent, is named "<name> copy" and
// sits 0.5 further along local x; links inside the subtree follow the copies,
// generated tags and baked keys naming an entity outside it are dropped.
std::vector<Object> copy_subtree(std::span<const Object* const> subtree, uint32_t first_id);

// Points a copied object's generated tag at the copy of its node (`copy_of`
// maps source ids to copy ids); without a copied node the tag is dropped and
// the object becomes an ordinary one.
void remap_generated_tag(Object& object, const std::unordered_map<uint32_t, uint32_t>& copy_of);

// The local box of an object: its mesh reference's bounds, else the unit box.
Aabb object_local_box(const Object& object);

// The union of the boxes of the object's drawn shapes placed by `world`: the
// base shape (when drawn or without instances), then each instance.
Aabb object_world_bounds(const Object& object, const Mat4& world);

// The same shapes one by one, not united. The base is placed by the object's
// own transform, so callers give objects whose transforms are world poses.
class ObjectShapes {
public:
    explicit ObjectShapes(const Object& object);
    // The next shape's box, or nothing after the last.
    std::optional<Aabb> next();

private:
    const Object* object_;
    Mat4 matrix_;
    Aabb local_;
    bool base_pending_;
    size_t next_instance_ = 0;
};

// Tests the ray against the shape of the object's primitive placed by
// `placement`; a hit gives the object's id and the ray parameter.
struct ShapeHit {
    uint32_t id = 0;
    float t = 0.0f;
};
std::optional<ShapeHit> ray_hit_shape(const Object& object, const Mat4& placement, Vec3 origin,
                                      Vec3 direction);

// Advances one object by dt: the fall under gravity, then, with a ground
// height, the rest or bounce on the ground. Local values only.
void step_dynamic(Object& object, float dt, std::optional<float> ground_height);

}  // namespace zerel
