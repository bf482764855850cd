// The operations of an object batch, read from JSON and applied in order to a
// working scene. Ids are found through an id-to-position map that is rebuilt
// only after operations that add, remove or reorder entities, so long runs of
// updates stay linear.
//
// Contents: reading ids and vectors · the working scene · create · the other
// operations · the operation table · the frame.
#include "editor/command/object_batch.h"

#include <algorithm>
#include <limits>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "editor/edit/entity_kinds.h"
#include "editor/edit/entity_moves.h"
#include "editor/edit/entity_patch.h"
#include "procgen/eval/create_node.h"
#include "procgen/eval/detach_restore.h"
#include "procgen/eval/regenerate_stale.h"
#include "procgen/eval/run_node.h"
#include "procgen/ops/op_request.h"

namespace zerel {

namespace {

// ---- Reading ids and vectors -----------------------------------------------

std::optional<uint64_t> non_negative(const JsonValue* value) {
    // Accepting a null pointer lets callers pass the result of field() straight in, so a missing
    // field and one of the wrong kind are handled alike.
    if (value == nullptr || value->kind() != JsonValue::Kind::kUnsigned) return std::nullopt;
    return value->as_unsigned();
}

// The low 32 bits of a non-negative integer; 0 (no entity) for anything else.
uint32_t id_of(const JsonValue* value) { return static_cast<uint32_t>(non_negative(value).value_or(0)); }

// A value that is not an object has no fields, so nested lookups need no kind check of their own.
// The pointer refers into the object and lasts only as long as that object is unchanged.
const JsonValue* field(const JsonValue& object, std::string_view key) {
    return object.kind() == JsonValue::Kind::kObject ? object.as_object().find(key) : nullptr;
}

Result<Vec3> read_vec3(const JsonValue& value) {
    if (value.kind() != JsonValue::Kind::kArray) {
        return make_error("invalid type: {}, expected a sequence of 3 numbers", describe_found(value));
    }
    const JsonArray& items = value.as_array();
    // The length must be exact: neither a missing axis nor an extra one is tolerated.
    if (items.size() != 3) return make_error("invalid length {}, expected 3 numbers", items.size());
    Vec3 vector;
    for (int axis = 0; axis < 3; ++axis) {
        const JsonValue& item = items[static_cast<size_t>(axis)];
        // JSON numbers arrive in three kinds, and all are narrowed to float, so [1, -2, 0.5] uses
        // each case once. The first item that is not a number ends the read with an error.
        switch (item.kind()) {
            case JsonValue::Kind::kUnsigned:
                vector[axis] = static_cast<float>(item.as_unsigned());
                break;
            case JsonValue::Kind::kNegative:
                vector[axis] = static_cast<float>(item.as_negative());
                break;
            case JsonValue::Kind::kFloat:
                vector[axis] = static_cast<float>(item.as_float());
                break;
            default:
                return make_error("invalid type: {}, expected f32", describe_found(item));
        }
    }
    return vector;
}

// ---- The working scene ------------------------------------------------------

// Canonical decimal numbers only: "01" never blocks the name "<label> 1".
std::optional<uint64_t> name_number(std::string_view text) {
    // Eighteen digits stay below 10^18, which fits in 64 bits, so the loop below cannot overflow.
    // The leading zero test also refuses "0" itself, in keeping with numbering that starts at 1.
    if (text.empty() || text.size() > 18 || text[0] == '0') return std::nullopt;
    uint64_t number = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        // For "12" the number goes 0, 1, 12.
        number = number * 10 + static_cast<uint64_t>(c - '0');
    }
    return number;
}

// State shared by the operations of one batch: the scene being edited and the lookup caches over
// it. An operation that changes the scene must also keep the caches true, either by updating them
// as add_object and name_taken do, or by calling reordered().
struct Working {
    Scene scene;
    // Held by reference, so the caller's context must outlive the batch.
    const GenerationContext& context;
    // Entity id to position in scene.objects. Meaningful only while index_stale is false, so read
    // it through position_of.
    std::unordered_map<uint32_t, size_t> index;
    bool index_stale = true;
    // What creates look up again and again, kept while only creates run.
    std::optional<uint32_t> largest_id;
    // A label is present only after numbered_name has scanned the scene for it. A missing label
    // means "not scanned yet", not "no numbers used".
    std::unordered_map<std::string, std::unordered_set<uint64_t>> used_numbers;  // by name label

