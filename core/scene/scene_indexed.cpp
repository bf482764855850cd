// The hierarchy queries and re-parenting over an id → position map, for edits
// that look many ids up in a large scene (paste, move, group).
#include <algorithm>
#include <unordered_set>

#include "core/scene/scene.h"
#include "core/scene/transform_math.h"

namespace zerel {

namespace {

// Answers hierarchy questions and re-parents an object by looking ids up in the caller's index
// instead of scanning the object list. The ancestors query builds the parent chain, nearest first,
// and the other three methods rest on it. Positions from the index are used unchecked, so it must
// match the current order of objects. Re-parenting moves no object within the list, so the same
// index serves for further calls.
const Object* indexed(const std::vector<Object>& objects, const IdIndex& index, uint32_t id) {
    const auto found = index.find(id);
    return found == index.end() ? nullptr : &objects[found->second];
}

// Chains are short in practice; a long one switches to a set so a deep
// hierarchy is not quadratic.
class ChainMembers {
public:
    bool contains(const std::vector<uint32_t>& chain, uint32_t id) const {
        if (chain.size() <= kLinearLimit) return std::find(chain.begin(), chain.end(), id) != chain.end();
        return set_.contains(id);
    }
    // Must follow each push onto the chain: the 33rd id copies the whole chain into the set, and
    // later ones add just the newest.
    void added(const std::vector<uint32_t>& chain) {
        if (chain.size() == kLinearLimit + 1) {
            set_.insert(chain.begin(), chain.end());
        } else if (chain.size() > kLinearLimit) {
            set_.insert(chain.back());
        }
    }

private:
    static constexpr size_t kLinearLimit = 32;
    std::unordered_set<uint32_t> set_;
};

}  // namespace

std::vector<uint32_t> Scene::ancestors(uint32_t id, const IdIndex& index) const {
    std::vector<uint32_t> chain;
    const Object* object = indexed(objects, index, id);
    if (object == nullptr || !object->parent || *object->parent == id) return chain;
    ChainMembers members;
    uint32_t b = *object->parent;
    for (;;) {
        // Ends on a loop through id or one closed higher up: with parents 1 to 2, 2 to 3 and 3 to
        // 2, the chain of 1 is 2, 3.
        if (b == id || members.contains(chain, b)) break;
        const Object* ancestor = indexed(objects, index, b);
        if (ancestor == nullptr) break;
        chain.push_back(b);
        members.added(chain);
        if (!ancestor->parent) break;
        b = *ancestor->parent;
    }
    return chain;
}

std::vector<uint32_t> Scene::top_level_ids(std::span<const uint32_t> ids, const IdIndex& index) const {
    const std::unordered_set<uint32_t> given(ids.begin(), ids.end());
    std::vector<uint32_t> tops;
    std::unordered_set<uint32_t> met;
    for (uint32_t id : ids) {
        // Unknown ids and repeats are dropped; the rest keep the order of their first appearance.
        if (!index.contains(id) || !met.insert(id).second) continue;
        const std::vector<uint32_t> chain = ancestors(id, index);
        // The whole chain counts, not just the direct parent: given a grandparent and its
        // grandchild, only the grandparent stays.
        if (std::none_of(chain.begin(), chain.end(), [&](uint32_t a) { return given.contains(a); }))
            tops.push_back(id);
    }
    return tops;
}

std::optional<Mat4> Scene::world_matrix(uint32_t id, const IdIndex& index) const {
    const Object* object = indexed(objects, index, id);
    if (object == nullptr) return std::nullopt;
    Mat4 m = transform_matrix(object->transform);
    // The chain runs from the nearest parent up, so multiplying on the left leaves the root
    // outermost.
    for (uint32_t ancestor : ancestors(id, index))
        m = transform_matrix(indexed(objects, index, ancestor)->transform) * m;
    return m;
}

Status Scene::set_parent(uint32_t id, std::optional<uint32_t> parent, const IdIndex& index) {
    const auto found = index.find(id);
    if (found == index.end()) return make_error("Entity {} not found", id);
    Object& object = objects[found->second];
    if (parent) {
        if (!index.contains(*parent)) return make_error("Parent {} not found", *parent);
        // Both parent checks come before any write, so a refused call leaves the object as it was.
        const std::vector<uint32_t> chain = ancestors(*parent, index);
        if (*parent == id || std::find(chain.begin(), chain.end(), id) != chain.end())
            return make_error("Cannot parent entity {} under itself or its descendant {}", id, *parent);
    }
    Mat4 old_parent;
    if (object.parent) {
        if (std::optional<Mat4> m = world_matrix(*object.parent, index)) old_parent = *m;
    }
    // Taken while the old parent still applies; the new local transform is derived from it to keep
    // the object's place in the world.
    const Transform world = transform_to_world(object.transform, old_parent);
    object.parent = parent;
    if (!parent) {
        object.transform = world;
        return {};
    }
    object.transform = local_under(world_matrix(*parent, index).value_or(Mat4::identity()), world);
    return {};
}

}  // namespace zerel
