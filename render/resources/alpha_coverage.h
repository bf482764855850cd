// Alpha coverage of the base-colour images of alpha-cutout materials, sampled at the edge the
// installed texture set keeps them at.
#pragma once

#include <filesystem>
#include <map>
#include <span>
#include <string>

#include "core/records/object.h"
#include "render/resources/image_conversion.h"
#include "render/resources/texture_residency.h"

namespace zerel::render {

// Never fails: an image without a "base_color" report row is skipped, an unreadable one is skipped
// with the line "ZEREL alpha cores: <path>: <error and causes>" on standard error.
std::map<std::string, AlphaCoverage> load_alpha_coverage(const std::filesystem::path& project_root,
                                                         std::span<const Object> objects,
                                                         std::span<const std::string> additional,
                                                         std::span<const ResidencyReportRow> rows);

}  // namespace zerel::render
