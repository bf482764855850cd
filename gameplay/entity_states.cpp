// Entity states and collision boxes built from a scene, and checked states
// written back into it.
#include "gameplay/entity_states.h"

#include "core/scene/scene.h"
#include "gameplay/entity_checks.h"

namespace zerel {
namespace {

// Turns scene objects into the flat records a game reads, and carries the game's answers back.
// Filling and checking share one conversion, so an entity the game left alone compares equal to
// its own snapshot. A returned state belongs to the object at the same position, so the object
// list must keep its order and size between the fill and the check.
std::array<float, 3> to_array(Vec3 v) { return {v.x, v.y, v.z}; }

BodyState body_state(const Object& object) {
    return BodyState{object.id,
                     object.dynamic ? 1u : 0u,
                     to_array(object.transform.position),
                     to_array(object.transform.rotation),
                     to_array(object.transform.scale),
                     to_array(object.velocity)};
}

bool has_collision(const Object& object) {
    return object.visible && object.collidable && !object.viewmodel && !object.decal &&
           object.primitive != PrimitiveKind::Empty;
}

}  // namespace

void fill_body_states(const Scene& scene, std::vector<BodyState>& states) {
    // Clearing keeps the vector's capacity, so a caller that reuses one vector stops allocating
    // once it has grown to the scene's size.
    states.clear();
    for (const Object& object : scene.objects) states.push_back(body_state(object));
}

void collision_bounds(const Scene& scene, std::vector<CollisionBounds>& bounds) {
    bounds.clear();
    for (const Object& object : scene.objects) {
        if (!has_collision(object)) continue;
        ObjectShapes shapes(object);
        while (std::optional<Aabb> box = shapes.next())
            bounds.push_back({to_array(box->min), to_array(box->max), object.id});
    }
}

Result<bool> check_body_states(std::span<const BodyState> returned, Scene& scene) {
    // Must come first: both loops below index scene.objects by the position in `returned`.
    if (returned.size() != scene.objects.size()) return Error("Script state count changed");
    for (size_t i = 0; i < returned.size(); ++i)
        if (!body_state_valid(returned[i], scene.objects[i].id))
            return make_error("Script produced invalid state for entity {}", scene.objects[i].id);
    // Writing waits for a second pass, so a bad state at position 5 leaves entities 0 to 4
    // untouched.
    bool changed = false;
    for (size_t i = 0; i < returned.size(); ++i) {
        Object& object = scene.objects[i];
        const BodyState& state = returned[i];
        // Exact comparison: -0 against +0 counts as unchanged.
        if (state == body_state(object)) continue;
        object.transform.position = to_vec3(state.position);
        object.transform.rotation = to_vec3(state.rotation);
        object.transform.scale = to_vec3(state.scale);
        object.velocity = to_vec3(state.velocity);
        // The first pass admitted only 0 and 1 here. The id is not written because it already
        // matches.
        object.dynamic = state.dynamic == 1;
        changed = true;
    }
    return changed;
}

std::vector<ScriptBinding> script_bindings(const Scene& scene) {
    std::vector<ScriptBinding> bindings;
    for (const Object& object : scene.objects)
        if (object.script) bindings.push_back({object.id, *object.script});
    return bindings;
}

}  // namespace zerel
