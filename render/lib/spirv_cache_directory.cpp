// The SPIR-V cache's folder.
#include "render/lib/spirv_cache_directory.h"

#include "render/lib/pipeline_cache.h"

namespace zerel::render {

std::optional<std::filesystem::path> spirv_cache_directory(const Environment& env) {
    // Checked first, so a disabled cache does not look up the folder at all.
    if (!off_when_exactly_zero(env("ZEREL_PIPELINE_CACHE"))) return std::nullopt;
    auto directory = pipeline_cache_directory(env);
    if (!directory) return std::nullopt;
    // Only composes the path; nothing is created on disk here.
    return *directory / "spirv";
}

}  // namespace zerel::render
