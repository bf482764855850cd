// The JSON forms of the model asset records: the whole `ModelAsset` (the JSON
// file form) and the `BinaryHeader` of the binary container, both compact.
// Every record is a table of the record engine (object or array form, unknown
// keys skipped, repeated keys refused).
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "core/model/model_asset.h"
#include "core/result.h"

namespace zerel {

template <typename Record>
class RecordTable;
template <typename Record>
struct TableOf;

const RecordTable<MeshVertex>& record_table(TableOf<MeshVertex>);
const RecordTable<MeshStandIn>& record_table(TableOf<MeshStandIn>);
const RecordTable<MeshLod>& record_table(TableOf<MeshLod>);
const RecordTable<MeshPart>& record_table(TableOf<MeshPart>);
const RecordTable<ModelAsset>& record_table(TableOf<ModelAsset>);
const RecordTable<BinaryStandIn>& record_table(TableOf<BinaryStandIn>);
const RecordTable<BinaryLod>& record_table(TableOf<BinaryLod>);
const RecordTable<BinaryPart>& record_table(TableOf<BinaryPart>);
const RecordTable<BinaryHeader>& record_table(TableOf<BinaryHeader>);

const RecordTable<RigNode>& record_table(TableOf<RigNode>);
const RecordTable<Skin>& record_table(TableOf<Skin>);
const RecordTable<PartRig>& record_table(TableOf<PartRig>);
const RecordTable<AnimationTrack>& record_table(TableOf<AnimationTrack>);
const RecordTable<AnimationClip>& record_table(TableOf<AnimationClip>);
const RecordTable<ModelRig>& record_table(TableOf<ModelRig>);

// One JSON value holding the record, optionally surrounded by whitespace. The
// error is the JSON reader's, with its line and column.
Result<ModelAsset> read_model_asset_json(std::span<const uint8_t> bytes);
Result<BinaryHeader> read_binary_header_json(std::span<const uint8_t> bytes);

// Compact JSON, keys in field order, optional entries left out as the
// records say.
std::string write_model_asset_json(const ModelAsset& asset);
std::string write_binary_header_json(const BinaryHeader& header);

}  // namespace zerel
