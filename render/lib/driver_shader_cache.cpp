// The driver's shader cache folder.
#include "render/lib/driver_shader_cache.h"

#include <cstdlib>
#include <system_error>

#include "render/gpu/warm_up.h"
#include "render/lib/pipeline_cache.h"

namespace zerel::render {

std::optional<std::filesystem::path> driver_shader_cache_directory(const Environment& env) {
    // The user's own choice of Mesa's folder (also its older name) or of no cache stands.
    if (env("MESA_SHADER_CACHE_DIR") || env("MESA_GLSL_CACHE_DIR") ||
        gpu::mesa_shader_cache_off(env("MESA_SHADER_CACHE_DISABLE"), env("MESA_GLSL_CACHE_DISABLE")))
        return std::nullopt;
    if (!off_when_exactly_zero(env("ZEREL_PIPELINE_CACHE"))) return std::nullopt;
    auto directory = pipeline_cache_directory(env);
    if (!directory || directory->empty()) return std::nullopt;
    return *directory / "mesa";
}

void place_driver_shader_cache() {
    const auto directory = driver_shader_cache_directory(process_environment());
    if (!directory) return;
    // Mesa makes only the last folder of the path; on a first run none of ours exists yet. A folder that
    // cannot be made leaves Mesa without a cache, as its own would.
    std::error_code error;
    std::filesystem::create_directories(*directory, error);
    ::setenv("MESA_SHADER_CACHE_DIR", directory->c_str(), 0);
}

}  // namespace zerel::render
