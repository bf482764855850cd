// Finding model asset files on the command line and summarising their parts;
// shared by the mesh, levels-of-detail, validation and fix-bounds commands.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "core/math/vec.h"
#include "core/model/model_asset.h"
#include "core/result.h"

namespace zerel::cli {

// Appends the model assets at `path`: a folder (not a link) is walked
// recursively, skipping hidden entries and links; any other path is taken
// when its extension is exactly "zerelasset", without checking that it
// exists. An unreadable folder is an error.
Status collect_model_assets(const std::filesystem::path& path, std::vector<std::filesystem::path>& files);

// Sorts component by component, each component by its bytes; a path that is
// a leading part of another comes first. Equal paths stay.
void sort_paths(std::vector<std::filesystem::path>& paths);

// Corners of the positions (from +inf and -inf) and the triangle count.
struct MeshPartSummary {
    Vec3 min;
    Vec3 max;
    uint64_t triangles = 0;
};

MeshPartSummary mesh_part_summary(const MeshPart& part);

}  // namespace zerel::cli
