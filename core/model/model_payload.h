// The binary payload of a model container: per part its vertices (64 bytes
// each), its indices, its levels' indices, then its stand-ins' vertices, all
// little-endian and copied as bit patterns.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/large_buffer.h"
#include "core/model/model_asset.h"

namespace zerel {

// The header of an asset: its records with counts for every list.
BinaryHeader binary_header_of(const ModelAsset& asset);

// Raw payload bytes one part needs by its header counts; saturates instead of
// wrapping.
uint64_t part_payload_size(const BinaryPart& part);

// The raw payload of an asset, allocated once at its exact size (on huge
// pages where it is large: its first touch costs a fraction).
LargeVector<uint8_t> build_payload(const ModelAsset& asset);

// The payload's first bytes that do not depend on any level: the first
// part's vertices and indices (none without parts).
std::vector<uint8_t> build_payload_start(const ModelAsset& asset);

// The parts rebuilt from header and raw payload. The payload must hold exactly
// the bytes the header implies.
std::vector<MeshPart> parts_from_payload(const BinaryHeader& header, std::span<const uint8_t> payload);

}  // namespace zerel
