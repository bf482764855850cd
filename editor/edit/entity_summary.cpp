// entity_summary_json.
#include "editor/edit/entity_summary.h"

#include <array>
#include <cmath>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/records/value/object_conversions.h"
#include "core/scene/scene.h"
#include "core/scene/transform_math.h"
#include "editor/edit/entity_search.h"

namespace zerel {

namespace {

// The tags a summary lists, in this order.
constexpr std::array<std::string_view, 12> kComponentTags = {
    "light",     "script", "audio",     "effect",         "decal",     "dynamic",
    "animation", "locked", "viewmodel", "collision_only", "generator", "generated"};

JsonValue coordinate(float value) {
    if (!std::isfinite(value)) return JsonValue(nullptr);
    return JsonValue(static_cast<double>(value));
}

JsonValue corner(Vec3 point) {
    return JsonValue(JsonArray{coordinate(point.x), coordinate(point.y), coordinate(point.z)});
}

template <typename T>
JsonValue or_null(const std::optional<T>& value) {
    return value ? JsonValue(*value) : JsonValue(nullptr);
}

void unite_into(std::optional<Aabb>& into, const std::optional<Aabb>& box) {
    if (box) into = into ? united(*into, *box) : *box;
}

}  // namespace

// What the summaries of one page need, computed for the entities on the page and their subtrees and
// ancestors only, so that a page costs the same in a small scene and a large one: world matrices,
// and the bounds of every subtree, children first (the union over members that are drawn and
// effectively visible, and the union over all members).
struct EntitySummaries::Cache {
    enum class State : uint8_t { Walking, Done };
    struct Unions {
        std::optional<Aabb> drawn;
        std::optional<Aabb> all;
    };

    explicit Cache(const Scene& scene) : scene(scene) {}

    // The list position of `id`. The ids of a page come in scene order, so the search goes on from
    // the last one found.
    std::optional<size_t> position_of(uint32_t id) {
        const std::vector<Object>& objects = scene.objects;
        for (size_t step = 0; step < objects.size(); ++step) {
            const size_t at = (next + step) % objects.size();
            if (objects[at].id != id) continue;
            next = at + 1;
            return at;
        }
        return std::nullopt;
    }

    // The positions whose parent is the entity at `at`: one pass over the parents, at the first
    // subtree asked for.
    const std::vector<size_t>& children_of(size_t at) {
        static const std::vector<size_t> kNone;
        if (!children_scanned) {
            children_scanned = true;
            for (size_t i = 0; i < scene.objects.size(); ++i)
                if (const std::optional<uint32_t>& parent = scene.objects[i].parent)
                    children[*parent].push_back(i);
        }
        const auto found = children.find(scene.objects[at].id);
        return found == children.end() ? kNone : found->second;
    }

    // The world matrix and effective visibility at `at`, as Scene::world_matrices answers them:
    // its own chain of ancestors, or the whole scene's answer when the chain meets a cycle.
    WorldEntry world_of(size_t at) {
        if (full_world) return (*full_world)[at];
        if (const auto found = world.find(at); found != world.end()) return found->second;
        std::vector<size_t> chain{at};
        std::unordered_set<size_t> on_chain{at};
        std::optional<WorldEntry> base;
        for (size_t i = at; scene.objects[i].parent;) {
            if (!index) index = Scene::index_by_id(scene.objects);
            const auto parent = index->find(*scene.objects[i].parent);
            if (parent == index->end()) break;
            i = parent->second;
            if (const auto found = world.find(i); found != world.end()) {
                base = found->second;
                break;
            }
            if (!on_chain.insert(i).second) {
                full_world = scene.world_matrices();
                return (*full_world)[at];
            }
            chain.push_back(i);
        }
        for (auto i = chain.rbegin(); i != chain.rend(); ++i) {
            const Object& object = scene.objects[*i];
            const Mat4 local = transform_matrix(object.transform);
            const WorldEntry entry = base ? WorldEntry{base->matrix * local, base->visible && object.visible}
                                          : WorldEntry{local, object.visible};
            world.emplace(*i, entry);
            base = entry;
        }
        return *base;
    }

