// A fixed environment for switch tests, the one a GPU test's renderer reads, and the shader cache
// the tests share.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <unistd.h>
#include <map>
#include <string>

#include <fmt/format.h>

#include "render/gpu/spirv_cache.h"
#include "render/lib/environment.h"
#include "render/lib/spirv_cache_directory.h"

namespace zerel::test {

inline render::Environment env_of(std::map<std::string, std::string> values) {
    return [values = std::move(values)](std::string_view name) -> std::optional<std::string> {
        auto it = values.find(std::string(name));
        if (it == values.end()) return std::nullopt;
        return it->second;
    };
}

// No pipeline cache file, and no prewarm thread compiling variants that the test never draws with:
// on lavapipe those compiles take longer than the test itself (the prewarm has tests of its own).
inline render::Environment gpu_test_environment() {
    return env_of({{"ZEREL_PIPELINE_CACHE", "0"}, {"ZEREL_PREWARM", "0"}});
}

// What a test device is configured with: only the tests' shared cache folder (ctest names it; a test
// run by hand uses the build tree's), through which each test process reads the shaders an earlier
// one compiled.
inline render::Environment device_test_environment() {
    const char* shared = std::getenv("ZEREL_PIPELINE_CACHE_DIR");
    return env_of({{"ZEREL_PIPELINE_CACHE_DIR",
                    shared && *shared ? std::string(shared) : std::string(ZEREL_BINARY_DIR) + "/test-cache"}});
}

// compile_glsl through the process's SPIR-V cache in the tests' folder.
inline Result<std::vector<uint32_t>> compile_in_test_cache(std::string_view label, std::string_view source,
                                                           std::string_view entry_point,
                                                           gpu::ShaderStage stage) {
    gpu::set_spirv_cache_folder(render::spirv_cache_directory(device_test_environment()).value());
    return gpu::compile_glsl_cached(label, source, entry_point, stage);
}

// A SPIR-V folder of the test's own for as long as it lives: marks and entries that a test counts or
// damages are its own, whatever other test processes write to the shared one meanwhile.
struct OwnSpirvFolder {
    std::filesystem::path shared = gpu::spirv_cache_folder();
    std::filesystem::path own;
    explicit OwnSpirvFolder(std::string_view name)
        : own(std::filesystem::temp_directory_path() / fmt::format("zerel-{}-{}", name, getpid())) {
        std::filesystem::create_directories(own);
        gpu::set_spirv_cache_folder(own);
    }
    ~OwnSpirvFolder() {
        gpu::set_spirv_cache_folder(shared);
        std::error_code error;
        std::filesystem::remove_all(own, error);
    }
    OwnSpirvFolder(const OwnSpirvFolder&) = delete;
    OwnSpirvFolder& operator=(const OwnSpirvFolder&) = delete;
};

}  // namespace zerel::test
