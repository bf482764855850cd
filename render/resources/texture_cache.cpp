// Kept mip chains: their entry files, layout and checks.
#include "render/resources/texture_cache.h"

#include <bit>

#include <fmt/format.h>

#include "core/fs/cache_entry.h"
#include "core/fs/le_bytes.h"
#include "core/hash.h"
#include "render/resources/texture_residency.h"

namespace zerel::render {

namespace {

// Raised whenever the decoder, the filter or this layout would give other texels for the same file.
constexpr CacheEntryKind kTextureEntryKind{"ZERELTEX", 1};
constexpr TempName kTextureTempName{".zerel-texture-", ".tmp"};
// The size limit, the stored level check and the planned sizes must agree on this figure: a level
// of side 4 takes 64 bytes here, or 128 in high precision.
uint64_t texel_bytes(const MipChainParams& params) { return params.high_precision ? 8 : 4; }

}  // namespace

std::string texture_cache_key_text(const TextureCacheKey& key) {
    // Size and time stand in the key text but not in the file's name, so a rewritten image leads
    // to the same entry file, whose old key text no longer matches.
    return fmt::format("{}\n{} {}\n{} {} {}", key.path, key.stamp.size, key.stamp.modified, key.params.edge,
                       key.params.high_precision ? 1 : 0, key.params.srgb ? 1 : 0);
}

std::filesystem::path texture_cache_file(const std::filesystem::path& project_root,
                                         const TextureCacheKey& key) {
    uint64_t name = fnv1a64(key.path);
    name = fnv1a64_update_le(name, key.params.edge);
    // Bit 0 is high precision and bit 1 is sRGB, so the four shapes of one path and edge give 0 to
    // 3 and land in different files.
    name = fnv1a64_update_le(name, uint8_t{key.params.high_precision} | uint8_t(key.params.srgb << 1));
    return project_root / ".zerel" / "textures" / fmt::format("{:016x}.mips", name);
}

uint64_t texture_cache_entry_size(const TextureCacheKey& key) {
    // An edge of 0 counts as 1, as in decode_mip_chain; the two must treat it alike or the size
    // limit would not fit the chain that is checked.
    const uint32_t edge = std::max(key.params.edge, 1u);
    // The 4 is the level count and the 16 is each level's header: two 32-bit sides and a 64-bit
    // length. Edge 4 in four-byte texels has three levels, so 4 + 48 + 84 = 136 bytes follow the
    // fixed header and the key text.
    return kCacheEntryFixedHeader + texture_cache_key_text(key).size() + 4 +
           uint64_t{16} * std::bit_width(edge) + texel_bytes(key.params) * mip_chain_texels(edge);
}

std::string encode_mip_chain(const std::vector<MipLevel>& chain) {
    size_t size = 4;
    for (const MipLevel& level : chain) size += 16 + level.bytes.size();
    std::string out;
    out.reserve(size);
    // The order and widths written here are read back field by field in decode_mip_chain; a change
    // to one needs the same change in the other, and a raised entry version.
    put_le<uint32_t>(out, static_cast<uint32_t>(chain.size()));
    for (const MipLevel& level : chain) {
        put_le<uint32_t>(out, level.width);
        put_le<uint32_t>(out, level.height);
        put_le<uint64_t>(out, level.bytes.size());
        out.append(reinterpret_cast<const char*>(level.bytes.data()), level.bytes.size());
    }
    return out;
}

std::optional<std::vector<MipLevel>> decode_mip_chain(std::string_view payload,
                                                      const MipChainParams& params) {
    const uint32_t edge = std::max(params.edge, 1u);
    // The count follows from the edge alone: 1024 has a bit width of 11 and so 11 levels, 1024
    // down to 1.
    const uint32_t levels = std::bit_width(edge);
    uint32_t count = 0;
    if (!take_le(payload, count) || count != levels) return std::nullopt;
    std::vector<MipLevel> chain;
    chain.reserve(levels);
    for (uint32_t j = 0; j < levels; ++j) {
        const uint32_t side = std::max(1u, edge >> j);
        MipLevel level;
        uint64_t size = 0;
        if (!take_le(payload, level.width) || !take_le(payload, level.height) || !take_le(payload, size))
            return std::nullopt;
        if (level.width != side || level.height != side ||
            size != uint64_t{side} * side * texel_bytes(params) || payload.size() < size)
            return std::nullopt;
        // The length was compared with both the expected size and the bytes left, so this copy
        // stays inside the payload.
        level.bytes.assign(reinterpret_cast<const uint8_t*>(payload.data()),
                           reinterpret_cast<const uint8_t*>(payload.data()) + size);
        payload.remove_prefix(size);
        chain.push_back(std::move(level));
    }
    if (!payload.empty()) return std::nullopt;
    return chain;
}

std::optional<std::vector<MipLevel>> read_cached_mip_chain(const std::filesystem::path& project_root,
                                                           const TextureCacheKey& key) {
    const std::optional<CacheEntryRead> entry =
        read_whole_cache_entry(kTextureEntryKind, texture_cache_key_text(key),
                               texture_cache_file(project_root, key), texture_cache_entry_size(key));
    if (!entry) return std::nullopt;
    return decode_mip_chain(entry->payload(), key.params);
}

void keep_mip_chain(const std::filesystem::path& project_root, const TextureCacheKey& key,
                    std::string_view payload) {
    (void)write_cache_entry(texture_cache_file(project_root, key), kTextureEntryKind,
                            texture_cache_key_text(key), payload, kTextureTempName);
}

}  // namespace zerel::render
