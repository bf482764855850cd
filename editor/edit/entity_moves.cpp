// duplicate_entities and move_entities over an id → position map, so edits of
// many ids on a large scene stay linear.
#include "editor/edit/entity_moves.h"

#include <algorithm>
#include <limits>
#include <unordered_map>
#include <unordered_set>

#include "core/scene/scene.h"
#include "editor/edit/id_list.h"

namespace zerel {

namespace {

// Children of each entity in scene order, and the subtree walk over them.
class ChildLists {
public:
    // Groups positions by parent id in one pass. They are indices into this very list, so the
    // lists are stale once the objects are reordered, added to or removed.
    explicit ChildLists(const std::vector<Object>& objects) {
        for (size_t i = 0; i < objects.size(); ++i) {
            if (objects[i].parent) children_[*objects[i].parent].push_back(i);
        }
    }

    // The entity at `root` and its descendants level by level, as positions.
    std::vector<size_t> subtree(const std::vector<Object>& objects, size_t root) const {
        std::vector<size_t> result{root};
        // Ids already taken keep the walk finite when parent links form a loop, and keep an entity
        // from being listed twice.
        std::unordered_set<uint32_t> seen{objects[root].id};
        // The result doubles as the queue: children are appended while the loop runs, so the size
        // must be read anew on each pass. The root stays at position 0 of the result.
        for (size_t i = 0; i < result.size(); ++i) {
            const auto found = children_.find(objects[result[i]].id);
            if (found == children_.end()) continue;
            for (size_t child : found->second) {
                if (seen.insert(objects[child].id).second) result.push_back(child);
            }
        }
        return result;
    }

private:
    std::unordered_map<uint32_t, std::vector<size_t>> children_;
};

}  // namespace

Result<std::vector<uint32_t>> duplicate_entities(Scene& scene, std::span<const uint32_t> ids) {
    const IdIndex index = Scene::index_by_id(scene.objects);
    const std::vector<uint32_t> tops = scene.top_level_ids(ids, index);
    if (tops.empty()) return make_error("Nothing to duplicate: no entity among {}", bracketed_ids(ids));
    // Top-level subtrees are disjoint and hold no copy, so every copy block
    // can be made from the scene as it is and inserted after the last
    // position of its source subtree.
    const ChildLists children(scene.objects);
    // New ids continue from the largest one in the scene, so no copy can take an id in use.
    uint32_t largest = 0;
    for (const Object& object : scene.objects) largest = std::max(largest, object.id);
    std::unordered_map<size_t, std::vector<Object>> block_after;
    std::vector<uint32_t> copy_ids;
    copy_ids.reserve(tops.size());
    for (uint32_t top : tops) {
        const std::vector<size_t> subtree = children.subtree(scene.objects, index.at(top));
        // The first test keeps the subtraction from going below zero. Returning here leaves the
        // scene untouched, because nothing is moved until all blocks are made.
        if (largest >= kLargestEntityId || kLargestEntityId - largest < subtree.size())
            return Error("Entity IDs exhausted");
        std::vector<const Object*> sources;
        sources.reserve(subtree.size());
        for (size_t i : subtree) sources.push_back(&scene.objects[i]);
        // The key is the last position that the subtree takes in the list, wherever its members
        // lie. Disjoint subtrees have different last positions, so no block overwrites another.
        block_after[*std::max_element(subtree.begin(), subtree.end())] = copy_subtree(sources, largest + 1);
        copy_ids.push_back(largest + 1);
        // Sets aside one id per copied entity. With 40 as the largest id and subtrees of 3 and 2
        // entities, the copies start at 41 and 44, and the largest ends at 45.
        largest += static_cast<uint32_t>(subtree.size());
    }
    size_t copies = 0;
    for (const auto& [position, block] : block_after) copies += block.size();
    std::vector<Object> merged;
    merged.reserve(scene.objects.size() + copies);
    for (size_t i = 0; i < scene.objects.size(); ++i) {
        // Originals can be moved out now, as the blocks already hold their copies. For A, its
        // child B, then C, duplicating A gives A, B, copy of A, copy of B, C.
        merged.push_back(std::move(scene.objects[i]));
        const auto block = block_after.find(i);
        if (block == block_after.end()) continue;
        for (Object& copy : block->second) merged.push_back(std::move(copy));
    }
    scene.objects = std::move(merged);
    return copy_ids;
}

Result<std::vector<uint32_t>> move_entities(Scene& scene, std::span<const uint32_t> ids,
                                            std::optional<uint32_t> parent,
                                            std::optional<MoveAnchor> anchor) {
    const IdIndex index = Scene::index_by_id(scene.objects);
    if (parent && !index.contains(*parent)) return make_error("Parent entity {} not found", *parent);
    std::vector<uint32_t> candidates = scene.top_level_ids(ids, index);
    if (parent) {
        const std::vector<uint32_t> chain = scene.ancestors(*parent, index);
        std::unordered_set<uint32_t> refused(chain.begin(), chain.end());
        refused.insert(*parent);
        // An entity can't go under itself or its own descendant, so such ids are dropped without
        // an error. Moving 5 and 9 under 7, a child of 5, moves only 9.
        std::erase_if(candidates, [&](uint32_t id) { return refused.contains(id); });
    }
    // This check runs over all candidates before the first one is re-parented. Generated outputs
    // may still be reordered while their parent stays the same.
    for (uint32_t id : candidates) {
        const Object& object = scene.objects[index.at(id)];
        if (object.generated && object.parent != parent) return Error(std::string(kGeneratedOutputsStay));
    }
    for (uint32_t id : candidates) {
        // Entities already under the parent need no new pose, yet they stay in the candidates and
        // take part in the reordering below.
        if (scene.objects[index.at(id)].parent == parent) continue;
        ZEREL_TRY(scene.set_parent(id, parent, index));
    }
    if (!anchor) return candidates;
    // An anchor that is itself being moved gives no fixed place, so the re-parenting stands and
    // the list order is left alone.
    if (std::find(candidates.begin(), candidates.end(), anchor->id) != candidates.end()) return candidates;
    if (!index.contains(anchor->id)) return make_error("Entity {} not found", anchor->id);

    const std::unordered_set<uint32_t> moving(candidates.begin(), candidates.end());
    std::vector<Object> reordered;
    reordered.reserve(scene.objects.size());
    // Places the block in candidate order, not in list order: for the list 1, 2, 3, 4 and
    // candidates 4, 2 dropped after 1, the result is 1, 4, 2, 3. Only the candidates move; their
    // descendants keep their places in the list.
    auto put_moving = [&] {
        for (uint32_t id : candidates) reordered.push_back(std::move(scene.objects[index.at(id)]));
    };
    for (Object& object : scene.objects) {
        // Candidates that come after the anchor have already been moved out when the loop gets
        // here, so nothing but their id is read.
        if (moving.contains(object.id)) continue;
        const bool at_anchor = object.id == anchor->id;
        if (at_anchor && anchor->side == DropSide::Before) put_moving();
        reordered.push_back(std::move(object));
        if (at_anchor && anchor->side == DropSide::After) put_moving();
    }
    scene.objects = std::move(reordered);
    return candidates;
}

}  // namespace zerel
