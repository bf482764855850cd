// Gameplay builds: a project's C# scripts (the managed bridge, then the game's
// project) with `dotnet`, its Rust scripts with `cargo`. Each runs its tool
// to the end, within a time limit, or until its cancel flag is raised, and
// records what it installs in the trust record.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "core/process/process.h"
#include "core/result.h"
#include "core/scene/project_manifest.h"

namespace zerel {

// Raised by another thread (the editor closing) to stop a running build.
using BuildCancel = std::shared_ptr<const std::atomic<bool>>;

// A tool that runs longer than this is stopped and the build fails.
inline constexpr std::chrono::minutes kScriptToolTimeout{30};

struct ScriptBuildOutput {
    std::filesystem::path bridge_assembly;  // empty for a Rust build
    std::filesystem::path library;          // the game assembly, or the native library
    std::string output;                     // the tools' standard output then standard error
    ScriptBackend backend = ScriptBackend::Rust;
};

// Builds managed/ZEREL.Managed under the engine root into <project>/.zerel/managed
// and the manifest's C# project into <project>/.zerel/scripts.
Result<ScriptBuildOutput> build_csharp_gameplay(const std::filesystem::path& engine_root,
                                                const std::filesystem::path& project_root,
                                                ProcessRunner& runner, BuildCancel cancel = {});
Result<ScriptBuildOutput> build_csharp_gameplay(const std::filesystem::path& engine_root,
                                                const std::filesystem::path& project_root,
                                                BuildCancel cancel = {});

// Builds RustScripts with cargo into <project>/.zerel/rust/target and installs
// the library at native_gameplay_library_path by an atomic rename.
Result<ScriptBuildOutput> build_rust_gameplay(const std::filesystem::path& project_root,
                                              ProcessRunner& runner, BuildCancel cancel = {});
Result<ScriptBuildOutput> build_rust_gameplay(const std::filesystem::path& project_root,
                                              BuildCancel cancel = {});

}  // namespace zerel
