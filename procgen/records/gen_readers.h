// The generator side's readers of scene records from JSON values: project
// generator replies and objects re-read after an override patch. They read as
// the editor's readers do (one record engine, one set of tables): object or
// array form, defaults for absent keys, the JSON reader's messages without
// position or context. Each reader consumes its value.
//
// Contents: number arrays · objects and instances · materials · components ·
// generator records · enumerations.
#pragma once

#include <optional>
#include <vector>

#include "core/json/json_value.h"
#include "core/records/float_arrays.h"
#include "core/records/object.h"
#include "core/result.h"

namespace zerel {

// ---- Number arrays: exactly 2, 3 or 4 numbers ("an array of length 3") -----

Result<Float2> gen_read_float2_value(JsonValue value);
Result<Float3> gen_read_float3_value(JsonValue value);
Result<Float4> gen_read_float4_value(JsonValue value);

// ---- Objects and instances -------------------------------------------------

Result<Object> gen_read_object_value(JsonValue value);
Result<Instance> gen_read_instance_value(JsonValue value);
// An array of instances ("a sequence"); the first failing element's message.
Result<std::vector<Instance>> gen_read_instance_list_value(JsonValue value);

// ---- Materials ---------------------------------------------------------------

Result<Material> gen_read_material_value(JsonValue value);
// Null gives none.
Result<std::optional<MaterialLayers>> gen_read_material_layers_value(JsonValue value);
Result<std::vector<MaterialLayer>> gen_read_material_layer_list_value(JsonValue value);
Result<std::optional<ThinGlass>> gen_read_thin_glass_value(JsonValue value);
// Null is refused, like any value that is no record.
Result<WaterOptics> gen_read_water_optics_value(JsonValue value);
Result<ShoreFoam> gen_read_shore_foam_value(JsonValue value);

// ---- Components: the optional ones give none for null -----------------------

Result<Transform> gen_read_transform_value(JsonValue value);
Result<RayVisibility> gen_read_ray_visibility_value(JsonValue value);
Result<std::optional<AnimationState>> gen_read_animation_state_value(JsonValue value);
Result<std::optional<LightSource>> gen_read_light_source_value(JsonValue value);
Result<std::optional<AudioSource>> gen_read_audio_source_value(JsonValue value);
Result<std::optional<Decal>> gen_read_decal_value(JsonValue value);
Result<std::optional<MeshRef>> gen_read_mesh_ref_value(JsonValue value);
// Refuses keys it does not list.
Result<std::optional<ObjectEffect>> gen_read_object_effect_value(JsonValue value);

// ---- Generator records -------------------------------------------------------

Result<std::optional<GeneratedTag>> gen_read_generated_tag_value(JsonValue value);
// `keys` maps entity ids (member names in decimal) to output keys.
Result<std::optional<Baked>> gen_read_baked_value(JsonValue value);
// A node; null is refused (callers that allow none test for null first).
Result<Generator> gen_read_generator_value(JsonValue value);

// ---- Enumerations: a name string or a map with a single key ------------------

Result<PrimitiveKind> gen_read_primitive_value(JsonValue value);
Result<UvMode> gen_read_uv_mode_value(JsonValue value);
Result<BackFaceCulling> gen_read_back_face_culling_value(JsonValue value);

}  // namespace zerel