    // Nothing when the subtree meets a parent cycle; the caller then asks the
    // scene, which walks such subtrees itself.
    std::optional<Aabb> bounds(size_t root) {
        std::vector<std::pair<size_t, size_t>> stack{{root, 0}};
        while (!stack.empty()) {
            auto& [at, next_child] = stack.back();
            const auto known = state.find(at);
            if (known != state.end() && known->second == State::Done) {
                stack.pop_back();
                continue;
            }
            state[at] = State::Walking;
            const std::vector<size_t>& below = children_of(at);
            if (next_child < below.size()) {
                const size_t child = below[next_child++];
                if (child == at) continue;
                const auto seen = state.find(child);
                if (seen != state.end() && seen->second == State::Walking)
                    return scene.entity_bounds(scene.objects[root].id);
                if (seen == state.end()) stack.emplace_back(child, 0);
                continue;
            }
            const Object& object = scene.objects[at];
            const WorldEntry placed = world_of(at);
            const Aabb own = object_world_bounds(object, placed.matrix);
            Unions& u = unions[at];
            u.all = own;
            if (placed.visible && object.visible && !object.collision_only &&
                object.primitive != PrimitiveKind::Empty)
                u.drawn = own;
            for (size_t child : below) {
                if (child == at) continue;
                const Unions& done = unions.find(child)->second;  // no insert: `u` stays valid
                unite_into(u.drawn, done.drawn);
                unite_into(u.all, done.all);
            }
            state[at] = State::Done;
            stack.pop_back();
        }
        const Unions& u = unions[root];
        return u.drawn ? u.drawn : u.all;
    }

    const Scene& scene;
    size_t next = 0;
    std::optional<IdIndex> index;
    bool children_scanned = false;
    std::unordered_map<uint32_t, std::vector<size_t>> children;  // by the parent's id
    std::unordered_map<size_t, WorldEntry> world;
    std::optional<std::vector<WorldEntry>> full_world;
    std::unordered_map<size_t, Unions> unions;
    std::unordered_map<size_t, State> state;
};

EntitySummaries::EntitySummaries(const Scene& scene)
    : scene_(scene), cache_(std::make_unique<Cache>(scene)) {}

EntitySummaries::~EntitySummaries() = default;

JsonValue entity_summary_json(const Scene& scene, uint32_t id) { return EntitySummaries(scene).summary(id); }

JsonValue EntitySummaries::summary(uint32_t id) {
    JsonMap summary;
    summary.insert_or_assign("id", JsonValue(id));
    const std::optional<size_t> found = cache_->position_of(id);
    if (!found) return JsonValue(std::move(summary));
    const Object& object = scene_.objects[*found];

    JsonArray components;
    for (std::string_view tag : kComponentTags) {
        if (object_has_tag(object, tag).value_or(false)) components.emplace_back(tag);
    }
    summary.insert_or_assign("components", JsonValue(std::move(components)));
    summary.insert_or_assign("mesh", object.mesh ? JsonValue(object.mesh->path) : JsonValue(nullptr));
    summary.insert_or_assign("name", JsonValue(object.name));
    summary.insert_or_assign("parent", or_null(object.parent));
    summary.insert_or_assign("primitive", write_primitive_value(object.primitive));
    summary.insert_or_assign("script", or_null(object.script));
    summary.insert_or_assign("visible", JsonValue(object.visible));
    JsonValue bounds(nullptr);
    if (const std::optional<Aabb> box = cache_->bounds(*found)) {
        JsonMap corners;
        corners.insert_or_assign("max", corner(box->max));
        corners.insert_or_assign("min", corner(box->min));
        bounds = JsonValue(std::move(corners));
    }
    summary.insert_or_assign("world_bounds", std::move(bounds));
    return JsonValue(std::move(summary));
}

}  // namespace zerel
