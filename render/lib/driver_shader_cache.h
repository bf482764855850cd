// Where the driver keeps the machine code it compiles from our pipelines between processes: Mesa's
// shader cache (lavapipe compiles a compute shader with LLVM at its first dispatch, and its
// VkPipelineCache keeps none of that), in the folder "mesa" beside the pipeline-cache file, so the
// editor, its tests and exported players keep and share it as they do the SPIR-V.
#pragma once

#include <filesystem>
#include <optional>

#include "render/lib/environment.h"

namespace zerel::render {

// pipeline_cache_directory(env)/mesa; none when ZEREL_PIPELINE_CACHE is "0", no folder applies, or
// the user chose Mesa's folder or turned its cache off.
std::optional<std::filesystem::path> driver_shader_cache_directory(const Environment& env);

// Makes driver_shader_cache_directory() and sets MESA_SHADER_CACHE_DIR to it in the process environment. The
// driver reads it when the Vulkan instance finds its devices, so this runs first thing in main,
// before any other thread reads the environment.
void place_driver_shader_cache();

}  // namespace zerel::render
