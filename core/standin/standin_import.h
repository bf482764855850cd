// Stand-ins for an imported or re-processed model asset: which parts qualify,
// their textures decoded one at a time, the bake, the two atlas PNGs beside
// the model, and each baked part's chain replaced by its stand-in level. The
// importer and `zerel_cli lods` both call it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/image/image_decoder.h"
#include "core/model/model_asset.h"
#include "core/result.h"
#include "core/standin/standin_bake.h"

namespace zerel {

// Part index -> a copy of its material, for the alpha-tested parts only.
using CutoutMaterialTable = std::map<uint64_t, Material>;

CutoutMaterialTable cutout_material_table(std::span<const MeshPart> parts);

// The baker's view of a part material: its decoded maps, uv offset and
// scale, normal strength, opacity, and the alpha cutoff (as -1 - cutoff with
// stochastic opacity).
StandInMaterial standin_material_of(const Material& material, LinearTexture albedo,
                                    std::optional<LinearTexture> normal);

struct StandInTexturePaths {
    std::string albedo;  // "<model>.standin.png"
    std::string normal;  // "<model>.standin-normal.png"
};

// The model path without a trailing ".zerelasset", plus the two endings.
StandInTexturePaths standin_texture_paths(std::string_view model_path);

// Decodes one image file into 8-bit RGBA rows.
using StandInImageReader = std::function<Result<RgbaImage>(const std::filesystem::path& file)>;

// The reader stand-ins use unless told otherwise: open_image, then 8-bit
// RGBA (grey spread to red, green and blue; 16-bit and float channels scaled).
Result<RgbaImage> read_standin_texture(const std::filesystem::path& file);

struct Image;
RgbaImage rgba8_from_image(const Image& image);

// Bakes the qualifying parts of `table` (base colour map, auto UV mapping, no
// water, no thin glass) into `model`, writes the atlas images under
// `project_root` next to `model_path` (project-relative), and returns the
// baker's reports. Every failure leaves `model` as it was.
Result<std::vector<StandInReport>> bake_import_standins(
    ModelAsset& model, std::string_view model_path, const std::filesystem::path& project_root,
    const CutoutMaterialTable& table, const StandInOptions& options,
    const StandInImageReader& read_image = read_standin_texture);

}  // namespace zerel
