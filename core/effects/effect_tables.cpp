// The tables of the effect asset records. Every record refuses keys it does
// not list; every field but an asset's version and emitters has a value for
// when its key is missing, given here with the table.
#include "core/effects/effect_tables.h"

#include "core/records/record_engine.h"

namespace zerel {

namespace {

// Binds the keys of each effect record to its members, together with the values used when a key is
// missing. Each record_table overload, picked by its TableOf tag, builds one static table on its
// first call and returns a reference to it from then on. The missing-key values are positional, so
// they must follow the order of the struct's members, whatever the order of the field lines. The
// two key matchers at the end search these same tables, so a field added to a table is known to
// its matcher too.
constexpr UnlistedKeys kRefuse = UnlistedKeys::Refuse;

// Three floats held as a fixed array and named as a vector in messages.
struct Float3Sequence {
    using Value = Float3;
    // Only a bare pointer reaches the reader, so the count of 3 has to match the size of Float3.
    static Status read(RecordSource& source, Float3& out) {
        return read_float_array(source, out.data(), 3, "a sequence of 3 f32 values");
    }
    static void write(RecordSink& sink, const Float3& value) { write_float_array(sink, value.data(), 3); }
};

// Finds a key's position in the table of Record. Callers get either a usable index or an error,
// never the negative value that match returns for an unknown key.
template <typename Record>
Result<int> visit_field(std::string_view key) {
    const RecordTable<Record>& table = record_table(TableOf<Record>{});
    const int index = table.match(key);
    // The error text is built from the table's own keys, so a new field appears in it without a
    // change here.
    if (index < 0) return Error(unknown_field_message(key, table.keys()));
    return index;
}

}  // namespace

// A sprite that gives only its path is a 1 by 1 atlas with one frame at rate 0, which meets the
// validator's rule that frames must not exceed columns times rows.
const RecordTable<ParticleSprite>& record_table(TableOf<ParticleSprite>) {
    // A function-local static is initialised once, even when several threads make the first call
    // together.
    static const RecordTable<ParticleSprite> table{
        "ParticleSprite",
        kRefuse,
        MissingKeyValues<ParticleSprite>{{"", 1, 1, 1, 0.0f}},
        field("path", &ParticleSprite::path),
        field("columns", &ParticleSprite::columns),
        field("rows", &ParticleSprite::rows),
        field("frames", &ParticleSprite::frames),
        field("frames_per_second", &ParticleSprite::frames_per_second),
    };
    return table;
}

// The default plane faces +Y with a normal of length 1, so a document that leaves the normal out
// still meets the unit-length rule of valid_collision.
const RecordTable<ParticleCollisionPlane>& record_table(TableOf<ParticleCollisionPlane>) {
    static const RecordTable<ParticleCollisionPlane> table{
        "ParticleCollisionPlane",
        kRefuse,
        MissingKeyValues<ParticleCollisionPlane>{{{0.0f, 1.0f, 0.0f}, 0.0f, 0.5f, 0.2f}},
        field<Float3Sequence>("normal", &ParticleCollisionPlane::normal),
        field("offset", &ParticleCollisionPlane::offset),
        field("restitution", &ParticleCollisionPlane::restitution),
        field("friction", &ParticleCollisionPlane::friction),
    };
    return table;
}

// Twelve values stand for twelve members. Nearly all are plain numbers, so a member inserted in
// the middle of the struct would shift the later defaults by one place, and the compiler might
// accept it. The defaults lie inside the ranges of validate_particle_volume, so a volume with no
// keys at all is valid.
const RecordTable<ParticleVolume>& record_table(TableOf<ParticleVolume>) {
    static const RecordTable<ParticleVolume> table{
        "ParticleVolume",
        kRefuse,
        MissingKeyValues<ParticleVolume>{{1.0f,
                                          0.0f,
                                          20.0f,
                                          1.0f,
                                          {0.0f, 0.0f, 0.0f},
                                          0.15f,
                                          1.0f,
                                          0.0f,
                                          4.0f,
                                          0.65f,
                                          {0.0f, -1.0f, 0.0f},
                                          24}},
        field("length_scale", &ParticleVolume::length_scale),
        field("taper", &ParticleVolume::taper),
        field("density", &ParticleVolume::density),
        field("emission", &ParticleVolume::emission),
        field<Float3Sequence>("albedo", &ParticleVolume::albedo),
        field("ambient", &ParticleVolume::ambient),
        field("sun_scattering", &ParticleVolume::sun_scattering),
        field("anisotropy", &ParticleVolume::anisotropy),
        field("noise_scale", &ParticleVolume::noise_scale),
        field("noise_strength", &ParticleVolume::noise_strength),
        field<Float3Sequence>("noise_velocity", &ParticleVolume::noise_velocity),
        field("steps", &ParticleVolume::steps),
    };
    return table;
}

// Each missing key is filled on its own, without regard to the others. The default fade-out of
// 0.05 fits the default lifetime of 0.065, but a document that sets only a lifetime of 0.04 still
// gets the 0.05 fade-out, and validate_effect_light then refuses it.
const RecordTable<PointLight>& record_table(TableOf<PointLight>) {
    static const RecordTable<PointLight> table{
        "PointLight",
        kRefuse,
        MissingKeyValues<PointLight>{
            {{1.0f, 0.38f, 0.06f}, 40.0f, 5.0f, 0.065f, 0.0f, 0.05f, 1.0f, {0.0f, 0.0f, 0.0f}, false}},
        field<Float3Sequence>("color", &PointLight::color),
        field("intensity", &PointLight::intensity),
        field("radius", &PointLight::radius),
        field("lifetime", &PointLight::lifetime),
        field("fade_in", &PointLight::fade_in),
        field("fade_out", &PointLight::fade_out),
        field("importance", &PointLight::importance),
        field<Float3Sequence>("offset", &PointLight::offset),
        field("indirect", &PointLight::indirect),
    };
    return table;
}

// The defaults are copied from the first emitter of EffectAsset::make_default, which must
// therefore hold at least one. Changing that emitter also changes the meaning of existing
// documents that leave keys out.
const RecordTable<ParticleEmitter>& record_table(TableOf<ParticleEmitter>) {
    static const RecordTable<ParticleEmitter> table{
        "ParticleEmitter",
        kRefuse,
        // A new effect's emitter holds exactly the missing-key values (an absent
        // duration is zero seconds; null is endless).
        MissingKeyValues<ParticleEmitter>{EffectAsset::make_default().emitters.front()},
        field("capacity", &ParticleEmitter::capacity),
        field("burst", &ParticleEmitter::burst),
        field("rate", &ParticleEmitter::rate),
        field("duration", &ParticleEmitter::duration),
        field("lifetime", &ParticleEmitter::lifetime),
        field("radius", &ParticleEmitter::radius),
        field<Float3Sequence>("velocity", &ParticleEmitter::velocity),
        field<Float3Sequence>("velocity_spread", &ParticleEmitter::velocity_spread),
        field<Float3Sequence>("gravity", &ParticleEmitter::gravity),
        field("drag", &ParticleEmitter::drag),
        field("size", &ParticleEmitter::size),
        field("color_start", &ParticleEmitter::color_start),
        field("color_end", &ParticleEmitter::color_end),
        field("sprite", &ParticleEmitter::sprite),
        field("blend", &ParticleEmitter::blend),
        field("space", &ParticleEmitter::space),
        field("layer", &ParticleEmitter::layer),
        field("alignment", &ParticleEmitter::alignment),
        field<Float3Sequence>("axis", &ParticleEmitter::axis),
        field("size_midpoint", &ParticleEmitter::size_midpoint),
        field("color_midpoint", &ParticleEmitter::color_midpoint),
        field("soft_depth", &ParticleEmitter::soft_depth),
        field("collision", &ParticleEmitter::collision),
        field("secondary_visible", &ParticleEmitter::secondary_visible),
        field("path_traced", &ParticleEmitter::path_traced),
        field("volume", &ParticleEmitter::volume),
        field("importance", &ParticleEmitter::importance),
        field("distance_fade", &ParticleEmitter::distance_fade),
    };
    return table;
}

// The version 1 and the empty emitter list only fill their places in the positional record,
// because both keys are required. An asset without a light key has no light.
const RecordTable<EffectAsset>& record_table(TableOf<EffectAsset>) {
    static const RecordTable<EffectAsset> table{
        "EffectAsset",
        kRefuse,
        MissingKeyValues<EffectAsset>{{1, {}, AttachmentLoss::Finish, AttachmentScale::Ignore, std::nullopt}},
        field("version", &EffectAsset::version, kRequired),
        field("emitters", &EffectAsset::emitters, kRequired),
        field("attachment_loss", &EffectAsset::attachment_loss),
        field("attachment_scale", &EffectAsset::attachment_scale),
        field("light", &EffectAsset::light),
    };
    return table;
}

// Positions follow the table, so reordering its field lines changes the numbers that callers see.
Result<int> visit_effect_asset_field(std::string_view key) { return visit_field<EffectAsset>(key); }

// These plain functions let other code match keys without the record engine's header, since
// effect_tables.h only declares RecordTable.
Result<int> visit_particle_emitter_field(std::string_view key) { return visit_field<ParticleEmitter>(key); }

}  // namespace zerel
