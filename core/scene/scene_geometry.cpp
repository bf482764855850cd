// World matrices along the parent links, the ancestor chain and descendant
// expansion, bounds of objects and entities, and flattening.
#include <algorithm>
#include <unordered_set>

#include "core/scene/object_lookup.h"
#include "core/scene/scene.h"
#include "core/scene/transform_math.h"

namespace zerel {

// Turns the parent links of a scene into world matrices, bounds and a list without hierarchy.
// index_by_id gives the id lookup that world_matrices, entity_bounds and flattened build anew on
// each call, so nothing is cached and edits need no invalidation. world_matrices computes every
// object once, and entity_bounds and flattened take their poses from it, while world_matrix walks
// one chain through ancestors. Broken links are tolerated: a parent id that does not exist makes
// the object act as a root, and cycles are cut by checking what was already visited.
IdIndex Scene::index_by_id(std::span<const Object> objects) {
    IdIndex index;
    index.reserve(objects.size());
    for (size_t i = 0; i < objects.size(); ++i) index[objects[i].id] = i;
    return index;
}

// The walk stops at a missing parent, at the starting id or at an id already in the chain. With 1
// under 2, 2 under 3 and 3 under 2, the chain of 1 is 2, 3.
std::vector<uint32_t> Scene::ancestors(uint32_t id) const {
    std::vector<uint32_t> chain;
    const Object* object = find_object(objects, id);
    if (object == nullptr || !object->parent || *object->parent == id) return chain;
    uint32_t b = *object->parent;
    for (;;) {
        if (b == id || std::find(chain.begin(), chain.end(), b) != chain.end()) break;
        const Object* ancestor = find_object(objects, b);
        if (ancestor == nullptr) break;
        chain.push_back(b);
        if (!ancestor->parent) break;
        b = *ancestor->parent;
    }
    return chain;
}

std::vector<uint32_t> Scene::with_descendants(std::span<const uint32_t> ids) const {
    std::unordered_map<uint32_t, std::vector<uint32_t>> children;
    std::unordered_set<uint32_t> existing;
    existing.reserve(objects.size());
    for (const Object& object : objects) {
        existing.insert(object.id);
        if (object.parent) children[*object.parent].push_back(object.id);
    }
    std::vector<uint32_t> result;
    std::unordered_set<uint32_t> seen;
    for (uint32_t id : ids) {
        if (!existing.contains(id) || !seen.insert(id).second) continue;
        result.push_back(id);
    }
    // The list grows while it is walked, which gives the breadth-first order, so the loop uses an
    // index that survives reallocation.
    for (size_t i = 0; i < result.size(); ++i) {
        const auto found = children.find(result[i]);
        if (found == children.end()) continue;
        for (uint32_t child : found->second) {
            // `seen` also holds the given ids, so a child that was itself given is not added twice
            // and a cycle ends.
            if (seen.insert(child).second) result.push_back(child);
        }
    }
    return result;
}

std::optional<Mat4> Scene::world_matrix(uint32_t id) const {
    const Object* object = find_object(objects, id);
    if (object == nullptr) return std::nullopt;
    Mat4 m = transform_matrix(object->transform);
    // Ancestors come nearest first and each is multiplied on the left, so the object's own
    // transform applies first and the root's last.
    for (uint32_t ancestor : ancestors(id))
        m = transform_matrix(find_object(objects, ancestor)->transform) * m;
    return m;
}

std::optional<Transform> Scene::world_transform(uint32_t id) const {
    const Object* object = find_object(objects, id);
    if (object == nullptr) return std::nullopt;
    Mat4 parent;
    if (object->parent) {
        if (std::optional<Mat4> m = world_matrix(*object->parent)) parent = *m;
    }
    return transform_to_world(object->transform, parent);
}

// Each start walks up its chain, pushing positions on `path`, then pops them so that a parent is
// ready before its child. Chains that share ancestors stop at the first computed one, so the work
// stays linear in the number of objects.
std::vector<WorldEntry> Scene::world_matrices() const {
    const std::unordered_map<uint32_t, size_t> index = index_by_id(objects);
    std::vector<WorldEntry> world(objects.size());
    std::vector<char> computed(objects.size(), 0);
    std::vector<char> on_path(objects.size(), 0);
    std::vector<size_t> path;
    for (size_t start = 0; start < objects.size(); ++start) {
        if (computed[start]) continue;
        // Walk up to a computed base or a root, then compute downwards.
        std::optional<size_t> base;
        size_t at = start;
        for (;;) {
            if (computed[at]) {
                base = at;
                break;
            }
            if (on_path[at]) break;  // a cycle: the last pushed object acts as a root
            path.push_back(at);
            on_path[at] = 1;
            const Object& object = objects[at];
            if (!object.parent) break;
            const auto parent = index.find(*object.parent);
            if (parent == index.end()) break;
            at = parent->second;
        }
        // Without a computed base the last position pushed is the root and takes its local matrix
        // as it is. For a cycle of 1 under 2, 2 under 3 and 3 under 1 walked from 1, object 3 is
        // the root, then 2 and 1 follow.
        bool root = !base.has_value();
        while (!path.empty()) {
            const size_t i = path.back();
            path.pop_back();
            on_path[i] = 0;
            const Object& object = objects[i];
            const Mat4 local = transform_matrix(object.transform);
            if (root) {
                world[i] = {local, object.visible};
                root = false;
            } else {
                const WorldEntry& b = world[*base];
                world[i] = {b.matrix * local, b.visible && object.visible};
            }
            computed[i] = 1;
            base = i;
        }
    }
    return world;
}

Aabb object_local_box(const Object& object) {
    if (object.mesh) return {object.mesh->min, object.mesh->max};
    return Aabb::unit();
}

Aabb object_world_bounds(const Object& object, const Mat4& world) {
    const Aabb local = object_local_box(object);
    std::optional<Aabb> bounds;
    auto add = [&](const Aabb& box) { bounds = bounds ? united(*bounds, box) : box; };
    if (object.draw_base || object.instances.empty()) add(placed_box(world, local));
    for (const Instance& instance : object.instances)
        add(placed_box(world * instance_matrix(instance), local));
    // `bounds` is set here: with no instances the base box was added, and otherwise at least one
    // instance was.
    return *bounds;
}

// Keeps a pointer to the object, which must outlive the walk and keep its instance list unchanged;
// the matrix and local box are taken once here.
ObjectShapes::ObjectShapes(const Object& object)
    : object_(&object),
      matrix_(transform_matrix(object.transform)),
      local_(object_local_box(object)),
      base_pending_(object.draw_base || object.instances.empty()) {}

std::optional<Aabb> ObjectShapes::next() {
    if (base_pending_) {
        base_pending_ = false;
        return placed_box(matrix_, local_);
    }
    if (next_instance_ >= object_->instances.size()) return std::nullopt;
    const Instance& instance = object_->instances[next_instance_++];
    return placed_box(matrix_ * instance_matrix(instance), local_);
}

std::optional<Aabb> Scene::entity_bounds(uint32_t id) const {
    return entity_bounds(std::span<const uint32_t>(&id, 1)).front();
}

std::vector<std::optional<Aabb>> Scene::entity_bounds(std::span<const uint32_t> ids) const {
    const std::vector<WorldEntry> world = world_matrices();
    const IdIndex index = index_by_id(objects);
    std::unordered_map<uint32_t, std::vector<size_t>> children;
    for (const Object& object : objects)
        if (object.parent) children[*object.parent].push_back(index.at(object.id));
    // Positions of the subtree being united, marked with the round that reached them.
    std::vector<size_t> reached(objects.size(), 0);
    std::vector<size_t> subtree;
    std::vector<std::optional<Aabb>> result;
    result.reserve(ids.size());
    // Rounds begin at 1 because 0 in `reached` means untouched; a new number per id makes the old
    // marks stale without clearing the list.
    for (size_t round = 1; uint32_t id : ids) {
        subtree.clear();
        if (auto found = index.find(id); found != index.end()) {
            subtree.push_back(found->second);
            reached[found->second] = round;
        }
        for (size_t k = 0; k < subtree.size(); ++k) {
            const auto kids = children.find(objects[subtree[k]].id);
            if (kids == children.end()) continue;
            for (size_t child : kids->second) {
                if (reached[child] == round) continue;
                reached[child] = round;
                subtree.push_back(child);
            }
        }
        auto unite = [&](bool filtered) {
            std::optional<Aabb> bounds;
            for (size_t i : subtree) {
                const Object& object = objects[i];
                if (filtered && !(world[i].visible && object.visible && !object.collision_only &&
                                  object.primitive != PrimitiveKind::Empty))
                    continue;
                const Aabb box = object_world_bounds(object, world[i].matrix);
                bounds = bounds ? united(*bounds, box) : box;
            }
            return bounds;
        };
        std::optional<Aabb> visible = unite(true);
        // The first pass takes only visible shapes that are neither Empty nor collision-only; when
        // it finds none, as for a hidden subtree, the second takes every object. An unknown id has
        // an empty subtree and yields nothing in both.
        result.push_back(visible ? visible : unite(false));
        ++round;
    }
    return result;
}

FlattenedScene Scene::flattened() const {
    const bool hierarchy = std::any_of(objects.begin(), objects.end(), has_parent);
    // The result then points at this scene, which must outlive it.
    if (!hierarchy) return FlattenedScene::unchanged(*this);
    const std::vector<WorldEntry> world = world_matrices();
    const std::unordered_map<uint32_t, size_t> index = index_by_id(objects);
    Scene copy = clone();
    for (Object& object : copy.objects) {
        object.generated.reset();
        if (!object.parent) continue;
        const auto parent = index.find(*object.parent);
        object.parent.reset();
        // With no existing parent the local transform already is the world pose, so dropping the
        // link is enough.
        if (parent == index.end()) continue;
        const WorldEntry& p = world[parent->second];
        // `world` was computed from the unedited objects, so the order in which the copies are
        // rewritten does not matter.
        object.transform = transform_to_world(object.transform, p.matrix);
        object.visible = object.visible && p.visible;
    }
    return FlattenedScene::copied(std::move(copy));
}

}  // namespace zerel
