// Model asset files (`.zerelasset`): compact JSON, or the binary container that
// starts with "ZERELMSH". Every asset that is decoded or encoded is validated,
// so a file that loads is valid and an invalid asset is never written.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "core/fs/temp_file.h"
#include "core/model/deflate.h"
#include "core/model/model_asset.h"
#include "core/result.h"

namespace zerel {

inline constexpr std::string_view kModelContainerMagic = "ZERELMSH";
inline constexpr std::size_t kModelContainerHeaderSize = 40;
inline constexpr uint32_t kModelContainerLatestVersion = 3;
inline constexpr uint32_t kModelContainerDeflated = 1;  // flags bit 0
// Files above this are refused on load; decoding refuses payloads that would
// inflate beyond it.
inline constexpr uint64_t kModelAssetByteLimit = 268435456;

// The 40-byte fixed header of a container, as stored.
struct ModelContainerHeader {
    uint32_t format_version = 0;
    uint32_t flags = 0;
    uint64_t header_size = 0;
    uint64_t payload_size = 0;
    uint32_t checksum = 0;
    uint32_t reserved = 0;
};

// At least 8 bytes, the first 8 exactly the magic; anything else is JSON.
bool is_model_container(std::span<const uint8_t> bytes);

Result<ModelAsset> decode_model_asset(std::span<const uint8_t> bytes);
Result<ModelAsset> decode_model_asset(std::string_view bytes);

// The binary container when `binary` (always deflated), else compact JSON.
Result<std::vector<uint8_t>> encode_model_asset(const ModelAsset& asset, bool binary);

// Reads (at most kModelAssetByteLimit bytes) and decodes the file at `path`.
Result<ModelAsset> load_model_asset(const std::filesystem::path& path);

// Encodes, then replaces the file at `path` atomically through a
// ".zerel-asset-" temporary file in its folder. With `ahead`, from
// deflate_payload_ahead, the pieces it deflated meanwhile are used where
// they still hold.
Status save_model_asset(const ModelAsset& asset, const std::filesystem::path& path, bool binary,
                        const RenameFile& rename = rename_file, DeflateAhead* ahead = nullptr);

// A container's payload begins with the first part's vertices and indices,
// which making its levels again leaves as they are: their pieces are deflated
// while the levels are made. The asset's first part must keep its vertices
// and indices until the ahead's thread has copied them, which finish waits for.
Result<std::unique_ptr<DeflateAhead>> deflate_payload_ahead(const ModelAsset& asset);

}  // namespace zerel
