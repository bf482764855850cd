// Entity ids and hierarchy edits: new objects, re-parenting that keeps world
// poses, grouping, removal and duplication with descendants.
#include <algorithm>
#include <limits>
#include <unordered_map>
#include <unordered_set>

#include "core/scene/object_lookup.h"
#include "core/scene/scene.h"
#include "core/scene/transform_math.h"
#include "core/scene/unicode_text.h"

namespace zerel {

namespace {

// Creates, re-parents, groups, removes and copies entities in the flat object list. New ids
// continue from largest_id, so they lie above all those present, and kLargestEntityId bounds them.
// Poses survive re-parenting because set_parent goes from local to world under the old parent and
// back to local under the new one; group relies on it, whereas group_by_prefix assigns parents
// directly under identity groups. Inserting or moving objects shifts the list, so ids are carried
// across such steps and the objects looked up again.
uint32_t largest_id(const std::vector<Object>& objects) {
    uint32_t largest = 0;
    for (const Object& object : objects) largest = std::max(largest, object.id);
    return largest;
}

std::string_view primitive_name(PrimitiveKind kind) { return enum_name(kind); }

Object new_object(uint32_t id, PrimitiveKind kind) {
    Object object;
    object.id = id;
    object.name = fmt::format("{} {}", primitive_name(kind), id);
    object.primitive = kind;
    object.transform = Transform{{0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f}};
    object.material.color = {0.56f, 0.47f, 0.93f};
    object.material.metallic = 0.0f;
    object.material.roughness = 0.35f;
    object.material.emission = 0.0f;
    object.collidable = kind != PrimitiveKind::Empty;
    return object;
}

// Moves the object at the end of the list to `position`.
void move_last_to(std::vector<Object>& objects, size_t position) {
    // Rotating keeps the order of the others: a, b, c, d with position 1 becomes a, d, b, c.
    // References into the list then show other objects.
    std::rotate(objects.begin() + static_cast<std::ptrdiff_t>(position), objects.end() - 1, objects.end());
}

size_t position_of(const std::vector<Object>& objects, uint32_t id) {
    for (size_t i = 0; i < objects.size(); ++i) {
        if (objects[i].id == id) return i;
    }
    return objects.size();
}

// The comparison is exact: a rotation of 360 degrees does not count as identity.
bool is_identity(const Transform& t) {
    return t.position == Vec3{0.0f, 0.0f, 0.0f} && t.rotation == Vec3{0.0f, 0.0f, 0.0f} &&
           t.scale == Vec3{1.0f, 1.0f, 1.0f};
}

}  // namespace

Result<uint32_t> Scene::add_object(PrimitiveKind kind) {
    const uint32_t largest = largest_id(objects);
    // An empty list has largest 0, so ids start at 1. A largest id of kLargestEntityId - 1 still
    // allows one more object, after which adding fails.
    if (largest >= kLargestEntityId) return Error("Entity IDs exhausted");
    const uint32_t id = largest + 1;
    objects.push_back(new_object(id, kind));
    return id;
}

Result<uint32_t> Scene::add_empty(std::string_view name) {
    const uint32_t id = ZEREL_TRY(add_object(PrimitiveKind::Empty));
    Object& object = objects.back();
    object.name = std::string(name);
    object.transform.position = {0.0f, 0.0f, 0.0f};
    return id;
}

Status Scene::set_parent(uint32_t id, std::optional<uint32_t> parent) {
    Object* object = find_object(objects, id);
    if (object == nullptr) return make_error("Entity {} not found", id);
    if (parent) {
        if (find_object(objects, *parent) == nullptr) return make_error("Parent {} not found", *parent);
        // The new parent's ancestors must not contain the entity: with 3 under 2 and 2 under 1,
        // putting 1 under 3 is refused since the chain of 3 is 2, 1.
        const std::vector<uint32_t> chain = ancestors(*parent);
        if (*parent == id || std::find(chain.begin(), chain.end(), id) != chain.end())
            return make_error("Cannot parent entity {} under itself or its descendant {}", id, *parent);
    }
    Mat4 old_parent;
    if (object->parent) {
        if (std::optional<Mat4> m = world_matrix(*object->parent)) old_parent = *m;
    }
    // Taken before the parent link changes, as the old link defines the world pose. Without
    // rotation or scale, local x 1 under a parent at 10 is world 11, and under a new parent at 4
    // it becomes local 7.
    const Transform world = transform_to_world(object->transform, old_parent);
    object->parent = parent;
    if (!parent) {
        object->transform = world;
        return {};
    }
    const Mat4 new_parent = world_matrix(*parent).value_or(Mat4::identity());
    object->transform = local_under(new_parent, world);
    return {};
}

std::vector<uint32_t> Scene::top_level_ids(std::span<const uint32_t> ids) const {
    const std::unordered_set<uint32_t> given(ids.begin(), ids.end());
    std::unordered_set<uint32_t> existing;
    for (const Object& object : objects) existing.insert(object.id);
    std::vector<uint32_t> tops;
    std::unordered_set<uint32_t> met;
    for (uint32_t id : ids) {
        if (!existing.contains(id) || !met.insert(id).second) continue;
        const std::vector<uint32_t> chain = ancestors(id);
        // An id below another given id moves with that one. With 3 under 1, the input 3, 1, 3
        // gives only 1.
        if (std::none_of(chain.begin(), chain.end(), [&](uint32_t a) { return given.contains(a); }))
            tops.push_back(id);
    }
    return tops;
}

std::vector<uint32_t> Scene::remove_entities(std::span<const uint32_t> ids) {
    std::vector<uint32_t> removed = with_descendants(ids);
    const std::unordered_set<uint32_t> gone(removed.begin(), removed.end());
    std::erase_if(objects, [&](const Object& object) { return gone.contains(object.id); });
    return removed;
}

Result<uint32_t> Scene::group(std::span<const uint32_t> ids, std::string_view name) {
    const std::vector<uint32_t> tops = top_level_ids(ids);
    if (tops.empty()) return Error("Nothing to group");
    // The group takes the parent shared by all top entities; when their parents differ it becomes
    // a root.
    std::optional<uint32_t> group_parent = find_object(objects, tops[0])->parent;
    for (uint32_t top : tops) {
        if (find_object(objects, top)->parent != group_parent) {
            group_parent.reset();
            break;
        }
    }
    std::optional<Aabb> bounds;
    for (uint32_t top : tops) {
        const Aabb box = *entity_bounds(top);
        bounds = bounds ? united(*bounds, box) : box;
    }
    const Vec3 centre = (bounds->min + bounds->max) / 2.0f;
    const uint32_t group_id = ZEREL_TRY(add_empty(name));
    // Puts the group where the first top entity stood, directly before it in the list.
    move_last_to(objects, position_of(objects, tops[0]));
    Object& group_object = *find_object(objects, group_id);
    group_object.parent = group_parent;
    Mat4 parent_matrix;
    if (group_parent) parent_matrix = world_matrix(*group_parent).value_or(Mat4::identity());
    const Mat4 inverse_parent = inverse(parent_matrix);
    // The centre is in world space and is brought into the parent's space; with an identity
    // inverse it is used exactly, without going through a matrix.
    group_object.transform = inverse_parent == Mat4::identity()
                                 ? Transform{centre, {0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f}}
                                 : transform_from_matrix(inverse_parent * Mat4::translation(centre));
    // The group needs its parent and final transform by now, because set_parent derives each
    // child's local transform from the group's world matrix.
    for (uint32_t top : tops) ZEREL_TRY(set_parent(top, group_id));
    return group_id;
}

Result<std::vector<PrefixGroup>> Scene::group_by_prefix(std::string_view separator) {
    if (separator.empty()) return Error("Separator must not be empty");
    std::vector<std::pair<std::string, std::vector<uint32_t>>> groups;
    for (const Object& object : objects) {
        if (object.parent) continue;
        // Only the first separator splits: with "_", "Wall_A_1" gives the prefix "Wall" and the
        // rest "A_1".
        const size_t at = object.name.find(separator);
        if (at == std::string::npos) continue;
        const std::string_view name = object.name;
        const std::string_view prefix = trim_unicode_whitespace(name.substr(0, at));
        const std::string_view rest = trim_unicode_whitespace(name.substr(at + separator.size()));
        if (prefix.empty() || rest.empty()) continue;
        auto found =
            std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == prefix; });
        if (found == groups.end()) found = groups.insert(groups.end(), {std::string(prefix), {}});
        found->second.push_back(object.id);
    }
    std::vector<PrefixGroup> made;
    for (const auto& group : groups) {
        // Named, not bound: clang 14 cannot capture structured bindings.
        const std::string& prefix = group.first;
        const std::vector<uint32_t>& members = group.second;
        // Reuses a root Empty of that name, so a later run adds new members to the same group. It
        // cannot be a member itself, as a prefix ends before the first separator and so does not
        // contain it.
        const auto existing = std::find_if(objects.begin(), objects.end(), [&](const Object& o) {
            return !o.parent && o.primitive == PrimitiveKind::Empty && o.name == prefix &&
                   is_identity(o.transform);
        });
        uint32_t group_id = 0;
        if (existing != objects.end()) {
            group_id = existing->id;
        } else {
            group_id = ZEREL_TRY(add_empty(prefix));
            move_last_to(objects, position_of(objects, members.front()));
        }
        // The group is a root with an identity transform and the members were roots, so setting
        // the link alone leaves their world poses unchanged.
        for (uint32_t member : members) find_object(objects, member)->parent = group_id;
        made.push_back({prefix, group_id, members.size()});
    }
    return made;
}