    std::optional<size_t> position_of(uint32_t id) {
        // The rebuild waits for a lookup, so several structural changes in a row cost one rebuild
        // at most.
        if (index_stale) {
            index = Scene::index_by_id(scene.objects);
            index_stale = false;
        }
        auto found = index.find(id);
        return found == index.end() ? std::nullopt : std::optional<size_t>(found->second);
    }
    // Turns a missing entity into the batch's error. The position returned holds only until the
    // next change that reorders the scene.
    Result<size_t> require(uint32_t id) {
        std::optional<size_t> position = position_of(id);
        if (!position) return make_error("Entity {} not found", id);
        return *position;
    }
    // After anything that adds, removes, reorders or renames entities.
    void reordered() {
        index_stale = true;
        largest_id.reset();
        used_numbers.clear();
    }

    // A new object as Scene::add_object makes it, without rescanning the
    // scene for the largest id on every create.
    Result<uint32_t> add_object(PrimitiveKind kind) {
        if (!largest_id) {
            uint32_t largest = 0;
            for (const Object& object : scene.objects) largest = std::max(largest, object.id);
            largest_id = largest;
        }
        // Checked before the increment below, so the id can reach kLargestEntityId but not pass
        // it.
        if (*largest_id >= kLargestEntityId) return Error("Entity IDs exhausted");
        // The defaults for this kind come from an empty throwaway scene, where add_object has
        // nothing to scan. The id it assigned there is replaced by the next one free here.
        Scene blank;
        ZEREL_TRY(blank.add_object(kind));
        Object created = std::move(blank.objects.back());
        created.id = ++*largest_id;
        scene.objects.push_back(std::move(created));
        // Appending moves no other entity, so a current index needs just this one entry. A stale
        // index is left alone, since its rebuild will include the new object.
        if (!index_stale) index[scene.objects.back().id] = scene.objects.size() - 1;
        return scene.objects.back().id;
    }

