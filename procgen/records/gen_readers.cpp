// The generator side's record readers: the editor's readers where it has them,
// else entries into the record engine's value road on the same tables.
#include "procgen/records/gen_readers.h"

#include "core/records/record_tables.h"
#include "core/records/value/generator_conversions.h"
#include "core/records/value/object_conversions.h"
#include "core/records/value/record_value.h"

namespace zerel {

// Turns parsed JSON values into scene records through one thin entry per type, so callers need not
// include the record engine's templates. Each entry moves its value into a single engine call and
// returns that call's Result unchanged; no state is shared, so the order of calls is free. The
// call chosen sets the rule: read_value_with for number arrays and lists, read_record_value for
// records that must be there, read_optional_record_value where null means none. Objects,
// materials, transforms, generator nodes and primitives have conversions of their own.
Result<Float2> gen_read_float2_value(JsonValue value) {
    return read_value_with<FloatArray<2>>(std::move(value));
}
Result<Float3> gen_read_float3_value(JsonValue value) {
    return read_value_with<FloatArray<3>>(std::move(value));
}
Result<Float4> gen_read_float4_value(JsonValue value) {
    return read_value_with<FloatArray<4>>(std::move(value));
}

Result<Object> gen_read_object_value(JsonValue value) { return object_from_json(std::move(value)); }

Result<Instance> gen_read_instance_value(JsonValue value) {
    return read_record_value<Instance>(std::move(value));
}

// The template argument spells out the JSON shape, a list of nested records; an empty array gives
// an empty vector, not an error.
Result<std::vector<Instance>> gen_read_instance_list_value(JsonValue value) {
    return read_value_with<List<Nested<Instance>>>(std::move(value));
}

Result<Material> gen_read_material_value(JsonValue value) { return read_material_value(std::move(value)); }

// Two layers to test in order: a failed Result is a value that could not be read, while a good
// Result holding nullopt is a JSON null.
Result<std::optional<MaterialLayers>> gen_read_material_layers_value(JsonValue value) {
    return read_optional_record_value<MaterialLayers>(std::move(value));
}

Result<std::vector<MaterialLayer>> gen_read_material_layer_list_value(JsonValue value) {
    return read_value_with<List<Nested<MaterialLayer>>>(std::move(value));
}

Result<std::optional<ThinGlass>> gen_read_thin_glass_value(JsonValue value) {
    return read_optional_record_value<ThinGlass>(std::move(value));
}

// Switching to the optional reader would turn null from an error into an accepted value.
Result<WaterOptics> gen_read_water_optics_value(JsonValue value) {
    return read_record_value<WaterOptics>(std::move(value));
}

Result<ShoreFoam> gen_read_shore_foam_value(JsonValue value) {
    return read_record_value<ShoreFoam>(std::move(value));
}

Result<Transform> gen_read_transform_value(JsonValue value) { return read_transform_value(std::move(value)); }

Result<RayVisibility> gen_read_ray_visibility_value(JsonValue value) {
    return read_record_value<RayVisibility>(std::move(value));
}

// From here to the baked record the readers differ only in the record type, which has to match the
// one in the return type.
Result<std::optional<AnimationState>> gen_read_animation_state_value(JsonValue value) {
    return read_optional_record_value<AnimationState>(std::move(value));
}

Result<std::optional<LightSource>> gen_read_light_source_value(JsonValue value) {
    return read_optional_record_value<LightSource>(std::move(value));
}

Result<std::optional<AudioSource>> gen_read_audio_source_value(JsonValue value) {
    return read_optional_record_value<AudioSource>(std::move(value));
}

Result<std::optional<Decal>> gen_read_decal_value(JsonValue value) {
    return read_optional_record_value<Decal>(std::move(value));
}

Result<std::optional<MeshRef>> gen_read_mesh_ref_value(JsonValue value) {
    return read_optional_record_value<MeshRef>(std::move(value));
}

Result<std::optional<ObjectEffect>> gen_read_object_effect_value(JsonValue value) {
    return read_optional_record_value<ObjectEffect>(std::move(value));
}

Result<std::optional<GeneratedTag>> gen_read_generated_tag_value(JsonValue value) {
    return read_optional_record_value<GeneratedTag>(std::move(value));
}

Result<std::optional<Baked>> gen_read_baked_value(JsonValue value) {
    return read_optional_record_value<Baked>(std::move(value));
}

// Counterpart of generator_node_to_json, which gen_write_generator_value calls; a change to the
// node's form concerns both.
Result<Generator> gen_read_generator_value(JsonValue value) {
    return generator_node_from_json(std::move(value));
}

// Primitives go through their own reader, unlike the two enumerations below, which share
// read_enum_value.
Result<PrimitiveKind> gen_read_primitive_value(JsonValue value) {
    return read_primitive_value(std::move(value));
}

Result<UvMode> gen_read_uv_mode_value(JsonValue value) { return read_enum_value<UvMode>(std::move(value)); }

Result<BackFaceCulling> gen_read_back_face_culling_value(JsonValue value) {
    return read_enum_value<BackFaceCulling>(std::move(value));
}

}  // namespace zerel
