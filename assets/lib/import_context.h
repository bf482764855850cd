// The options, running state and result of one asset import, the report's
// warning list with its once-per-sentence rule, and the summary lines.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/lod/lod_chain.h"
#include "core/model/model_asset.h"
#include "core/standin/standin_bake.h"

namespace zerel {

struct ImportOptions {
    uint32_t texture_size = 2048;  // largest texture side, 1..=8192
    bool binary = true;            // model asset as the binary container
    bool lods = true;              // level-of-detail chains for models
};

// One model import: the importers fill `warnings` and write textures into `folder`.
struct ImportContext {
    std::filesystem::path folder;  // absolute staging folder
    std::string folder_path;       // the same, project-relative with '/'
    std::vector<std::string> warnings;
    ImportOptions options;
};

struct ImportResult {
    std::string path;  // project-relative path of the written asset
    std::vector<std::string> warnings;
    std::optional<ModelAsset> model;
};

// Appends `text` unless the list already holds it.
void add_import_warning(ImportContext& context, std::string_view text);

// "<name> [t0, t1, ...]" for each part that got at least one level.
std::vector<std::string> lod_report_entries(std::span<const LodReport> reports);

// "<name> <part triangles> -> <stand-in triangles> triangles (<error, 3 decimals>)"
// for each baked part.
std::vector<std::string> standin_report_entries(std::span<const StandInReport> reports);

// The report file's content: the lines joined with "\n", none after the last.
std::string import_report_text(std::span<const std::string> warnings);

}  // namespace zerel