    // "<label> <n>" with the smallest n that no existing name uses.
    std::string numbered_name(std::string_view label) {
        // The first request for a label scans all names once, and later ones reuse the set. The
        // name returned is not recorded here: the caller reports the final name through
        // name_taken, otherwise the next call would return the same number.
        auto [entry, fresh] = used_numbers.try_emplace(std::string(label));
        if (fresh) {
            for (const Object& object : scene.objects) note_name(entry->first, entry->second, object.name);
        }
        // Gaps are filled first: with 1, 2 and 4 in use the result is 3, and once that is recorded
        // the next is 5.
        uint64_t n = 1;
        while (entry->second.contains(n)) ++n;
        return fmt::format("{} {}", label, n);
    }
    // Every label is tried, not just the one the entity was created with, because a patch may have
    // given a new cube a name such as "Sphere 7".
    void name_taken(std::string_view name) {
        for (auto& [label, numbers] : used_numbers) note_name(label, numbers, name);
    }
    static void note_name(std::string_view label, std::unordered_set<uint64_t>& numbers,
                          std::string_view name) {
        // The space must follow the label directly. For label "Cube", "Cube 12" records 12, while
        // "Cubes 1" fails here and "Cube 1 copy" fails in name_number.
        if (name.size() > label.size() && name.starts_with(label) && name[label.size()] == ' ') {
            if (std::optional<uint64_t> n = name_number(name.substr(label.size() + 1))) numbers.insert(*n);
        }
    }
};

JsonValue id_result(uint32_t id) {
    JsonMap result;
    result.insert_or_assign("id", id);
    return result;
}

JsonValue parent_result(Working& work, uint32_t id) {
    JsonMap result;
    result.insert_or_assign("id", id);
    // Looked up after the change, so the answer reports the parent the scene now holds, not the
    // one requested. A top-level entity gives null.
    std::optional<size_t> position = work.position_of(id);
    std::optional<uint32_t> parent = position ? work.scene.objects[*position].parent : std::nullopt;
    result.insert_or_assign("parent", parent ? JsonValue(*parent) : JsonValue());
    return result;
}

// ---- create -------------------------------------------------------------------

struct Preset {
    editor::EntityKindName names;
    std::string_view primitive;  // the `primitive` spelling, when it has one
    PrimitiveKind created;
    // When set, run_create adds a light of this kind. Rows without one are told apart there by the
    // kind name.
    std::optional<LightKind> light;
};

using editor::kEntityKindNames;
// Rows take their names from kEntityKindNames by position, so reordering that array would pair
// names with the wrong primitive or light here.
constexpr Preset kPresets[] = {
    {kEntityKindNames[0], "Cube", PrimitiveKind::Cube, std::nullopt},
    {kEntityKindNames[1], "Sphere", PrimitiveKind::Sphere, std::nullopt},
    {kEntityKindNames[2], "Empty", PrimitiveKind::Empty, std::nullopt},
    {kEntityKindNames[3], "", PrimitiveKind::Empty, LightKind::Point},
    {kEntityKindNames[4], "", PrimitiveKind::Empty, LightKind::Spot},
    {kEntityKindNames[5], "", PrimitiveKind::Empty, LightKind::Rect},
    {kEntityKindNames[6], "", PrimitiveKind::Empty, LightKind::Disc},
    {kEntityKindNames[7], "", PrimitiveKind::Empty, std::nullopt},
    {kEntityKindNames[8], "", PrimitiveKind::Empty, std::nullopt},
};

Result<const Preset*> choose_preset(const JsonValue* kind, const JsonValue* primitive) {
    // The two null tests are equal when both fields are present or both are absent, and either
    // case is refused.
    if ((kind == nullptr) == (primitive == nullptr)) return Error("Give exactly one of primitive or kind");
    for (const Preset& preset : kPresets) {
        // Rows with no primitive spelling can be reached through "kind" only.
        if (primitive && primitive->kind() == JsonValue::Kind::kString && !preset.primitive.empty() &&
            primitive->as_string() == preset.primitive) {
            return &preset;
        }
        if (kind && kind->kind() == JsonValue::Kind::kString && kind->as_string() == preset.names.kind)
            return &preset;
    }
    if (primitive) {
        return Error(
            "Only cubes, spheres and empties can be created directly; instantiate mesh assets instead");
    }
    return Error("Unknown entity kind");
}

Result<JsonValue> run_create(Working& work, const JsonValue& operation) {
    const JsonValue* object = field(operation, "object");
    if (object == nullptr || object->kind() != JsonValue::Kind::kObject)
        return Error("Missing object fields");
    // A copy, because the operation is const and the keys handled here must be removed. What
    // remains is applied as a patch. The preset points into the static table, so erasing the keys
    // does not affect it.
    JsonMap fields = object->as_object();
    const Preset* preset = ZEREL_TRY(choose_preset(fields.find("kind"), fields.find("primitive")));
    fields.erase("kind");
    fields.erase("primitive");

    // Where the entity stands when the caller gives no position.
    Vec3 position{0.0f, 1.0f, 0.0f};
    const JsonValue* transform = fields.find("transform");
    if (const JsonValue* given = transform ? field(*transform, "position") : nullptr) {
        position = ZEREL_TRY(read_vec3(*given));
    }
    uint32_t template_id = 0;
    // Settled before the entity is added. An explicit template number wins, otherwise the first
    // registered effect is used, and with none registered the create fails.
    if (preset->names.kind == "effect") {
        const JsonValue* effect = fields.find("effect");
        std::optional<uint64_t> given = non_negative(effect ? field(*effect, "template") : nullptr);
        if (given) {
            template_id = static_cast<uint32_t>(*given);
        } else if (work.scene.effects.empty()) {
            return Error("Register an effect template before placing an effect");
        } else {
            template_id = work.scene.effects.front().id;
        }
    }

    std::string name = work.numbered_name(preset->names.name);  // before the new entity exists
    const uint32_t id = ZEREL_TRY(work.add_object(preset->created));
    Object& created = work.scene.objects.back();
    created.name = std::move(name);
    created.transform.position = position;
    // The component is attached before the patch runs, so the patch finds it already there.
    if (preset->light) {
        created.light = LightSource{};
        created.light->kind = *preset->light;
    } else if (preset->names.kind == "audio_emitter") {
        created.audio = AudioSource{};
    } else if (preset->names.kind == "effect") {
        created.effect = ObjectEffect{};
        created.effect->template_id = template_id;
    }
    // The new object is still the last one, which gives its position. Moving the fields out ends
    // the use of the transform and effect pointers, which refer into them.
    ZEREL_TRY(apply_entity_patch_at(work.scene, work.scene.objects.size() - 1, JsonValue(std::move(fields)),
                                    work.context));
    // Recorded after the patch and read back from the scene, since the patch may have replaced the
    // numbered name.
    work.name_taken(work.scene.objects.back().name);
    if (std::optional<uint64_t> parent = non_negative(field(operation, "parent"))) {
        // Done last, on the finished entity. No reordered() follows here or in run_reparent, so
        // both rely on set_parent leaving the order of the objects as it is.
        ZEREL_TRY(work.scene.set_parent(id, static_cast<uint32_t>(*parent)));
    }
    return id_result(id);
}

// ---- The other operations -------------------------------------------------------

Result<JsonValue> run_update(Working& work, const JsonValue& operation, uint32_t id) {
    size_t position = ZEREL_TRY(work.require(id));  // the entity must exist, patch or not
    if (const JsonValue* patch = field(operation, "patch")) {
        work.used_numbers.clear();  // the patch may rename
        // Asked before the patch, so the decision to drop the caches does not depend on what the
        // patch does to the generator. For any other entity the index is kept, which makes long
        // runs of updates cheap.
        bool node = work.scene.objects[position].generator.has_value();
        ZEREL_TRY(apply_entity_patch_at(work.scene, position, *patch, work.context));
        if (node) {
            work.reordered();  // a regeneration may add or remove outputs
            // The regeneration may have shifted the entity, so the old position must not be used
            // for the relative change below.
            position = ZEREL_TRY(work.require(id));
        }
    }
    // Comes after the patch, so with both present the relative change starts from the patched
    // transform.
    if (const JsonValue* relative = field(operation, "relative")) {
        ZEREL_TRY(apply_relative_transform(work.scene, position, *relative));
    }
    return id_result(id);
}

Result<JsonValue> run_delete(Working& work, const JsonValue&, uint32_t id) {
    // Makes an unknown id an error before anything is removed.
    ZEREL_TRY(work.require(id));
    const uint32_t ids[] = {id};
    std::vector<uint32_t> removed = work.scene.remove_entities(ids);
    work.reordered();
    JsonArray removed_ids(removed.begin(), removed.end());
    JsonMap result;
    result.insert_or_assign("id", id);
    result.insert_or_assign("deleted", true);
    // The list comes from remove_entities itself, so entities removed along with the requested one
    // are reported too.
    result.insert_or_assign("removed", std::move(removed_ids));
    return JsonValue(std::move(result));
}

Result<JsonValue> run_duplicate(Working& work, const JsonValue&, uint32_t id) {
    const uint32_t ids[] = {id};
    std::vector<uint32_t> copies = ZEREL_TRY(duplicate_entities(work.scene, ids));
    work.reordered();
    // The answer names the first copy, or 0 when nothing was copied.
    return id_result(copies.empty() ? 0 : copies.front());
}

// An output taken from its node would be put back by the node's next
// regeneration in the same batch, and the batch would report a move that
// did not happen.
Status refuse_leaving_outputs(Working& work, std::span<const uint32_t> ids, std::optional<uint32_t> parent) {
    for (uint32_t id : ids) {
        const Object& object = work.scene.objects[ZEREL_TRY(work.require(id))];
        // An output may be given the parent it already has. For an output under node 7, a request
        // for parent 7 passes, while parent 9 or no parent is refused.
        if (object.generated && object.parent != parent) return Error(std::string(kGeneratedOutputsStay));
    }
    return {};
}

Result<JsonValue> run_reparent(Working& work, const JsonValue& operation, uint32_t id) {
    std::optional<uint64_t> number = non_negative(field(operation, "parent"));
    // No parent number means the top level.
    const std::optional<uint32_t> parent =
        number ? std::optional<uint32_t>(static_cast<uint32_t>(*number)) : std::nullopt;
    // An unknown id skips this check and goes on to set_parent, which then decides the outcome.
    if (work.position_of(id)) ZEREL_TRY(refuse_leaving_outputs(work, std::span(&id, 1), parent));
    ZEREL_TRY(work.scene.set_parent(id, parent));
    return parent_result(work, id);
}

Result<JsonValue> run_move(Working& work, const JsonValue& operation, uint32_t id) {
    std::optional<uint64_t> before = non_negative(field(operation, "before"));
    std::optional<uint64_t> after = non_negative(field(operation, "after"));
    // Equal has_value() results mean both or neither were given.
    if (before.has_value() == after.has_value()) return Error("move needs exactly one of before or after");
    ZEREL_TRY(work.require(id));
    const uint32_t anchor = static_cast<uint32_t>(before ? *before : *after);
    size_t anchor_position = ZEREL_TRY(work.require(anchor));
    // The moved entity takes the anchor's parent, so it becomes a sibling of the anchor as well as
    // its neighbour. This is read before the move, while anchor_position is still valid.
    std::optional<uint32_t> parent = work.scene.objects[anchor_position].parent;
    const uint32_t ids[] = {id};
    ZEREL_TRY(move_entities(work.scene, ids, parent,
                            MoveAnchor{anchor, before ? DropSide::Before : DropSide::After}));
    work.reordered();
    return parent_result(work, id);
}

Result<JsonValue> run_group(Working& work, const JsonValue& operation, uint32_t) {
    const JsonValue* listed = field(operation, "ids");
    if (listed == nullptr || listed->kind() != JsonValue::Kind::kArray) return Error("group needs ids");
    std::vector<uint32_t> ids;
    for (const JsonValue& element : listed->as_array()) {
        // Elements that are not non-negative integers are skipped: [3, -1, "x", 5] groups 3 and 5.
        if (std::optional<uint64_t> id = non_negative(&element)) ids.push_back(static_cast<uint32_t>(*id));
    }
    // All ids are checked before the scene changes, and the first unknown one is named in the
    // error.
    for (uint32_t id : ids) ZEREL_TRY(work.require(id));
    // Every top-level entity goes under the new Empty, never back under its node.
    ZEREL_TRY(refuse_leaving_outputs(work, work.scene.top_level_ids(ids), std::nullopt));
    const JsonValue* name = field(operation, "name");
    // The view refers to the operation's own string or to a literal, and both outlive the call to
    // group.
    std::string_view group_name =
        name && name->kind() == JsonValue::Kind::kString ? std::string_view(name->as_string()) : "Group";
    uint32_t group = ZEREL_TRY(work.scene.group(ids, group_name));
    work.reordered();
    return id_result(group);
}

Result<JsonValue> run_group_by_prefix(Working& work, const JsonValue& operation, uint32_t) {
    const JsonValue* separator = field(operation, "separator");
    // Used when the separator is missing or not a string.
    std::string_view text = separator && separator->kind() == JsonValue::Kind::kString
                                ? std::string_view(separator->as_string())
                                : " / ";
    std::vector<PrefixGroup> groups = ZEREL_TRY(work.scene.group_by_prefix(text));
    work.reordered();
    JsonArray entries;
    for (const PrefixGroup& group : groups) {
        JsonMap entry;
        entry.insert_or_assign("id", group.group);
        entry.insert_or_assign("name", group.prefix);
        entry.insert_or_assign("members", static_cast<uint64_t>(group.members));
        entries.emplace_back(std::move(entry));
    }
    JsonMap result;
    result.insert_or_assign("groups", std::move(entries));
    return JsonValue(std::move(result));
}

// Reads a map of input name to entity id. One bad entry fails the whole map, so a node is not
// created with some of its inputs missing.
Result<std::map<std::string, uint32_t>> read_inputs(const JsonValue& value) {
    if (value.kind() != JsonValue::Kind::kObject) {
        return make_error("invalid type: {}, expected a map", describe_found(value));
    }
    std::map<std::string, uint32_t> inputs;
    for (const JsonMember& member : value.as_object()) {
        std::optional<uint64_t> id = non_negative(&member.value);
        // The largest 32-bit value. 4294967295 is accepted, and 4294967296 is refused instead of
        // wrapping to 0 in the cast below.
        if (!id || *id > 4294967295u) {
            return make_error("invalid value: {}, expected u32", describe_found(member.value));
        }
        inputs[member.key] = static_cast<uint32_t>(*id);
    }
    return inputs;
}

Result<JsonValue> run_generator_create(Working& work, const JsonValue& operation, uint32_t) {
    const JsonValue* op = field(operation, "generator");
    if (op == nullptr || op->kind() != JsonValue::Kind::kString) {
        return Error("generator_create needs generator (the op kind)");
    }
    NodeCreateRequest request;
    request.op = op->as_string();
    if (const JsonValue* inputs = field(operation, "inputs")) {
        Result<std::map<std::string, uint32_t>> read = read_inputs(*inputs);
        if (!read) return std::move(read).error().context("inputs must map names to entity ids");
        request.inputs = std::move(read).value();
    }
    if (std::optional<uint64_t> source = non_negative(field(operation, "source"))) {
        // A shorthand for the input of that name. It is written after the map is read, so it wins:
        // inputs with source 4 and a separate source 9 give 9.
        request.inputs["source"] = static_cast<uint32_t>(*source);
    }
    if (const JsonValue* params = field(operation, "params")) {
        if (params->kind() != JsonValue::Kind::kObject) return Error("params must be an object");
        request.params = params->as_object();
    }
    if (const JsonValue* position = field(operation, "position"))
        request.position = ZEREL_TRY(read_vec3(*position));
    // A missing or unusable seed becomes 1, so leaving it out still gives a fixed value.
    request.seed = non_negative(field(operation, "seed")).value_or(1);
    if (const JsonValue* name = field(operation, "name"); name && name->kind() == JsonValue::Kind::kString) {
        request.name = name->as_string();
    }
    uint32_t node = ZEREL_TRY(create_generator_node(work.scene, work.context, std::move(request)));
    work.reordered();
    // Counted by tag over the whole scene after creation, so the number is what the node really
    // left there.
    uint64_t outputs = static_cast<uint64_t>(std::count_if(
        work.scene.objects.begin(), work.scene.objects.end(),
        [node](const Object& object) { return object.generated && object.generated->node == node; }));
    JsonMap result;
    result.insert_or_assign("id", node);
    result.insert_or_assign("outputs", outputs);
    return JsonValue(std::move(result));
}

Result<JsonValue> run_regenerate(Working& work, const JsonValue&, uint32_t id) {
    // On failure the error leaves before reordered(), which does no harm because the batch ends
    // there and its working scene is dropped.
    RunSummary summary = ZEREL_TRY(run_generator_node(work.scene, work.context, id));
    work.reordered();
    return regeneration_summary(id, std::move(summary));
}

Result<JsonValue> run_restore(Working& work, const JsonValue&, uint32_t id) {
    RunSummary summary = ZEREL_TRY(restore_baked_generator(work.scene, work.context, id));
    work.reordered();
    return regeneration_summary(id, std::move(summary));
}

Result<JsonValue> run_bake(Working& work, const JsonValue&, uint32_t id) {
    size_t baked = ZEREL_TRY(bake_generator_node(work.scene, id));
    // Clears the caches as every structural operation does, so later operations look entities up
    // afresh.
    work.reordered();
    JsonMap result;
    result.insert_or_assign("id", id);
    result.insert_or_assign("baked", static_cast<uint64_t>(baked));
    return JsonValue(std::move(result));
}

Result<JsonValue> run_detach(Working& work, const JsonValue&, uint32_t id) {
    // The tag is returned by the call, so the answer can still say which node and key the entity
    // came from. The caches are kept, which relies on detaching neither adding, moving nor
    // renaming an entity.
    GeneratedTag tag = ZEREL_TRY(detach_generated_output(work.scene, id));
    JsonMap result;
    result.insert_or_assign("id", id);
    result.insert_or_assign("node", tag.node);
    result.insert_or_assign("key", tag.key);
    return JsonValue(std::move(result));
}

Result<JsonValue> run_reset_override(Working& work, const JsonValue& operation, uint32_t id) {
    const JsonValue* key = field(operation, "key");
    // Stays empty unless "key" is a string, and is passed on that way to mean that no single key
    // was named.
    std::optional<std::string> which;
    if (key && key->kind() == JsonValue::Kind::kString) which = key->as_string();
    size_t removed = ZEREL_TRY(reset_generator_overrides(work.scene, work.context, id, which));
    work.reordered();
    JsonMap result;
    result.insert_or_assign("id", id);
    result.insert_or_assign("removed", static_cast<uint64_t>(removed));
    return JsonValue(std::move(result));
}

// ---- The operation table -----------------------------------------------------------

using Operation = Result<JsonValue> (*)(Working&, const JsonValue&, uint32_t);

struct OperationEntry {
    std::string_view op;
    Operation run;
};

// Fits run_create to the table's signature. A create has no existing entity, so the id is ignored.
Result<JsonValue> run_create_entry(Working& work, const JsonValue& operation, uint32_t) {
    return run_create(work, operation);
}

// Names are matched exactly, including case. A new operation needs a row here and must follow the
// cache rule of Working.
constexpr OperationEntry kOperations[] = {
    {"create", run_create_entry},
    {"update", run_update},
    {"delete", run_delete},
    {"duplicate", run_duplicate},
    {"reparent", run_reparent},
    {"move", run_move},
    {"group", run_group},
    {"group_by_prefix", run_group_by_prefix},
    {"generator_create", run_generator_create},
    {"regenerate", run_regenerate},
    {"restore", run_restore},
    {"bake", run_bake},
    {"detach", run_detach},
    {"reset_override", run_reset_override},
};

}  // namespace

