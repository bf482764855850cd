// Entity states and collision boxes built from the scene, and written back.
#include "script/entity_states.h"

namespace zerel {

namespace {

std::array<float, 3> to_array(const Vec3& v) { return {v.x, v.y, v.z}; }
Vec3 to_vec3(const std::array<float, 3>& a) { return {a[0], a[1], a[2]}; }

}  // namespace

std::vector<ScriptBinding> scripted_bindings(const Scene& scene) {
    std::vector<ScriptBinding> bindings;
    for (const Object& object : scene.objects)
        if (object.script) bindings.push_back({object.id, *object.script});
    return bindings;
}

void fill_body_states(const Scene& scene, std::vector<BodyState>& states) {
    states.clear();
    // No entity is skipped, not even hidden ones: store_body_states matches by index, so states[i]
    // has to belong to scene.objects[i]. Clearing the caller's vector first lets it reuse its
    // storage from call to call.
    for (const Object& object : scene.objects) {
        states.push_back(BodyState{.id = object.id,
                                   .dynamic = object.dynamic ? 1u : 0u,
                                   .position = to_array(object.transform.position),
                                   .rotation = to_array(object.transform.rotation),
                                   .scale = to_array(object.transform.scale),
                                   .velocity = to_array(object.velocity)});
    }
}

void collision_bounds(const Scene& scene, std::vector<CollisionBounds>& bounds) {
    bounds.clear();
    for (const Object& object : scene.objects) {
        if (!object.visible || !object.collidable || object.viewmodel || object.decal ||
            object.primitive == PrimitiveKind::Empty)
            continue;
        ObjectShapes shapes(object);
        // An entity made of several shapes adds several boxes, all with its id, so boxes and
        // entities do not line up by index.
        while (auto box = shapes.next())
            bounds.push_back(
                CollisionBounds{.min = to_array(box->min), .max = to_array(box->max), .id = object.id});
    }
}

void store_body_states(std::span<const BodyState> states, Scene& scene) {
    // The shorter list sets the end, so surplus states or entities are left alone. Ids are not
    // compared: objects must not be added, removed or reordered between fill_body_states and this
    // call.
    for (size_t i = 0; i < states.size() && i < scene.objects.size(); ++i) {
        Object& object = scene.objects[i];
        const BodyState& state = states[i];
        object.transform.position = to_vec3(state.position);
        object.transform.rotation = to_vec3(state.rotation);
        object.transform.scale = to_vec3(state.scale);
        object.velocity = to_vec3(state.velocity);
        // The flag travels as an integer; fill_body_states writes 0 or 1, and any nonzero value
        // counts as dynamic here.
        object.dynamic = state.dynamic != 0;
    }
}

}  // namespace zerel
