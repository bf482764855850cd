// Compiled SPIR-V kept so that each shader is optimised once per machine: a memo for the process
// and, in a folder, one file per shader that later processes read. Processes that ask for one
// shader at once take turns on a lock file: one compiles, the others wait (a few seconds at most)
// and read its file. A file is trusted only when its header names this shader and its words
// match their hash and walk as a module of the right stage; anything else is compiled again.
#pragma once

#include <atomic>
#include <chrono>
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
#include "render/gpu/gpu.h"
#include "render/gpu/shader_compiler.h"

namespace zerel::gpu {

using GlslCompiler = std::function<Result<std::vector<uint32_t>>(
    std::string_view label, std::string_view source, std::string_view entry_point, ShaderStage stage)>;

// How long a caller waits for another process's lock on one entry before compiling without it;
// a tenth of it once one lock was held that long.
inline constexpr std::chrono::milliseconds kSpirvLockPatience{5000};

class SpirvCache {
public:
    // `code` is the form `compile` gives; it is part of every key.
    explicit SpirvCache(GlslCompiler compile, std::chrono::milliseconds lock_patience = kSpirvLockPatience,
                        ShaderCode code = ShaderCode::Optimised);

    // The words of one shader: from the memo, else from its file in `folder` (none when empty),
    // else compiled and kept in both. Only a failed compile fails: a folder that cannot be used
    // means compiling, with one line on standard error the first time.
    Result<std::vector<uint32_t>> compile(const std::filesystem::path& folder, std::string_view label,
                                          std::string_view source, std::string_view entry_point,
                                          ShaderStage stage);
    // Whether `compile` would return without compiling: the words are in the memo or in a file of
    // `folder` that can be trusted.
    bool holds(const std::filesystem::path& folder, std::string_view source, std::string_view entry_point,
               ShaderStage stage);
    // The words of `compile` specialised to `constants` (specialise_spirv), kept as `compile` keeps
    // its own under a key that adds the constants.
    Result<std::vector<uint32_t>> specialised(const std::filesystem::path& folder, std::string_view label,
                                              std::string_view source, std::string_view entry_point,
                                              ShaderStage stage,
                                              const std::vector<OverrideConstant>& constants);

private:
    using Words = std::vector<uint32_t>;

    // The words under `key`: from the memo, else from the folder, else made by `produce` and kept.
    Result<Words> cached(const std::filesystem::path& folder, const std::string& key, ShaderStage stage,
                         const std::function<Result<Words>()>& produce);
    Result<Words> through_folder(const std::filesystem::path& folder, const std::string& key,
                                 ShaderStage stage, const std::function<Result<Words>()>& produce);
    Result<std::string> specialised_key(std::string_view source, std::string_view entry_point,
                                        ShaderStage stage,
                                        const std::vector<OverrideConstant>& constants) const;
    std::optional<Words> read_entry(const std::filesystem::path& file, const std::string& key,
                                    ShaderStage stage);
    void warn(const std::filesystem::path& folder, const Error& error);

    GlslCompiler compile_;
    std::chrono::milliseconds lock_patience_;
    ShaderCode code_;
    std::mutex memo_mutex_;
    std::map<std::string, std::shared_future<Result<Words>>> memo_;  // by key; guarded by memo_mutex_
    std::atomic<bool> warned_{false};
    std::atomic<bool> lock_warned_{false};
};

// Lower-case hex SHA-256 of everything that changes the words: our format version, the compiler's
// versions and settings, the override-constant slots, the stage, the entry point and the source.
Result<std::string> spirv_cache_key(std::string_view source, std::string_view entry_point, ShaderStage stage,
                                    ShaderCode code = ShaderCode::Optimised);

// The file stored under `key` for `words`: a header (format version, key, length, SHA-256 of the
// words) and the words.
Result<std::string> seal_spirv_entry(std::string_view key, const std::vector<uint32_t>& words);
// The words of a cache file stored under `key` for `stage`, or why they cannot be trusted.
Result<std::vector<uint32_t>> open_spirv_entry(std::string_view bytes, std::string_view key,
                                               ShaderStage stage);

// A cheap structural check of a module: magic, version, id bound, instructions whose word counts
// walk to exactly the end, and an entry point named as the compiler names it for `stage`.
Status check_spirv_module(const std::vector<uint32_t>& words, ShaderStage stage);

// Where the process's cache keeps its files; empty keeps the words in memory only (the default).
void set_spirv_cache_folder(std::filesystem::path folder);
std::filesystem::path spirv_cache_folder();

// compile_glsl through the process's cache.
Result<std::vector<uint32_t>> compile_glsl_cached(std::string_view label, std::string_view source,
                                                  std::string_view entry_point, ShaderStage stage,
                                                  ShaderCode code = ShaderCode::Optimised);
// compile_glsl_cached specialised to `constants` (SpirvCache::specialised).
Result<std::vector<uint32_t>> specialised_glsl_cached(std::string_view label, std::string_view source,
                                                      std::string_view entry_point, ShaderStage stage,
                                                      ShaderCode code,
                                                      const std::vector<OverrideConstant>& constants);
// SpirvCache::holds of the process's cache.
bool glsl_cached(std::string_view source, std::string_view entry_point, ShaderStage stage, ShaderCode code);

// A mark in the cache folder that a process had the driver compile the words of a compute shader in
// one code form with `constants` into the driver's own shader cache (a warm-up), and whether one did.
// A mark holds its own name and the identity of the index file of Mesa's cache it was written beside
// (MESA_SHADER_CACHE_DIR, else Mesa's default folder): a cache removed and made again since holds none
// of that code. Anything else counts as absent, and so does every mark while no index exists.
// Nothing without a cache folder.
void mark_driver_code(std::string_view source, std::string_view entry_point, std::string_view constants,
                      ShaderCode code);
bool driver_code_marked(std::string_view source, std::string_view entry_point, std::string_view constants,
                        ShaderCode code);

}  // namespace zerel::gpu