Result<uint32_t> Scene::duplicate_entity(uint32_t id) {
    const uint32_t ids_in[] = {id};
    const std::vector<uint32_t> ids = with_descendants(ids_in);
    if (ids.empty()) return Error("Entity not found");
    const uint32_t largest = largest_id(objects);
    // The first test keeps the subtraction from wrapping. With 3 entities to copy and a largest id
    // 2 below the limit, the second refuses.
    if (largest >= kLargestEntityId || kLargestEntityId - largest < ids.size())
        return Error("Entity IDs exhausted");
    std::vector<const Object*> subtree;
    subtree.reserve(ids.size());
    for (uint32_t entity : ids) subtree.push_back(find_object(objects, entity));
    // The copies are built in their own list first, since appending may reallocate `objects` and
    // leave the pointers in `subtree` dangling.
    std::vector<Object> copies = copy_subtree(subtree, largest + 1);
    for (Object& copy : copies) objects.push_back(std::move(copy));
    return largest + 1;
}

std::vector<Object> copy_subtree(std::span<const Object* const> subtree, uint32_t first_id) {
    std::unordered_map<uint32_t, uint32_t> copy_of;
    copy_of.reserve(subtree.size());
    uint32_t next = first_id;
    // All ids are assigned before any link is rewritten. With first_id 10, entity 5 under 2 and
    // its child 7 become 10 and 11; 10 stays under 2 and 11 goes under 10.
    for (const Object* source : subtree) copy_of[source->id] = next++;
    std::vector<Object> copies;
    copies.reserve(subtree.size());
    for (const Object* source : subtree) {
        Object copy = *source;
        copy.id = copy_of.at(source->id);
        if (source == subtree.front()) {
            copy.name += " copy";
            copy.transform.position[0] += 0.5f;
        } else if (copy.parent) {
            const auto mapped = copy_of.find(*copy.parent);
            if (mapped != copy_of.end()) copy.parent = mapped->second;
        }
        remap_generated_tag(copy, copy_of);
        if (copy.baked) {
            std::map<uint32_t, std::string> keys;
            for (const auto& [entity_id, key] : copy.baked->keys) {
                const auto mapped = copy_of.find(entity_id);
                if (mapped != copy_of.end()) keys[mapped->second] = key;
            }
            copy.baked->keys = std::move(keys);
        }
        copies.push_back(std::move(copy));
    }
    return copies;
}

void remap_generated_tag(Object& object, const std::unordered_map<uint32_t, uint32_t>& copy_of) {
    if (!object.generated) return;
    // The tag names its node by source id: with 5 copied as 10, node 5 becomes 10, while a tag
    // naming node 3 outside the copy is dropped.
    const auto node = copy_of.find(object.generated->node);
    if (node != copy_of.end()) {
        object.generated->node = node->second;
    } else {
        object.generated.reset();
    }
}

}  // namespace zerel
