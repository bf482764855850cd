// entity_summary_json.
#include "editor/edit/entity_summary.h"

#include <array>
#include <cmath>
#include <optional>
#include <string_view>

#include "core/records/value/object_conversions.h"
#include "core/scene/scene.h"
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

// The bounds of every subtree, children first: the union over members that
// are drawn and effectively visible, and the union over all members.
struct EntitySummaries::Cache {
    enum class State : uint8_t { Open, Walking, Done };
    struct Unions {
        std::optional<Aabb> drawn;
        std::optional<Aabb> all;
    };

    explicit Cache(const Scene& scene)
        : index(Scene::index_by_id(scene.objects)),
          world(scene.world_matrices()),
          children(scene.objects.size()),
          unions(scene.objects.size()),
          state(scene.objects.size(), State::Open) {
        for (size_t i = 0; i < scene.objects.size(); ++i) {
            const Object& object = scene.objects[i];
            if (!object.parent) continue;
            const auto parent = index.find(*object.parent);
            if (parent != index.end() && parent->second != i) children[parent->second].push_back(i);
        }
    }

    // Nothing when the subtree meets a parent cycle; the caller then asks the
    // scene, which walks such subtrees itself.
    std::optional<Aabb> bounds(const Scene& scene, size_t root) {
        std::vector<std::pair<size_t, size_t>> stack{{root, 0}};
        while (!stack.empty()) {
            auto& [at, next_child] = stack.back();
            if (state[at] == State::Done) {
                stack.pop_back();
                continue;
            }
            state[at] = State::Walking;
            if (next_child < children[at].size()) {
                const size_t child = children[at][next_child++];
                if (state[child] == State::Walking) return scene.entity_bounds(scene.objects[root].id);
                if (state[child] == State::Open) stack.emplace_back(child, 0);
                continue;
            }
            const Object& object = scene.objects[at];
            const Aabb own = object_world_bounds(object, world[at].matrix);
            Unions& u = unions[at];
            u.all = own;
            if (world[at].visible && object.visible && !object.collision_only &&
                object.primitive != PrimitiveKind::Empty)
                u.drawn = own;
            for (size_t child : children[at]) {
                unite_into(u.drawn, unions[child].drawn);
                unite_into(u.all, unions[child].all);
            }
            state[at] = State::Done;
            stack.pop_back();
        }
        return unions[root].drawn ? unions[root].drawn : unions[root].all;
    }

    IdIndex index;
    std::vector<WorldEntry> world;
    std::vector<std::vector<size_t>> children;
    std::vector<Unions> unions;
    std::vector<State> state;
};

EntitySummaries::EntitySummaries(const Scene& scene)
    : scene_(scene), cache_(std::make_unique<Cache>(scene)) {}

EntitySummaries::~EntitySummaries() = default;

JsonValue entity_summary_json(const Scene& scene, uint32_t id) { return EntitySummaries(scene).summary(id); }

JsonValue EntitySummaries::summary(uint32_t id) {
    JsonMap summary;
    summary.insert_or_assign("id", JsonValue(id));
    const auto found = cache_->index.find(id);
    if (found == cache_->index.end()) return JsonValue(std::move(summary));
    const Object& object = scene_.objects[found->second];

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
    if (const std::optional<Aabb> box = cache_->bounds(scene_, found->second)) {
        JsonMap corners;
        corners.insert_or_assign("max", corner(box->max));
        corners.insert_or_assign("min", corner(box->min));
        bounds = JsonValue(std::move(corners));
    }
    summary.insert_or_assign("world_bounds", std::move(bounds));
    return JsonValue(std::move(summary));
}

}  // namespace zerel
