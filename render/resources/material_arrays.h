// Material texture arrays: the five map types, the resident array textures and their views, the
// synchronous slot assignment, and the file probes (stamp, header) that streaming decides on.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/fs/file_stamp.h"
#include "core/image/image.h"
#include "core/result.h"
#include "render/gpu/gpu.h"
#include "render/resources/texture_residency.h"

namespace zerel::render {

// The 8-bit format of a map type's arrays: sRGB for base colour and emissive.
gpu::TextureFormat map_type_format(size_t map_type);
bool is_srgb_format(gpu::TextureFormat format);

struct MaterialMapArray {
    gpu::Texture texture;
    gpu::TextureView view;
    uint32_t size = 1;
    uint32_t layers = 1;
    uint32_t mip_levels = 1;
    gpu::TextureFormat format = gpu::TextureFormat::Rgba8Unorm;  // the nominal 8-bit format
    bool high_precision = false;
};

// "Resident material map array": square, full mip chain, Rgba16Float when high precision.
MaterialMapArray create_resident_map_array(gpu::Device& device, uint32_t size, uint32_t layers,
                                           gpu::TextureFormat format, bool high_precision);
void destroy_map_array(gpu::Device& device, const MaterialMapArray& array);

// Decode limits of material textures.
inline constexpr ImageDecodeLimits kMaterialTextureLimits{8192, 8192, 512ull << 20};
inline constexpr uint32_t kMaxSharedTextures = 64;

// Path → slot (1..64, in path order) and the decoded images in slot order.
struct SlotAssignment {
    std::map<std::string, uint32_t> slots;
    std::vector<std::pair<std::string, Image>> images;
};
// A file that does not read fails the assignment, named as `scene` uses it for `map_type`.
Result<SlotAssignment> assign_texture_slots(const std::set<std::string>& paths,
                                            const std::filesystem::path& project_root, const Scene& scene,
                                            size_t map_type);

// Decodes one texture file; "Opening texture <full path>" above a read error.
Result<Image> load_material_texture(const std::filesystem::path& project_root, const std::string& path);

// A texture file's size and time, as every file change is told.
using TextureStamp = FileChangeStamp;
// By path text exactly as the scene writes it; lives for one rebuild or check.
using StampCache = std::unordered_map<std::string, std::optional<TextureStamp>>;

std::optional<TextureStamp> texture_file_stamp(StampCache& cache, const std::filesystem::path& project_root,
                                               const std::string& path);

struct TextureHeader {
    uint32_t width = 0;
    uint32_t height = 0;
    bool high_precision = false;
};
// Width, height and precision from the header alone; "Texture exceeds 8192 pixels" past 8192. A file that
// cannot be read fails with the system's message, as the streaming build reports it.
Result<TextureHeader> texture_dimensions(const std::filesystem::path& project_root, const std::string& path);

}  // namespace zerel::render
