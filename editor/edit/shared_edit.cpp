// Building, checking and applying the shared view of a multi-selection.
#include "editor/edit/shared_edit.h"

#include <algorithm>

#include "core/records/value/object_conversions.h"
#include "core/scene/scene.h"
#include "editor/edit/asset_references.h"

namespace zerel {

namespace {

// Lets several entities be edited as one. build_shared_edit compares their JSON forms, hides
// differing parts in a copy of the last one and stores that copy's JSON as a baseline. Once the
// copy has been edited, shared_edit_changes diffs it against the baseline, and
// apply_shared_changes writes the outcome into the entities and renews baseline and snapshot.
// shared_edit_matches tells whether the selected objects still equal that snapshot, and so whether
// the view is still current.
constexpr float kSmallestScale = 0.001f;

// A copy of every field but the instance list, which may be large and is set
// aside meanwhile.
Object without_instances(Object& object) {
    std::vector<Instance> instances = std::move(object.instances);
    object.instances.clear();
    Object copy = object;
    object.instances = std::move(instances);
    return copy;
}

struct Mask {
    std::string path;
    JsonValue value;
};

bool write_mask(JsonValue& value, const Mask& mask) {
    JsonValue* at = resolve_json_pointer(value, mask.path);
    // The place can be gone when an earlier mask turned a parent into null.
    if (at == nullptr) return false;
    *at = mask.value;
    return true;
}

// Hides what not every selected entity shares: components some lack become
// null, differing texts empty. Masks the reader refuses are dropped one by one.
Object masked_primary(const JsonValue& primary, const PathSet& differs, const PathSet& absent) {
    std::vector<Mask> masks;
    for (const std::string& path : absent) {
        // The primary may itself be the one that lacks the field; then there is nothing to hide.
        // Numbers, booleans and arrays are not masked here, and the path sets alone tell that they
        // differ.
        const JsonValue* at = resolve_json_pointer(primary, path);
        if (at != nullptr &&
            (at->kind() == JsonValue::Kind::kObject || at->kind() == JsonValue::Kind::kString))
            masks.push_back({path, JsonValue(nullptr)});
    }
    for (const std::string& path : differs) {
        if (absent.contains(path)) continue;
        const JsonValue* at = resolve_json_pointer(primary, path);
        if (at != nullptr && at->kind() == JsonValue::Kind::kString) masks.push_back({path, JsonValue("")});
    }
    JsonValue all = primary;
    for (const Mask& mask : masks) write_mask(all, mask);
    // The trials below cost one read per mask, so they run only when the fully masked value is
    // refused.
    if (Result<Object> read = object_from_json(all); read.ok()) return std::move(*read);
    JsonValue kept = primary;
    for (const Mask& mask : masks) {
        JsonValue trial = kept;
        write_mask(trial, mask);
        if (object_from_json(trial).ok()) kept = std::move(trial);
    }
    // The primary's own value always reads.
    return object_from_json(std::move(kept)).value();
}

void erase_with_descendants(PathSet& set, const std::string& path) {
    set.erase(path);
    // The path is erased separately because other entries can sort between it and its children:
    // "/material-x" comes after "/material" but before "/material/". From the prefix on, the
    // children lie side by side.
    const std::string prefix = path + "/";
    auto at = set.lower_bound(prefix);
    while (at != set.end() && at->starts_with(prefix)) at = set.erase(at);
}

void apply_delta(Object& object, const TransformDelta& delta) {
    Transform& t = object.transform;
    t.position = t.position + delta.translate;
    t.rotation = t.rotation + delta.rotate;
    // Scale multiplies per axis where position and rotation add, with a floor that keeps an entity
    // from collapsing to zero: 0.002 * 0.1 gives 0.001 rather than 0.0002.
    for (int axis = 0; axis < 3; ++axis)
        t.scale[axis] = std::max(t.scale[axis] * delta.scale_factor[axis], kSmallestScale);
}

// The selected entities with the changes written, or the first error.
Result<std::vector<std::pair<size_t, Object>>> changed_entities(Scene& scene, const SharedEdit& view,
                                                                std::span<const FieldChange> changes) {
    const IdIndex index = Scene::index_by_id(scene.objects);
    // Rebuilt objects are collected with their positions instead of being written at once, so an
    // error in the last entity still leaves the scene as it was.
    std::vector<std::pair<size_t, Object>> changed;
    for (uint32_t id : view.ids) {
        const auto found = index.find(id);
        if (found == index.end()) return make_error("Entity {} not found", id);
        Object& live = scene.objects[found->second];
        JsonValue value = entities_to_json(live);
        for (const FieldChange& change : changes) ZEREL_TRY(apply_field_change(value, change));
        Object edited =
            ZEREL_TRY_CONTEXT(fmt::format("Editing {}", live.name), object_from_json(std::move(value)));
        changed.emplace_back(found->second, std::move(edited));
    }
    return changed;
}

void refresh_snapshot(Scene& scene, SharedEdit& view) {
    const IdIndex index = Scene::index_by_id(scene.objects);
    view.snapshot.clear();
    for (uint32_t id : view.ids) {
        const auto found = index.find(id);
        if (found != index.end()) view.snapshot.push_back(without_instances(scene.objects[found->second]));
    }
}

}  // namespace

SharedEdit build_shared_edit(Scene& scene, std::span<const size_t> indices) {
    SharedEdit view;
    std::vector<JsonValue> values;
    values.reserve(indices.size());
    for (size_t i : indices) {
        Object& object = scene.objects[i];
        view.ids.push_back(object.id);
        view.snapshot.push_back(without_instances(object));
        values.push_back(object_to_json(view.snapshot.back()));
        if (object.generated) ++view.generated_count;
        if (object.primitive == PrimitiveKind::Empty) view.any_empty = true;
    }
    // Comparing with the first is enough: where two others differ from each other, at least one of
    // them differs from the first.
    for (size_t i = 1; i < values.size(); ++i)
        diff_json_paths(view.differs, view.absent, values[0], values[i], "");
    view.shared = masked_primary(values.back(), view.differs, view.absent);
    view.shared.instances.clear();
    if (selection_differs_at(view.differs, "/dynamic")) view.shared.dynamic = false;
    // Taken after the masking, so the masks themselves do not count as edits.
    view.json = object_to_json(view.shared);
    return view;
}

bool shared_edit_matches(const SharedEdit& view, Scene& scene, std::span<const size_t> indices) {
    if (indices.size() != view.snapshot.size()) return false;
    for (size_t k = 0; k < indices.size(); ++k) {
        if (indices[k] >= scene.objects.size()) return false;
        Object& live = scene.objects[indices[k]];
        // The snapshot holds no instances, so the live list has to be out of the way for the
        // comparison; it is put back before the result is acted on.
        std::vector<Instance> instances = std::move(live.instances);
        live.instances.clear();
        const bool same = live == view.snapshot[k];
        live.instances = std::move(instances);
        if (!same) return false;
    }
    return true;
}

std::vector<FieldChange> shared_edit_changes(const SharedEdit& view,
                                             std::span<const std::string> edited_paths) {
    const JsonValue after = object_to_json(view.shared);
    std::vector<FieldChange> changes;
    diff_json_values(&view.json, &after, "", changes);
    // With opacities 0.2 and 0.8 and the primary's 0.8 shown, setting 0.8 leaves no difference
    // from the baseline; the recorded path still carries 0.8 to the other entity. Entries added by
    // this loop count as listed, so a path recorded twice is written once.
    for (const std::string& path : edited_paths) {
        const bool listed =
            std::any_of(changes.begin(), changes.end(), [&](const FieldChange& c) { return c.path == path; });
        if (listed) continue;
        const JsonValue* value = resolve_json_pointer(after, path);
        changes.push_back({path, value ? std::optional<JsonValue>(*value) : std::nullopt, false});
    }
    return changes;
}

SharedApplyOutcome apply_shared_changes(Scene& scene, SharedEdit& view, std::span<const FieldChange> changes,
                                        std::optional<TransformDelta> delta) {
    SharedApplyOutcome outcome;
    if (!changes.empty()) {
        Result<std::vector<std::pair<size_t, Object>>> changed = changed_entities(scene, view, changes);
        if (!changed.ok()) {
            outcome.keep_view = false;
            outcome.rejection = "Shared edit rejected: " + changed.error().one_line();
        } else {
            for (auto& [index, object] : *changed) {
                // The live list must be moved out before the next line overwrites its owner;
                // whatever list the rebuilt object had is dropped.
                object.instances = std::move(scene.objects[index].instances);
                scene.objects[index] = std::move(object);
            }
            for (const FieldChange& change : changes) {
                // Entities that already had the component kept theirs, so the selection may still
                // differ at or below this path.
                if (change.adds_component) continue;
                erase_with_descendants(view.differs, change.path);
                erase_with_descendants(view.absent, change.path);
            }
            view.json = object_to_json(view.shared);
        }
    }
    if (delta) {
        // A selected child follows its selected parent; changed itself too, it would move twice as far.
        const IdIndex index = Scene::index_by_id(scene.objects);
        for (uint32_t id : scene.top_level_ids(view.ids, index))
            apply_delta(scene.objects[index.at(id)], *delta);
    }
    // Renewed so that these writes do not make shared_edit_matches report a change.
    if (outcome.keep_view && (!changes.empty() || delta)) refresh_snapshot(scene, view);
    return outcome;
}

}  // namespace zerel
