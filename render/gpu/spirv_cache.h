// Compiled SPIR-V kept so that each shader is optimised once per machine: a memo for the process
// and, in a folder, one file per shader that later processes read. Processes that ask for one
// shader at once take turns on a lock file: one compiles, the others wait and read its file.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "render/gpu/shader_compiler.h"

namespace zerel::gpu {

using GlslCompiler = std::function<Result<std::vector<uint32_t>>(
    std::string_view label, std::string_view source, std::string_view entry_point, ShaderStage stage)>;

class SpirvCache {
public:
    explicit SpirvCache(GlslCompiler compile);

    // The words of one shader: from the memo, else from its file in `folder` (none when empty),
    // else compiled and kept in both. Only a failed compile fails: a folder that cannot be used
    // means compiling, with one line on standard error the first time.
    Result<std::vector<uint32_t>> compile(const std::filesystem::path& folder, std::string_view label,
                                          std::string_view source, std::string_view entry_point,
                                          ShaderStage stage);

private:
    using Words = std::vector<uint32_t>;

    Result<Words> through_folder(const std::filesystem::path& folder, const std::string& key,
                                 std::string_view label, std::string_view source,
                                 std::string_view entry_point, ShaderStage stage);
    std::optional<Words> read_entry(const std::filesystem::path& file);
    void warn(const std::filesystem::path& folder, const Error& error);

    GlslCompiler compile_;
    std::mutex memo_mutex_;
    std::map<std::string, std::shared_future<Result<Words>>> memo_;  // by key; guarded by memo_mutex_
    std::atomic<bool> warned_{false};
};

// Lower-case hex SHA-256 of everything that changes the words: our format version, the compiler's
// versions and settings, the override-constant slots, the stage, the entry point and the source.
Result<std::string> spirv_cache_key(std::string_view source, std::string_view entry_point, ShaderStage stage);

// The words of a cache file, or none unless it holds whole SPIR-V: a header's worth of whole
// words, the magic number first.
std::optional<std::vector<uint32_t>> spirv_from_bytes(std::string_view bytes);

// Where the process's cache keeps its files; empty keeps the words in memory only (the default).
void set_spirv_cache_folder(std::filesystem::path folder);
std::filesystem::path spirv_cache_folder();

// compile_glsl through the process's cache.
Result<std::vector<uint32_t>> compile_glsl_cached(std::string_view label, std::string_view source,
                                                  std::string_view entry_point, ShaderStage stage);

}  // namespace zerel::gpu