// ---- The frame -----------------------------------------------------------------------

Result<ObjectBatchResult> run_object_batch(const Scene& scene, std::span<const JsonValue> operations,
                                           const GenerationContext& context) {
    // The scene is copied, so the batch is all or nothing: any error return below drops the copy
    // and the caller's scene is unchanged. The index starts empty and stale, and the first lookup
    // builds it.
    Working work{scene, context, {}, true};
    JsonArray results;
    results.reserve(operations.size());
    for (const JsonValue& operation : operations) {
        // Read for every operation, though some ignore it. A missing id becomes 0 and is left for
        // the operation to reject, as require does when no entity has that id.
        const uint32_t id = id_of(field(operation, "id"));
        const JsonValue* op = field(operation, "op");
        if (op == nullptr || op->kind() != JsonValue::Kind::kString) return Error("Missing operation");
        auto entry =
            std::find_if(std::begin(kOperations), std::end(kOperations),
                         [&](const OperationEntry& candidate) { return candidate.op == op->as_string(); });
        if (entry == std::end(kOperations)) return Error("Unknown entity operation");
        // Results keep the order of the operations, one for each. The first failure ends the
        // batch, and later operations do not run.
        results.push_back(ZEREL_TRY(entry->run(work, operation, id)));
    }
    // Runs once, after all operations, with the untouched input scene as the third argument to
    // compare against. Validation follows it so that regenerated outputs are checked too.
    ZEREL_TRY(regenerate_stale_generators(work.scene, context, scene));
    ZEREL_TRY(work.scene.validate());
    return ObjectBatchResult{std::move(work.scene), std::move(results)};
}

}  // namespace zerel
