// The JSON forms of the model asset records: the whole `ModelAsset` (the JSON
// file form) and the `BinaryHeader` of the binary container, both compact.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "core/model/model_asset.h"
#include "core/result.h"

namespace zerel {

// One JSON value holding a ModelAsset, optionally surrounded by whitespace.
// The error is the JSON reader's, with its line and column.
Result<ModelAsset> read_model_asset_json(std::span<const uint8_t> bytes);
Result<BinaryHeader> read_binary_header_json(std::span<const uint8_t> bytes);

// Compact JSON, keys in field order, optional entries left out as the
// records say.
std::string write_model_asset_json(const ModelAsset& asset);
std::string write_binary_header_json(const BinaryHeader& header);

}  // namespace zerel
