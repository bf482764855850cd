// Decoded material textures kept in the project's cache folder (".zerel/textures"): the mip chain
// a decoder made from a file, so that a later start reads it back instead of decoding the image
// and filtering its levels again. An entry names the texture's path, the file's size and time and
// the chain's shape; one of another file, cut or damaged counts as absent.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "render/resources/image_conversion.h"
#include "render/resources/material_arrays.h"

namespace zerel::render {

// What a chain is kept under: the texture's path as the scene writes it, the file's stamp and
// the chain's edge and format.
struct TextureCacheKey {
    std::string path;
    TextureStamp stamp;
    MipChainParams params;
};

// The entry's key text: every field that decides the chain's texels.
std::string texture_cache_key_text(const TextureCacheKey& key);

// The entry file of `key` in the project at `project_root`: one file per path and shape, so a
// changed file's new chain replaces the old one.
std::filesystem::path texture_cache_file(const std::filesystem::path& project_root,
                                         const TextureCacheKey& key);

// The size of `key`'s whole entry file: its header and the chain of the edge and format the key
// names (up to 8192² half-float texels with their levels). Reading an entry stops there.
uint64_t texture_cache_entry_size(const TextureCacheKey& key);

// The chain as stored: the level count, then each level's width, height and texels.
std::string encode_mip_chain(const std::vector<MipLevel>& chain);
// The chain of `payload`, or none unless it is exactly the chain `params` asks for: square levels
// from the edge down to 1 × 1, each with its texels in the format's size, and nothing after them.
std::optional<std::vector<MipLevel>> decode_mip_chain(std::string_view payload, const MipChainParams& params);

// The kept chain of `key`, or none where there is no whole entry for it.
std::optional<std::vector<MipLevel>> read_cached_mip_chain(const std::filesystem::path& project_root,
                                                           const TextureCacheKey& key);
// Keeps the encoded chain `payload` for `key`; a folder that cannot be written keeps nothing (the
// next start decodes).
void keep_mip_chain(const std::filesystem::path& project_root, const TextureCacheKey& key,
                    std::string_view payload);

}  // namespace zerel::render
