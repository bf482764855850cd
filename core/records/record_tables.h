// The tables of the object, material and generator records, and the key and
// name matchers built on them. Include record_engine.h to read or write a
// record through its table.
#pragma once

#include <cstddef>
#include <string_view>

#include "core/records/enums.h"
#include "core/result.h"

namespace zerel {

template <typename Record>
class RecordTable;
template <typename Record>
struct TableOf;

struct Transform;
struct RayVisibility;
struct MeshRef;
struct Instance;
struct Decal;
struct LightSource;
struct AudioSource;
struct ObjectEffect;
struct AnimationState;
struct EffectTemplate;
struct GeneratedTag;
struct Baked;
struct Object;
struct ShoreFoam;
struct WaterOptics;
struct ThinGlass;
struct MaterialLayer;
struct MaterialLayers;
struct Material;
struct Generator;

const RecordTable<Transform>& record_table(TableOf<Transform>);
const RecordTable<RayVisibility>& record_table(TableOf<RayVisibility>);
const RecordTable<MeshRef>& record_table(TableOf<MeshRef>);
const RecordTable<Instance>& record_table(TableOf<Instance>);
const RecordTable<Decal>& record_table(TableOf<Decal>);
const RecordTable<LightSource>& record_table(TableOf<LightSource>);
const RecordTable<AudioSource>& record_table(TableOf<AudioSource>);
const RecordTable<ObjectEffect>& record_table(TableOf<ObjectEffect>);
const RecordTable<AnimationState>& record_table(TableOf<AnimationState>);
const RecordTable<EffectTemplate>& record_table(TableOf<EffectTemplate>);
const RecordTable<GeneratedTag>& record_table(TableOf<GeneratedTag>);
const RecordTable<Baked>& record_table(TableOf<Baked>);
const RecordTable<Object>& record_table(TableOf<Object>);
const RecordTable<ShoreFoam>& record_table(TableOf<ShoreFoam>);
const RecordTable<WaterOptics>& record_table(TableOf<WaterOptics>);
const RecordTable<ThinGlass>& record_table(TableOf<ThinGlass>);
const RecordTable<MaterialLayer>& record_table(TableOf<MaterialLayer>);
const RecordTable<MaterialLayers>& record_table(TableOf<MaterialLayers>);
const RecordTable<Material>& record_table(TableOf<Material>);
const RecordTable<Generator>& record_table(TableOf<Generator>);

// Key matchers: the position of the field a key names, or kKeyNotListed.
inline constexpr int kKeyNotListed = -1;
int match_object_key(std::string_view key);
int match_material_key(std::string_view key);
int match_material_layers_key(std::string_view key);
int match_material_layer_key(std::string_view key);
int match_instance_key(std::string_view key);
int match_audio_source_key(std::string_view key);
int match_decal_key(std::string_view key);
int match_mesh_ref_key(std::string_view key);
int match_light_source_key(std::string_view key);
int match_animation_state_key(std::string_view key);
int match_water_optics_key(std::string_view key);
int match_generator_key(std::string_view key);
// A placed effect refuses keys it does not list: the unknown-field error.
Result<int> match_object_effect_key(std::string_view key);

// Name matchers: the variant a name gives, or the unknown-variant error.
Result<Tonemapper> match_tonemapper_name(std::string_view name);
Result<PrimitiveKind> match_primitive_name(std::string_view name);
Result<UvMode> match_uv_mode_name(std::string_view name);
Result<LightKind> match_light_kind_name(std::string_view name);

}  // namespace zerel
