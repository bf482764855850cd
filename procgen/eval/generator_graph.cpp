// Node lookup, entity references, dependencies, order, stamps, edited test.
#include "procgen/eval/generator_graph.h"

#include <algorithm>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include <fmt/ranges.h>

#include "core/json/canonical_json.h"
#include "core/json/json_value.h"
#include "core/records/object_value.h"
#include "core/scene/scene.h"
#include "procgen/ops/generator_op.h"

namespace zerel {

namespace {

using DependencyMap = std::unordered_map<uint32_t, std::vector<uint32_t>>;

// The next node of the list, from `position` on, that is not placed and whose
// dependencies are all placed or are not nodes.
std::optional<uint32_t> next_ready_generator(const std::vector<uint32_t>& nodes, size_t& position,
                                             const std::unordered_set<uint32_t>& placed,
                                             const DependencyMap& dependencies) {
    // `position` moves past each node looked at, so repeated calls walk the list once and nodes
    // already rejected are not tried again until the caller resets it.
    while (position < nodes.size()) {
        const uint32_t id = nodes[position++];
        if (placed.contains(id)) continue;
        const std::vector<uint32_t>& needs = dependencies.at(id);
        // A need without an entry in the map is not a node and cannot hold anything back. A node
        // that needs itself never passes this test.
        if (std::all_of(needs.begin(), needs.end(), [&](uint32_t need) {
                return placed.contains(need) || !dependencies.contains(need);
            })) {
            return id;
        }
    }
    return std::nullopt;
}

// "{name} ({id})" of the next node, from `position` on, that is not placed.
std::optional<std::string> cycle_member_text(const std::vector<uint32_t>& nodes, size_t& position,
                                             const std::unordered_set<uint32_t>& placed, const Scene& scene) {
    while (position < nodes.size()) {
        const uint32_t id = nodes[position++];
        if (placed.contains(id)) continue;
        // The ids in `nodes` were taken from this same scene, so the lookup finds an object.
        return fmt::format("{} ({})", find_entity(scene, id)->name, id);
    }
    return std::nullopt;
}

}  // namespace

const Object* find_entity(const Scene& scene, uint32_t id) {
    for (const Object& object : scene.objects) {
        if (object.id == id) return &object;
    }
    return nullptr;
}

// The pointer leads into scene.objects itself, so it must not be kept across a call that may add
// or remove objects.
Object* find_entity(Scene& scene, uint32_t id) {
    for (Object& object : scene.objects) {
        if (object.id == id) return &object;
    }
    return nullptr;
}

Result<const Generator*> find_generator_node(const Scene& scene, uint32_t id) {
    const Object* object = find_entity(scene, id);
    if (object == nullptr) return make_error("Entity {} not found", id);
    if (!object->generator) return make_error("Entity {} is not a generator", id);
    // Points at the record inside the object's optional; it is valid only while that object stays
    // in place and keeps its generator.
    return &*object->generator;
}

std::vector<EntityRef> generator_entity_refs(const Generator& generator) {
    std::vector<EntityRef> refs;
    for (const auto& [name, id] : generator.inputs) refs.push_back({name, id});
    Result<const GeneratorOp*> op = find_generator_op(generator.op);
    // Without the op its parameter specs are unknown, so no list parameter can be recognised and
    // the inputs alone are given.
    if (!op) return refs;
    for (const ParamSpec& spec : (*op)->params()) {
        if (spec.kind.type != ParamType::Entities) continue;
        const JsonValue* list = generator.params.find(spec.name);
        if (list == nullptr || list->kind() != JsonValue::Kind::kArray) continue;
        for (const JsonValue& element : list->as_array()) {
            // Elements of another kind, such as strings or nulls, are passed over without an
            // error.
            if (element.kind() == JsonValue::Kind::kUnsigned) {
                refs.push_back({spec.name, static_cast<uint32_t>(element.as_unsigned())});
            }
        }
    }
    return refs;
}

std::vector<uint32_t> generator_dependencies(const Scene& scene, uint32_t node) {
    const Object* object = find_entity(scene, node);
    if (object == nullptr || !object->generator) return {};
    std::vector<uint32_t> ids;
    for (const EntityRef& ref : generator_entity_refs(*object->generator)) ids.push_back(ref.id);
    std::set<uint32_t> dependencies;
    // Reading an entity means reading its whole subtree, so a node or output anywhere below a
    // referenced entity makes a dependency too.
    for (uint32_t id : scene.with_descendants(ids)) {
        const Object* entity = find_entity(scene, id);
        // The entity is used without a null test, so with_descendants has to yield only ids
        // present in the scene.
        if (entity->generator) dependencies.insert(entity->id);
        // An output stands for the node that made it: reading an object tagged with node 7 gives
        // dependency 7. An object that is both a node and an output adds both ids.
        if (entity->generated) dependencies.insert(entity->generated->node);
    }
    // The set has removed duplicates and sorted the ids.
    return {dependencies.begin(), dependencies.end()};
}

Result<std::vector<uint32_t>> generator_order(const Scene& scene) {
    std::vector<uint32_t> nodes;
    for (const Object& object : scene.objects) {
        if (object.generator) nodes.push_back(object.id);
    }
    DependencyMap dependencies;
    // Each node gets an entry, even an empty one; next_ready_generator relies on this for its `at`
    // call and for telling nodes from other ids.
    for (uint32_t id : nodes) dependencies.emplace(id, generator_dependencies(scene, id));

    std::vector<uint32_t> order;
    std::unordered_set<uint32_t> placed;
    // Works in waves. With nodes 5, 3, 7 in scene order and 3 reading 5, the first wave is 5 and
    // 7, the second is 3, and the order is 5, 7, 3.
    while (placed.size() < dependencies.size()) {
        std::vector<uint32_t> ready;
        size_t position = 0;
        while (std::optional<uint32_t> id = next_ready_generator(nodes, position, placed, dependencies)) {
            ready.push_back(*id);
        }
        // Nodes remain but none can run, so the rest contains a cycle. The message lists every
        // unplaced node, which takes in those that merely wait for a member of the cycle.
        if (ready.empty()) {
            std::vector<std::string> members;
            position = 0;
            while (std::optional<std::string> text = cycle_member_text(nodes, position, placed, scene)) {
                members.push_back(std::move(*text));
            }
            return make_error("Generator dependency cycle among {}", fmt::join(members, ", "));
        }
        // Placed only after the whole wave is collected, so `placed` does not change during the
        // scan and nodes of one wave never depend on each other.
        for (uint32_t id : ready) {
            placed.insert(id);
            order.push_back(id);
        }
    }
    return order;
}

uint64_t object_content_hash(const Object& object) { return stable_value_hash(object_to_value(object)); }

Result<uint64_t> generator_stamp(const Scene& scene, const Generator& generator) {
    const GeneratorOp* op = ZEREL_TRY(find_generator_op(generator.op));
    JsonMap inputs;
    for (const EntityRef& ref : generator_entity_refs(generator)) {
        JsonValue input;
        if (const Object* entity = find_entity(scene, ref.id)) {
            // Position, visibility and the entity's own generator record are levelled out for a
            // "source", so moving or hiding it does not make the node stale. Rotation and scale
            // are left as they are, and its descendants do not enter.
            if (ref.name == "source") {
                Object copy = *entity;
                copy.transform.position = {0.0f, 0.0f, 0.0f};
                copy.visible = true;
                copy.generator.reset();
                input = JsonValue(object_content_hash(copy));
            } else {
                const uint32_t root = ref.id;
                JsonArray subtree;
                // Any other reference is hashed with its descendants and with nothing levelled
                // out, so moving or hiding one of them changes the stamp.
                for (uint32_t id : scene.with_descendants(std::span(&root, 1))) {
                    subtree.push_back(object_to_value(*find_entity(scene, id)));
                }
                input = JsonValue(stable_value_hash(JsonValue(std::move(subtree))));
            }
        } else if (generator.inputs.contains(ref.name)) {
            // A missing input fails the stamp. A missing element of a list parameter is tolerated
            // and enters with the default value, so the stamp changes when the entity appears.
            return make_error("Input {} references missing entity {}", ref.name, ref.id);
        }
        // The id in the key keeps elements of one list apart, as in "targets:4" and "targets:9".
        // An entity listed twice gives one member, but the repeat still enters through "params".
        inputs.insert_or_assign(fmt::format("{}:{}", ref.name, ref.id), std::move(input));
    }
    JsonMap document;
    document.insert_or_assign("op", JsonValue(generator.op));
    // Taken from the registered op, not from the record, so a new op version changes the stamp.
    document.insert_or_assign("op_version", JsonValue(op->version()));
    document.insert_or_assign("params", JsonValue(generator.params));
    document.insert_or_assign("seed", JsonValue(generator.seed));
    document.insert_or_assign("inputs", JsonValue(std::move(inputs)));
    // Zero means the op has no code stamp; the member is then left out altogether instead of being
    // hashed as zero.
    if (const uint64_t code = op->code_stamp(); code != 0) document.insert_or_assign("code", JsonValue(code));
    return stable_value_hash(JsonValue(std::move(document)));
}

size_t override_count(const Generator& generator) {
    return static_cast<size_t>(
        std::count_if(generator.overrides.begin(), generator.overrides.end(),
                      [](const auto& entry) { return entry.second.kind != Override::Kind::Detached; }));
}

bool generated_object_is_edited(const Scene& scene, const Object& object) {
    // An object without a tag belongs to no node, so there is nothing for it to differ from.
    if (!object.generated) return false;
    if (object_content_hash(object) != object.generated->base) return true;
    const Object* node = find_entity(scene, object.generated->node);
    // An object that still matches its base counts as edited when its node holds an override of
    // any kind under exactly this key. Overrides of keys below it do not count, and a missing node
    // means not edited.
    return node != nullptr && node->generator && node->generator->overrides.contains(object.generated->key);
}

}  // namespace zerel
