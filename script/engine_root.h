// The engine's own source tree (the managed bridge project and the Rust
// gameplay SDK live there), and where a project's gameplay build output and
// script backend are.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "core/scene/project_manifest.h"

namespace zerel {

// The marker whose presence identifies an engine root.
inline constexpr char kManagedBridgeProject[] = "managed/ZEREL.Managed/ZEREL.Managed.csproj";
// The Rust gameplay SDK package below the engine root.
inline constexpr char kGameplaySdkFolder[] = "crates/zerel-game";

// `ZEREL_ENGINE_ROOT` when set (unchecked), else the running program's folder
// when it holds the bridge project, else the source tree this program was
// built from. Never fails.
std::filesystem::path find_engine_root();

// The same choice from given inputs: the variable's value when set, the
// program's path (empty when unknown) and the build-time fallback.
std::filesystem::path choose_engine_root(const std::optional<std::string>& variable,
                                         const std::filesystem::path& executable,
                                         const std::filesystem::path& fallback);

// <project>/.zerel/rust/libzerel_gameplay.so; path arithmetic only.
std::filesystem::path native_gameplay_library_path(const std::filesystem::path& project_root);

// The manifest's backend; the inferred manifest's when there is no manifest
// file or it cannot be loaded.
std::optional<ScriptBackend> project_script_backend(const std::filesystem::path& project_root);

}  // namespace zerel
