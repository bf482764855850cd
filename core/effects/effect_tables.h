// The tables of the effect asset records and the names of their enumerations,
// shared by every reader of effect documents (files, the effect editor's text)
// and by the one writer of effect text.
#pragma once

#include <array>
#include <string_view>

#include "core/effects/effect_asset.h"
#include "core/records/enums.h"
#include "core/result.h"

namespace zerel {

template <typename Record>
class RecordTable;
template <typename Record>
struct TableOf;

namespace enum_name_tables {
inline constexpr std::array<std::string_view, 2> kParticleBlend{"additive", "alpha"};
inline constexpr std::array<std::string_view, 2> kParticleSpace{"world", "local"};
inline constexpr std::array<std::string_view, 2> kParticleLayer{"world", "viewmodel"};
inline constexpr std::array<std::string_view, 2> kParticleAlignment{"camera", "axis"};
inline constexpr std::array<std::string_view, 2> kAttachmentLoss{"finish", "kill"};
inline constexpr std::array<std::string_view, 2> kAttachmentScale{"ignore", "inherit"};
}  // namespace enum_name_tables

constexpr NameList enum_names(ParticleBlend) { return enum_name_tables::kParticleBlend; }
constexpr NameList enum_names(ParticleSpace) { return enum_name_tables::kParticleSpace; }
constexpr NameList enum_names(ParticleLayer) { return enum_name_tables::kParticleLayer; }
constexpr NameList enum_names(ParticleAlignment) { return enum_name_tables::kParticleAlignment; }
constexpr NameList enum_names(AttachmentLoss) { return enum_name_tables::kAttachmentLoss; }
constexpr NameList enum_names(AttachmentScale) { return enum_name_tables::kAttachmentScale; }

const RecordTable<ParticleSprite>& record_table(TableOf<ParticleSprite>);
const RecordTable<ParticleCollisionPlane>& record_table(TableOf<ParticleCollisionPlane>);
const RecordTable<ParticleVolume>& record_table(TableOf<ParticleVolume>);
const RecordTable<PointLight>& record_table(TableOf<PointLight>);
const RecordTable<ParticleEmitter>& record_table(TableOf<ParticleEmitter>);
const RecordTable<EffectAsset>& record_table(TableOf<EffectAsset>);

// Key matchers of the two strict records that other code names: the field's
// position, or the unknown-field error listing the record's keys.
Result<int> visit_effect_asset_field(std::string_view key);
Result<int> visit_particle_emitter_field(std::string_view key);

}  // namespace zerel
