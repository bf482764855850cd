// The placing step of a generator run. Steps before the re-parenting of
// orphans leave the scene untouched, so every refusal leaves it as it was.
#include "procgen/eval/apply_node.h"

#include <algorithm>
#include <filesystem>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "core/fs/contained_path.h"
#include "core/hash.h"
#include "core/json/canonical_json.h"
#include "core/json/json_writer.h"
#include "core/lod/lod_chain.h"
#include "core/model/model_files.h"
#include "core/os_error.h"
#include "core/records/object_value.h"
#include "core/records/value/text_value.h"
#include "core/scene/scene.h"
#include "procgen/eval/base_store.h"
#include "procgen/eval/evaluate_node.h"
#include "procgen/eval/generator_graph.h"
#include "procgen/eval/json_patch.h"
#include "procgen/ops/generator_op.h"
#include "procgen/params/param_resolution.h"
#include "procgen/records/gen_readers.h"
#include "procgen/records/gen_writers.h"

namespace zerel {

namespace {

// Runs a generator and swaps its fresh outputs for the node's earlier ones. apply_generator_node
// evaluates the op, and the helpers then check the keys, write the meshes to disk and merge the
// overrides into each item. Finished objects gather in a separate list, keeping the id of the
// earlier output with the same key where there is one. Only then is the scene edited: children of
// vanishing outputs move to the node, the old outputs go, the new ones take their place, and the
// node receives the updated record.
Status check_distinct_keys(const std::vector<Item>& items) {
    // Holds views into the items' own keys, so the items must stay unchanged while it is in use.
    // Keys must be distinct because ids are reused by key: two items sharing one would be given
    // the same id.
    std::unordered_set<std::string_view> keys;
    keys.reserve(items.size());
    for (const Item& item : items) {
        if (!keys.insert(item.key).second)
            return make_error("Output key {} appears more than once", item.key);
    }
    return ok_status();
}

// Writes each mesh that is not on disk yet, with its level-of-detail chain.
Status write_generated_meshes(const GenerationContext& context, const std::vector<GeneratedMesh>& meshes) {
    namespace fs = std::filesystem;
    if (meshes.empty()) return ok_status();
    if (!context.project_root) return Error("Generators that build meshes need a project folder");
    for (const GeneratedMesh& mesh : meshes) {
        const fs::path full = *context.project_root / fs::path(mesh.path);
        std::error_code ec;
        // A file already at the path is left untouched. If the check itself fails it yields false,
        // so the mesh is treated as absent and written.
        if (fs::is_regular_file(full, ec)) continue;
        ZEREL_TRY(create_project_folder(*context.project_root, full.parent_path()));
        // Generating levels of detail changes the model, so it works on a copy and leaves the op's
        // asset alone.
        ModelAsset copy = *mesh.asset;
        ZEREL_TRY_CONTEXT(fmt::format("Writing generated mesh {}", mesh.path),
                          generate_model_lods(copy, LodOptions{}));
        ZEREL_TRY_CONTEXT(fmt::format("Writing generated mesh {}", mesh.path),
                          save_model_asset(copy, full, true));
    }
    return ok_status();
}

// The item's object with the node's overrides merged in, or an error naming
// the override that no longer yields a valid object.
Status apply_item_overrides(Item& item, const std::map<std::string, Override>& overrides) {
    for (size_t k = 0; k < item.instances.size(); ++k) {
        const std::string& instance_key = item.instances[k].first;
        // An instance override is filed under the output key, a slash and the instance key:
        // instance "b" of output "wall" is looked up as "wall/b".
        auto found = overrides.find(fmt::format("{}/{}", item.key, instance_key));
        if (found == overrides.end() || found->second.kind != Override::Kind::Patch) continue;
        const std::string context = fmt::format("Override {}/{}", item.key, instance_key);
        if (k >= item.object.instances.size()) {
            return make_error("Output {} has {} instances; instance key {} is at position {}", item.key,
                              item.object.instances.size(), instance_key, k)
                .context(context);
        }
        std::string text;
        JsonWriter writer(text, JsonLayout::kCompact);
        gen_write_instance_text(writer, item.object.instances[k]);
        JsonValue value = parse_written_json(text);
        json_merge_patch(value, found->second.patch);
        item.object.instances[k] = ZEREL_TRY_CONTEXT(context, gen_read_instance_value(std::move(value)));
    }
    // The whole-object patch is merged after the instance patches, so where both touch the
    // instances this one has the last word.
    auto found = overrides.find(item.key);
    if (found != overrides.end() && found->second.kind == Override::Kind::Patch) {
        JsonValue value = record_to_text_value(item.object);
        json_merge_patch(value, strip_identity_keys(found->second.patch));
        item.object =
            ZEREL_TRY_CONTEXT(fmt::format("Override {}", item.key), gen_read_object_value(std::move(value)));
    }
    return ok_status();
}

}  // namespace

Result<size_t> apply_generator_node(Scene& scene, const GenerationContext& context, uint32_t node,
                                    Generator generator) {
    if (find_entity(scene, node) == nullptr) return make_error("Entity {} not found", node);
    const GeneratorOp* op = ZEREL_TRY(find_generator_op(generator.op));
    // Evaluation, the stamp and the stored record all use the resolved params, so this must come
    // before them.
    generator.params = ZEREL_TRY(resolve_generator_params(op->params(), generator.params)).take();
    OpOutput output = ZEREL_TRY(evaluate_generator_node(scene, context, node, generator));
    ZEREL_TRY(check_distinct_keys(output.items));
    ZEREL_TRY(write_generated_meshes(context, output.meshes));
    generator.stamp = ZEREL_TRY(generator_stamp(scene, generator));
    generator.op_version = op->version();

    // The keys are views into the tags of scene objects, so lookups by key have to be finished
    // before the scene is changed. Later steps read only the ids.
    std::unordered_map<std::string_view, uint32_t> previous;
    uint32_t largest = 0;
    for (const Object& object : scene.objects) {
        largest = std::max(largest, object.id);
        if (object.generated && object.generated->node == node) previous[object.generated->key] = object.id;
    }

    std::vector<Object> placed;
    placed.reserve(output.items.size());
    std::unordered_set<uint32_t> taken;
    std::string base_text;
    for (Item& item : output.items) {
        auto override_entry = generator.overrides.find(item.key);
        // An output with a deleted or detached override is not placed. Its key claims no id, so an
        // earlier output still tagged with that key counts as stale below.
        if (override_entry != generator.overrides.end() &&
            override_entry->second.kind != Override::Kind::Patch) {
            continue;
        }
        // The base is the op's own result, so it is hashed before overrides are merged and before
        // id, parent and tag are set. capture_overrides later compares the placed object with this
        // hash to find hand edits.
        base_text.clear();
        write_canonical_json(object_to_value(item.object), base_text);
        const uint64_t base = fnv1a64(base_text);
        base_store_remember(base, base_text);
        ZEREL_TRY(apply_item_overrides(item, generator.overrides));

        uint32_t id = 0;
        if (auto found = previous.find(item.key); found != previous.end()) {
            id = found->second;
        } else {
            // New ids continue from the largest in the whole scene: if that is 7, the first new
            // output gets 8 and the next 9.
            if (largest >= kLargestEntityId) return Error("Entity IDs exhausted");
            id = ++largest;
        }
        taken.insert(id);
        item.object.id = id;
        item.object.parent = node;
        item.object.generated = GeneratedTag{node, item.key, base};
        placed.push_back(std::move(item.object));
    }

    // From here on the scene changes.
    std::unordered_set<uint32_t> stale;
    for (const auto& [key, id] : previous) {
        if (!taken.contains(id)) stale.insert(id);
    }
    if (!stale.empty()) {
        // Removing a stale output would leave its children with a parent that no longer exists.
        // Their ids are collected first, so set_parent is not called while the object list is
        // being walked.
        std::vector<uint32_t> orphans;
        for (const Object& object : scene.objects) {
            if (object.parent && stale.contains(*object.parent)) orphans.push_back(object.id);
        }
        for (uint32_t orphan : orphans) ZEREL_TRY(scene.set_parent(orphan, node));
    }

    auto is_previous_output = [node](const Object& object) {
        return object.generated && object.generated->node == node;
    };
    // The new outputs go where the first old one stood. With A, node, p1, p2, B the position is 2,
    // and it still holds after the erase because nothing before it is removed. Without old outputs
    // they follow the node directly.
    auto first_previous = std::find_if(scene.objects.begin(), scene.objects.end(), is_previous_output);
    size_t position = 0;
    if (first_previous != scene.objects.end()) {
        position = static_cast<size_t>(first_previous - scene.objects.begin());
    } else {
        auto node_object = std::find_if(scene.objects.begin(), scene.objects.end(),
                                        [node](const Object& object) { return object.id == node; });
        position = static_cast<size_t>(node_object - scene.objects.begin()) + 1;
    }
    std::erase_if(scene.objects, is_previous_output);
    position = std::min(position, scene.objects.size());
    const size_t count = placed.size();
    scene.objects.insert(scene.objects.begin() + static_cast<std::ptrdiff_t>(position),
                         std::make_move_iterator(placed.begin()), std::make_move_iterator(placed.end()));

    // The node is looked up again because erasing and inserting may have moved it in memory.
    if (Object* node_object = find_entity(scene, node)) node_object->generator = std::move(generator);
    return count;
}

}  // namespace zerel
