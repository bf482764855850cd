// Overrides from hand edits: merge diffs of each output against its base.
#include "procgen/eval/capture_overrides.h"

#include <set>
#include <unordered_map>

#include "core/json/canonical_json.h"
#include "core/records/object_value.h"
#include "core/scene/scene.h"
#include "procgen/eval/base_store.h"
#include "procgen/eval/evaluate_node.h"
#include "procgen/eval/generator_graph.h"
#include "procgen/eval/json_patch.h"

namespace zerel {

namespace {

// Works out which parts of a node's outputs were edited by hand. capture_overrides runs the
// generator again, pairs its items with the placed objects by output key, and diffs each object
// whose hash no longer matches its tag against the content it started from. That content comes
// from the new run if the hash agrees, otherwise from the base store.
// generated_output_edited_fields answers a narrower question for one object, from the recorded
// overrides and the base store, without running the generator.
Override patch_override(JsonValue patch) { return Override{Override::Kind::Patch, std::move(patch)}; }

void erase_output_overrides(std::map<std::string, Override>& overrides, const std::string& key) {
    overrides.erase(key);
    const std::string prefix = key + "/";
    // The map is sorted, so the keys with this prefix form one run that starts at lower_bound. The
    // slash keeps neighbours apart: for "wall" the entries "wall/a" and "wall/b" go, while "wall2"
    // stays.
    for (auto it = overrides.lower_bound(prefix); it != overrides.end() && it->first.starts_with(prefix);) {
        it = overrides.erase(it);
    }
}

// Moves per-instance differences into instance overrides when both values
// hold exactly one instance per instance key; "instances" then leaves both.
void capture_instance_overrides(JsonValue& current, JsonValue& base, const std::string& key,
                                const std::vector<std::string>& instance_keys,
                                std::map<std::string, Override>& overrides) {
    const size_t n = instance_keys.size();
    if (n == 0 || current.kind() != JsonValue::Kind::kObject || base.kind() != JsonValue::Kind::kObject)
        return;
    JsonValue* current_list = current.as_object().find("instances");
    JsonValue* base_list = base.as_object().find("instances");
    // Instances are matched to keys by position, so both lists need exactly n entries. Otherwise
    // nothing is moved, and an instance change ends up in the patch of the whole object.
    if (current_list == nullptr || base_list == nullptr || current_list->kind() != JsonValue::Kind::kArray ||
        base_list->kind() != JsonValue::Kind::kArray || current_list->as_array().size() != n ||
        base_list->as_array().size() != n) {
        return;
    }
    // The lists are moved out before the members are erased, since erasing ends the life of what
    // the two pointers refer to.
    const JsonArray current_instances = std::move(current_list->as_array());
    const JsonArray base_instances = std::move(base_list->as_array());
    current.as_object().erase("instances");
    base.as_object().erase("instances");
    for (size_t k = 0; k < n; ++k) {
        if (std::optional<JsonValue> patch = json_merge_diff(current_instances[k], base_instances[k])) {
            overrides[fmt::format("{}/{}", key, instance_keys[k])] = patch_override(std::move(*patch));
        }
    }
}

}  // namespace

CapturedOverrides capture_overrides(const Scene& scene, const GenerationContext& context, uint32_t node,
                                    const Generator& generator) {
    // Starting from the recorded overrides keeps entries for outputs that are not in the scene,
    // such as deleted or detached ones. Entries of outputs still present are rebuilt below.
    CapturedOverrides result{generator.overrides, {}};

    std::map<std::string, const Object*> existing;
    for (const Object& object : scene.objects) {
        if (object.generated && object.generated->node == node) existing[object.generated->key] = &object;
    }

    Result<OpOutput> evaluated = evaluate_generator_node(scene, context, node, generator);
    std::unordered_map<std::string, const Item*> fresh;
    // If evaluation fails, fresh stays empty and no output is taken for deleted. The map points
    // into evaluated, which must outlive it.
    if (evaluated) {
        for (const Item& item : evaluated->items) fresh[item.key] = &item;
        for (const auto& [key, item] : fresh) {
            if (existing.contains(key)) continue;
            auto entry = result.overrides.find(key);
            if (entry != result.overrides.end() && entry->second.kind == Override::Kind::Detached) continue;
            result.overrides[key] = Override{Override::Kind::Deleted, JsonValue()};
        }
    }

    for (const auto& [key, object] : existing) {
        // Old entries go before the comparison, so an output edited back to its base ends up
        // without an override. An override still in effect shows up again as a difference from the
        // base.
        erase_output_overrides(result.overrides, key);
        JsonValue current = object_to_value(*object);
        const uint64_t base_hash = object->generated->base;
        if (stable_value_hash(current) == base_hash) continue;

        std::optional<JsonValue> base;
        std::vector<std::string> instance_keys;
        auto fresh_item = fresh.find(key);
        if (fresh_item != fresh.end()) {
            JsonValue fresh_value = object_to_value(fresh_item->second->object);
            // The new result serves as base only if it is what the object was placed from. After a
            // change of params, for instance, diffing against it would record the generator's
            // change as a hand edit.
            if (stable_value_hash(fresh_value) == base_hash) base = std::move(fresh_value);
            for (const auto& [instance_key, instance] : fresh_item->second->instances) {
                instance_keys.push_back(instance_key);
            }
        }
        if (!base) base = lookup_base_value(base_hash);
        if (!base) {
            result.pinned.push_back(key);
            result.overrides[key] = patch_override(strip_identity_keys(std::move(current)));
            continue;
        }
        JsonValue stripped_current = strip_identity_keys(std::move(current));
        JsonValue stripped_base = strip_identity_keys(std::move(*base));
        // Must run before the object diff, because it takes "instances" out of both values. If
        // only instance "b" of "wall" was moved, this records "wall/b" and the diff below finds
        // nothing for "wall".
        capture_instance_overrides(stripped_current, stripped_base, key, instance_keys, result.overrides);
        if (std::optional<JsonValue> patch = json_merge_diff(stripped_current, stripped_base)) {
            result.overrides[key] = patch_override(std::move(*patch));
        }
    }
    return result;
}

std::vector<std::string> generated_output_edited_fields(const Scene& scene, const Object& object) {
    if (!object.generated) return {};
    const GeneratedTag& tag = *object.generated;
    std::set<std::string> fields;
    const Object* node = find_entity(scene, tag.node);
    // Without the node or its record, only the comparison with the remembered base can contribute
    // fields.
    if (node != nullptr && node->generator) {
        const std::string prefix = tag.key + "/";
        for (const auto& [key, entry] : node->generator->overrides) {
            if (key == tag.key) {
                if (entry.kind == Override::Kind::Patch && entry.patch.kind() == JsonValue::Kind::kObject) {
                    for (const JsonMember& member : entry.patch.as_object()) fields.insert(member.key);
                }
            } else if (key.starts_with(prefix)) {
                fields.insert("instances");
            }
        }
    }
    const JsonValue current = object_to_value(object);
    if (stable_value_hash(current) != tag.base) {
        // When the base is no longer held, the difference cannot be named and only fields from
        // recorded overrides are returned.
        if (std::optional<JsonValue> base = lookup_base_value(tag.base)) {
            std::optional<JsonValue> diff = json_merge_diff(current, *base);
            if (diff && diff->kind() == JsonValue::Kind::kObject) {
                for (const JsonMember& member : diff->as_object()) fields.insert(member.key);
            }
        }
    }
    return {fields.begin(), fields.end()};
}

}  // namespace zerel
