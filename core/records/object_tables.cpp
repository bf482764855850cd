// The tables of the scene object record and its components.
#include "core/records/object.h"
#include "core/records/record_engine.h"
#include "core/records/record_tables.h"
#include "core/records/special_codecs.h"

namespace zerel {

// Describes the scene object and its components as tables of keys, codecs and presence rules,
// which the record engine walks to read and write JSON. The tag argument selects the overload, and
// each table is built once, on its first use, and then shared. Row order is part of the format: it
// sets the order of written keys, the position of each value in the array form and the index a key
// matcher returns. Inserting a row in the middle therefore shifts all three for the rows after it.
const RecordTable<Transform>& record_table(TableOf<Transform>) {
    static const RecordTable<Transform> table{
        "Transform",
        UnlistedKeys::Skip,
        field("position", &Transform::position, kRequired),
        field("rotation", &Transform::rotation, kRequired),
        field("scale", &Transform::scale, kRequired),
    };
    return table;
}

// No row is required and none is left out on writing, so an empty object loads as all true and is
// written back with three keys.
const RecordTable<RayVisibility>& record_table(TableOf<RayVisibility>) {
    static const RecordTable<RayVisibility> table{
        "RayVisibility",
        UnlistedKeys::Skip,
        field("primary", &RayVisibility::primary),
        field("secondary", &RayVisibility::secondary),
        field("shadows", &RayVisibility::shadows),
    };
    return table;
}

const RecordTable<MeshRef>& record_table(TableOf<MeshRef>) {
    // Usize is named because a uint64_t member would otherwise get U64. Both accept the same
    // range; only the type name in messages differs, "usize" instead of "u64".
    static const RecordTable<MeshRef> table{
        "MeshRef",
        UnlistedKeys::Skip,
        field("path", &MeshRef::path, kRequired),
        field<Usize>("part", &MeshRef::part, kRequired),
        field<Usize>("triangles", &MeshRef::triangles, kRequired),
        field("min", &MeshRef::min, kRequired),
        field("max", &MeshRef::max, kRequired),
    };
    return table;
}

const RecordTable<Instance>& record_table(TableOf<Instance>) {
    // Only position is required. The array form [[1, 2, 3]] ends after row 0, and since rows 1 to
    // 4 are defaulted it loads with scale 1 and tint 1. On writing, tint and roughness_offset
    // vanish at their defaults, while rotation and scale are always written.
    static const RecordTable<Instance> table{
        "Instance",
        UnlistedKeys::Skip,
        field("position", &Instance::position, kRequired),
        field("rotation", &Instance::rotation),
        field("scale", &Instance::scale),
        field("tint", &Instance::tint, kDefaulted, kOmitDefault),
        field("roughness_offset", &Instance::roughness_offset, kDefaulted, kOmitDefault),
    };
    return table;
}

const RecordTable<Decal>& record_table(TableOf<Decal>) {
    // The member types choose the codecs: priority is read as an i32, and layers as a u8 with 255
    // passed to the source as its upper limit.
    static const RecordTable<Decal> table{
        "Decal",
        UnlistedKeys::Skip,
        field("priority", &Decal::priority),
        field("layers", &Decal::layers),
        field("angle_fade", &Decal::angle_fade),
        field("depth_fade", &Decal::depth_fade),
        field("uv_rect", &Decal::uv_rect),
        field("albedo", &Decal::albedo),
        field("normal", &Decal::normal),
        field("roughness", &Decal::roughness),
    };
    return table;
}

const RecordTable<LightSource>& record_table(TableOf<LightSource>) {
    // The kind is stored as its variant name, not as a number, so the names in enum_names are part
    // of the format.
    static const RecordTable<LightSource> table{
        "LightSource",
        UnlistedKeys::Skip,
        field("kind", &LightSource::kind),
        field("enabled", &LightSource::enabled),
        field("color", &LightSource::color),
        field("intensity", &LightSource::intensity),
        field("range", &LightSource::range),
        field("radius", &LightSource::radius),
        field("size", &LightSource::size),
        field("inner_angle", &LightSource::inner_angle),
        field("outer_angle", &LightSource::outer_angle),
        field("two_sided", &LightSource::two_sided),
        field("cast_shadows", &LightSource::cast_shadows),
    };
    return table;
}

const RecordTable<AudioSource>& record_table(TableOf<AudioSource>) {
    // clip has no leave-out rule, so an unset clip is written as null.
    static const RecordTable<AudioSource> table{
        "AudioSource",
        UnlistedKeys::Skip,
        field("clip", &AudioSource::clip),
        field("enabled", &AudioSource::enabled),
        field("play_on_start", &AudioSource::play_on_start),
        field("pause_with_world", &AudioSource::pause_with_world),
        field("looping", &AudioSource::looping),
        field("volume", &AudioSource::volume),
        field("pitch", &AudioSource::pitch),
        field("min_distance", &AudioSource::min_distance),
        field("max_distance", &AudioSource::max_distance),
    };
    return table;
}

const RecordTable<ObjectEffect>& record_table(TableOf<ObjectEffect>) {
    // Unlisted keys are refused here, not skipped. The key is "template", so an object that spells
    // it "template_id" fails to load.
    static const RecordTable<ObjectEffect> table{
        "ObjectEffect",
        UnlistedKeys::Refuse,
        field("template", &ObjectEffect::template_id),
        field("position", &ObjectEffect::position),
        field("rotation", &ObjectEffect::rotation),
        field("scale", &ObjectEffect::scale),
        field("seed", &ObjectEffect::seed),
        field("enabled", &ObjectEffect::enabled),
    };
    return table;
}

const RecordTable<AnimationState>& record_table(TableOf<AnimationState>) {
    // clip is a plain number here, unlike the text clip of AudioSource, and defaults to 0 when its
    // key is absent.
    static const RecordTable<AnimationState> table{
        "AnimationState",
        UnlistedKeys::Skip,
        field<Usize>("clip", &AnimationState::clip),
        field("time", &AnimationState::time),
        field("speed", &AnimationState::speed),
        field("looping", &AnimationState::looping),
        field("playing", &AnimationState::playing),
    };
    return table;
}

const RecordTable<EffectTemplate>& record_table(TableOf<EffectTemplate>) {
    // With both rows required and unlisted keys refused, the object form must hold exactly "id"
    // and "path".
    static const RecordTable<EffectTemplate> table{
        "EffectTemplate",
        UnlistedKeys::Refuse,
        field("id", &EffectTemplate::id, kRequired),
        field("path", &EffectTemplate::path, kRequired),
    };
    return table;
}

const RecordTable<GeneratedTag>& record_table(TableOf<GeneratedTag>) {
    static const RecordTable<GeneratedTag> table{
        "GeneratedTag",
        UnlistedKeys::Skip,
        field("node", &GeneratedTag::node, kRequired),
        field("key", &GeneratedTag::key, kRequired),
        field("base", &GeneratedTag::base, kRequired),
    };
    return table;
}

const RecordTable<Baked>& record_table(TableOf<Baked>) {
    // The codec for keys is named because CodecFor in record_engine.h has no case for std::map.
    // The check in field() then requires the codec's Value to be exactly the member's type.
    static const RecordTable<Baked> table{
        "Baked",
        UnlistedKeys::Skip,
        field("generator", &Baked::generator, kRequired),
        field<IdMap<Text>>("keys", &Baked::keys, kRequired),
    };
    return table;
}

// Unlisted keys are skipped on reading, so they do not survive a load and save. object_to_value
// erases "id", "parent" and "generated" by their text, so renaming one of those rows means
// changing it there too.
const RecordTable<Object>& record_table(TableOf<Object>) {
    // script, row 12, may be missing from the object form but not from the array form. An array of
    // 10 elements is reported with length 12, because rows 10 and 11 are defaulted and script is
    // the first one needed. An array of 13 loads, with the remaining rows at their defaults. The
    // engine allows at most 64 rows, as it marks the fields seen in one 64-bit word.
    static const RecordTable<Object> table{
        "Object",
        UnlistedKeys::Skip,
        field("id", &Object::id, kRequired),
        field("name", &Object::name, kRequired),
        field("parent", &Object::parent, kDefaulted, kOmitDefault),
        field("primitive", &Object::primitive, kRequired),
        field("transform", &Object::transform, kRequired),
        field("material", &Object::material, kRequired),
        field("visible", &Object::visible, kRequired),
        field("ray_visibility", &Object::ray_visibility),
        field("viewmodel", &Object::viewmodel),
        field("locked", &Object::locked, kDefaulted, kOmitDefault),
        field("animation", &Object::animation, kDefaulted, kOmitDefault),
        field("collidable", &Object::collidable),
        field("script", &Object::script, Presence::RequiredInArray),
        field("mesh", &Object::mesh, kDefaulted, kOmitDefault),
        field("dynamic", &Object::dynamic),
        field("velocity", &Object::velocity),
        field("audio", &Object::audio, kDefaulted, kOmitDefault),
        field("light", &Object::light, kDefaulted, kOmitDefault),
        field("decal", &Object::decal, kDefaulted, kOmitDefault),
        field("decal_layers", &Object::decal_layers, kDefaulted, kOmitDefault),
        field("instances", &Object::instances, kDefaulted, kOmitDefault),
        field("draw_base", &Object::draw_base, kDefaulted, kOmitDefault),
        field("collision_only", &Object::collision_only, kDefaulted, kOmitDefault),
        field("effect", &Object::effect, kDefaulted, kOmitDefault),
        field("generator", &Object::generator, kDefaulted, kOmitDefault),
        field("generated", &Object::generated, kDefaulted, kOmitDefault),
        field("baked", &Object::baked, kDefaulted, kOmitDefault),
    };
    return table;
}

// ---- Key matchers ------------------------------------------------------------

int match_object_key(std::string_view key) { return record_table(TableOf<Object>{}).match(key); }
// Returns the row's index in the table, or -1 for an unlisted key. The comparison is exact:
// "scale" gives 2 and "Scale" gives -1.
int match_instance_key(std::string_view key) { return record_table(TableOf<Instance>{}).match(key); }
int match_audio_source_key(std::string_view key) { return record_table(TableOf<AudioSource>{}).match(key); }
int match_decal_key(std::string_view key) { return record_table(TableOf<Decal>{}).match(key); }
int match_mesh_ref_key(std::string_view key) { return record_table(TableOf<MeshRef>{}).match(key); }
int match_light_source_key(std::string_view key) { return record_table(TableOf<LightSource>{}).match(key); }
int match_animation_state_key(std::string_view key) {
    return record_table(TableOf<AnimationState>{}).match(key);
}

// Returns a Result, unlike the matchers above, because the ObjectEffect table refuses unlisted
// keys. "seed" gives 4.
Result<int> match_object_effect_key(std::string_view key) {
    const RecordTable<ObjectEffect>& table = record_table(TableOf<ObjectEffect>{});
    const int index = table.match(key);
    // Builds the same message as read_record does for a refused key, so both routes report it
    // alike.
    if (index == kKeyNotListed) return Error(unknown_field_message(key, table.keys()));
    return index;
}

// ---- Name matchers -----------------------------------------------------------

namespace {
// Turns a variant name into its enumerator; E{} serves to pick the enum_names overload.
template <typename E>
Result<E> match_name(std::string_view name) {
    const std::optional<size_t> index = find_name(enum_names(E{}), name);
    if (!index) return Error(unknown_variant_message(name, enum_names(E{})));
    // The position in the list becomes the enumerator, so E must count up from 0 in the order of
    // its names. The Enum codec relies on the same rule.
    return static_cast<E>(*index);
}
}  // namespace

Result<Tonemapper> match_tonemapper_name(std::string_view name) { return match_name<Tonemapper>(name); }
Result<PrimitiveKind> match_primitive_name(std::string_view name) { return match_name<PrimitiveKind>(name); }
Result<UvMode> match_uv_mode_name(std::string_view name) { return match_name<UvMode>(name); }
Result<LightKind> match_light_kind_name(std::string_view name) { return match_name<LightKind>(name); }

}  // namespace zerel
