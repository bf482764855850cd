// Where compiled SPIR-V is kept between processes: the folder "spirv" beside the pipeline-cache file.
#pragma once

#include <filesystem>
#include <optional>

#include "render/lib/environment.h"

namespace zerel::render {

// pipeline_cache_directory(env)/spirv; none when ZEREL_PIPELINE_CACHE is "0" or no folder applies.
std::optional<std::filesystem::path> spirv_cache_directory(const Environment& env);

}  // namespace zerel::render
