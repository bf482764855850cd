// The entity patch and the relative transform.
#include "editor/edit/entity_patch.h"

#include <algorithm>

#include "core/records/material.h"
#include "core/records/record_tables.h"
#include "core/records/value/object_conversions.h"
#include "core/records/value/record_value.h"
#include "core/scene/scene.h"
#include "procgen/eval/run_node.h"
#include "procgen/ops/generator_op.h"
#include "procgen/params/param_resolution.h"

namespace zerel {

namespace {

bool is_object(const JsonValue& value) { return value.kind() == JsonValue::Kind::kObject; }

// Defaults the JSON form leaves out, so that a patch can address them.
void fill_defaults(JsonMap& form) {
    auto fill = [](JsonMap& map, std::string_view key, JsonValue value) {
        // Values already in the form win; only missing keys are added.
        if (!map.contains(key)) map.insert_or_assign(std::string(key), std::move(value));
    };
    fill(form, "decal", nullptr);
    fill(form, "parent", nullptr);
    fill(form, "decal_layers", uint64_t{255});
    fill(form, "animation", nullptr);
    fill(form, "instances", JsonArray());
    fill(form, "draw_base", true);
    fill(form, "collision_only", false);
    fill(form, "locked", false);
    // The nested defaults go in only where the record is present as an object. A null stays null,
    // and a patch then replaces it whole.
    if (JsonValue* material = form.find("material"); material && is_object(*material)) {
        JsonMap& fields = material->as_object();
        fill(fields, "thin_glass", nullptr);
        fill(fields, "layers", nullptr);
        fill(fields, "uv_mode", "auto");
        fill(fields, "shadow_proxy", false);
        if (JsonValue* optics = fields.find("water_optics"); optics && is_object(*optics)) {
            const WaterOptics defaults;
            JsonMap& water = optics->as_object();
            fill(water, "traced_depth", defaults.traced_depth);
            fill(water, "trace_range", static_cast<double>(defaults.trace_range));
            fill(water, "shore_foam", record_to_value(defaults.shore_foam));
        }
        if (JsonValue* layers = fields.find("layers"); layers && is_object(*layers)) {
            fill(layers->as_object(), "splat_texture", nullptr);
        }
    }
}

// Op, seed, params and inputs: what makes a node regenerate when it changes.
bool same_recipe(const Generator& a, const Generator& b) {
    return a.op == b.op && a.seed == b.seed && a.params == b.params && a.inputs == b.inputs;
}

Object* find_by_id(Scene& scene, uint32_t id) {
    auto found = std::find_if(scene.objects.begin(), scene.objects.end(),
                              [id](const Object& object) { return object.id == id; });
    return found == scene.objects.end() ? nullptr : &*found;
}

}  // namespace

// Recursion happens only where both sides are objects. Arrays are therefore replaced whole, and a
// null in the patch is stored as null rather than removing the key. Patching {"a": {"x": 1, "y":
// 2}} with {"a": {"x": 5}} gives {"a": {"x": 5, "y": 2}}.
Status merge_json_patch(JsonValue& target, const JsonValue& patch) {
    if (!is_object(patch)) return Error("Patch must be an object");
    const JsonMap& changes = patch.as_object();
    // An empty patch succeeds before the target is looked at, so it is accepted for any target.
    if (changes.empty()) return {};
    if (!is_object(target) || target.as_object().empty()) {
        return make_error("Unknown field {}", changes.begin()->key);
    }
    JsonMap& fields = target.as_object();
    for (const JsonMember& change : changes) {  // ascending byte order of keys
        JsonValue* field = fields.find(change.key);
        if (field == nullptr) return make_error("Unknown field {}", change.key);
        if (is_object(*field) && is_object(change.value)) {
            ZEREL_TRY(merge_json_patch(*field, change.value));
        } else {
            *field = change.value;
        }
    }
    return {};
}

Status apply_entity_patch(Scene& scene, uint32_t id, const JsonValue& patch,
                          const GenerationContext& context) {
    Object* object = find_by_id(scene, id);
    if (object == nullptr) return make_error("Entity {} not found", id);
    // The objects lie in one contiguous vector, so the pointer difference is the position.
    return apply_entity_patch_at(scene, static_cast<size_t>(object - scene.objects.data()), patch, context);
}

// The index must be in range; it is not checked here. Up to the assignment of the patched object a
// failure leaves the entity as it was; after it, the parameters or the regeneration can still fail
// with the new values in place.
Status apply_entity_patch_at(Scene& scene, size_t index, const JsonValue& patch,
                             const GenerationContext& context) {
    Object& object = scene.objects[index];
    if (!is_object(patch)) return Error("Invalid entity patch");
    const JsonMap& changes = patch.as_object();
    if (changes.contains("primitive") || changes.contains("mesh") || changes.contains("id")) {
        return Error("Entity identity and mesh topology must not be patched");
    }
    if (changes.contains("generated")) return Error("Output tags must not be patched; use detach or bake");
    // The patch may edit an existing generator, but can neither add one nor replace it with null
    // or another plain value.
    if (const JsonValue* generator = changes.find("generator");
        generator && (!object.generator || !is_object(*generator))) {
        return Error("Create generators with generator_create and remove them with bake");
    }
    // A copy, because the assignment below overwrites the generator that the recipe is later
    // compared with.
    const std::optional<Generator> previous = object.generator;

    JsonValue form = object_to_json(object);
    // A missing component becomes null only when the patch names it, which lets a patch add one.
    // Null is no object, so the patch's value is taken whole instead of being merged: a new light
    // consists of just the fields the patch gives.
    for (std::string_view component : {"light", "audio", "effect"}) {
        if (changes.contains(component) && is_object(form) && !form.as_object().contains(component)) {
            form.as_object().insert_or_assign(std::string(component), nullptr);
        }
    }
    if (!is_object(form)) return Error("Invalid entity");
    fill_defaults(form.as_object());
    ZEREL_TRY(merge_json_patch(form, patch));
    // Kept aside for two uses: the rebuilt object gets its identity back from it, and the
    // generator run finds its node by id rather than by position.
    const uint32_t id = object.id;
    Object patched = ZEREL_TRY(object_from_json(std::move(form)));
    patched.id = id;
    object = std::move(patched);

    if (previous && object.generator) {
        Generator& record = *object.generator;
        const GeneratorOp* op = ZEREL_TRY(find_generator_op(record.op));
        // Resolved against the op of the patched record, so a patch that changes the op has its
        // parameters checked by the new op. This happens even when nothing will be regenerated,
        // and before the comparison, which thus sees the resolved values.
        record.params = ZEREL_TRY(resolve_generator_params(op->params(), record.params)).take();
        // A frozen node takes the new recipe without running it. The previous generator goes along
        // to the run, as the entity no longer holds it. The references to the object and its
        // generator are not used after the run, which works on the whole scene.
        if (!same_recipe(*previous, record) && !record.frozen) {
            ZEREL_TRY(run_generator_node(scene, context, id, previous));
        }
    }
    return {};
}

Result<std::array<float, 3>> read_relative_vec3(const JsonValue& relative, std::string_view field,
                                                std::array<float, 3> fallback) {
    // The fallback covers only an absent field or a relative value that is no object. A field that
    // is present but null is refused below as a wrong type.
    if (!is_object(relative)) return fallback;
    const JsonValue* value = relative.as_object().find(field);
    if (value == nullptr) return fallback;
    auto refuse = [&](std::string_view cause) {
        return Error(std::string(cause)).context(fmt::format("relative.{} must be three numbers", field));
    };
    if (value->kind() != JsonValue::Kind::kArray) {
        return refuse(
            fmt::format("invalid type: {}, expected an array of three numbers", describe_found(*value)));
    }
    const JsonArray& items = value->as_array();
    if (items.size() != 3) return refuse(fmt::format("invalid length {}, expected 3 numbers", items.size()));
    std::array<float, 3> numbers{};
    for (size_t i = 0; i < 3; ++i) {
        const JsonValue& item = items[i];
        // JSON numbers come in three kinds, and [1, -2, 0.5] uses each of them once. Strings,
        // booleans and null end in the refusal, never in a silent zero.
        switch (item.kind()) {
            case JsonValue::Kind::kUnsigned:
                numbers[i] = static_cast<float>(item.as_unsigned());
                break;
            case JsonValue::Kind::kNegative:
                numbers[i] = static_cast<float>(item.as_negative());
                break;
            case JsonValue::Kind::kFloat:
                numbers[i] = static_cast<float>(item.as_float());
                break;
            default:
                return refuse(fmt::format("invalid type: {}, expected f32", describe_found(item)));
        }
    }
    return numbers;
}

Status apply_relative_transform(Scene& scene, size_t index, const JsonValue& relative) {
    // All three fields are read and checked before the transform is touched, so a bad scale can't
    // leave a half-applied move. The fallbacks are neutral: zero to add, one to multiply by.
    std::array<float, 3> move = ZEREL_TRY(read_relative_vec3(relative, "position", {0.0f, 0.0f, 0.0f}));
    std::array<float, 3> turn = ZEREL_TRY(read_relative_vec3(relative, "rotation", {0.0f, 0.0f, 0.0f}));
    std::array<float, 3> factor = ZEREL_TRY(read_relative_vec3(relative, "scale", {1.0f, 1.0f, 1.0f}));
    // Written as "all above zero", so that NaN is refused along with zero and negative factors.
    if (!std::all_of(factor.begin(), factor.end(), [](float f) { return f > 0.0f; })) {
        return Error("relative.scale factors must be positive");
    }
    Transform& transform = scene.objects[index].transform;
    for (int axis = 0; axis < 3; ++axis) {
        transform.position[axis] += move[axis];
        // Angles are added axis by axis, not composed as rotations, and not wrapped: 350 plus 20
        // gives 370.
        transform.rotation[axis] += turn[axis];
        // The floor keeps repeated shrinking from reaching zero: 0.01 times 0.05 would be 0.0005
        // and becomes 0.001.
        transform.scale[axis] = std::max(transform.scale[axis] * factor[axis], 0.001f);
    }
    return {};
}

}  // namespace zerel
