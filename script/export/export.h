// Exporting a project as a standalone game folder: the targets, the job's
// options and messages, the shared copy and tool routines, the gameplay,
// player and runtime steps, and the job itself.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/fs/temp_file.h"
#include "core/process/process.h"
#include "core/result.h"
#include "core/scene/project_manifest.h"
#include "core/scene/scene.h"

namespace zerel {

// ---- Targets ------------------------------------------------------------------------
struct ExportTarget {
    std::string_view id;
    std::string_view label;
    std::string_view triple;
    std::string_view dotnet_rid;
    std::string_view dlss_folder;
    bool operator==(const ExportTarget&) const = default;
};

inline constexpr ExportTarget kExportTargets[] = {
    {"linux-x64", "Linux x64", "x86_64-unknown-linux-gnu", "linux-x64", "Linux_x86_64"},
    {"linux-arm64", "Linux ARM64", "aarch64-unknown-linux-gnu", "linux-arm64", "Linux_aarch64"},
    {"windows-x64", "Windows x64", "x86_64-pc-windows-msvc", "win-x64", "Windows_x86_64"},
    {"windows-arm64", "Windows ARM64", "aarch64-pc-windows-msvc", "win-arm64", "Windows_aarch64"},
};

Result<ExportTarget> export_target_by_id(std::string_view text);
std::optional<ExportTarget> host_export_target();
bool is_host_target(const ExportTarget& target);
bool is_windows_target(const ExportTarget& target);
std::string player_file_name(const ExportTarget& target, std::string_view game_file_name);

// ---- Options, messages, shared routines ---------------------------------------------
struct ExportOptions {
    std::filesystem::path project;
    std::filesystem::path output;
    std::optional<std::string> name;
    std::optional<std::filesystem::path> scene;
    std::optional<std::filesystem::path> player;
    ExportTarget target = kExportTargets[0];
    bool dlss = true;
    std::optional<ScriptBackend> scripts;
    // The engine's own player for the running platform: the editor program
    // itself, or the one beside the command-line tool.
    std::filesystem::path host_player;
};

struct ExportProgress {
    std::string line;
};
struct ExportFinished {
    Result<std::filesystem::path> result;
};
using ExportMessage = std::variant<ExportProgress, ExportFinished>;

using ExportProgressFn = std::function<void(const std::string&)>;

// A prepared external program: what run_tool runs.
struct ToolCommand {
    std::string program;
    std::vector<std::string> args;
    std::optional<std::filesystem::path> working_dir;
    std::vector<std::pair<std::string, std::optional<std::string>>> env;
    std::chrono::milliseconds timeout{std::chrono::minutes(30)};
};

// Time-outs of the external programs an export runs.
inline constexpr std::chrono::minutes kCargoBuildTimeout{30};
inline constexpr std::chrono::minutes kDotnetTimeout{15};
inline constexpr std::chrono::seconds kLddTimeout{30};

Status run_tool(const ToolCommand& command, std::string_view label);
// Copies a tree; the filter sees top-level names only. With `project` set,
// a link whose target leaves that folder is refused instead of followed.
Status copy_folder(const std::filesystem::path& source, const std::filesystem::path& destination,
                   const std::function<bool(std::string_view)>& filter,
                   const std::optional<std::filesystem::path>& project = std::nullopt);
Status copy_file(const std::filesystem::path& source, const std::filesystem::path& destination);
uint64_t folder_size(const std::filesystem::path& folder);

// ---- Gameplay builds ----------------------------------------------------------------
std::string_view script_engine_name(ScriptBackend backend);
ToolCommand cargo_build_command(const ExportTarget& target);
std::filesystem::path cargo_release_dir(const std::filesystem::path& target_dir, const ExportTarget& target);
std::string cross_build_hint(const ExportTarget& target);
Status build_rust_gameplay_for_export(const std::filesystem::path& project, const ExportTarget& target,
                                      const std::filesystem::path& game_folder,
                                      const ExportProgressFn& progress);
Status build_csharp_gameplay_for_export(const std::filesystem::path& engine_root,
                                        const std::filesystem::path& project,
                                        const std::filesystem::path& game_folder,
                                        const ExportProgressFn& progress);
Status bundle_dotnet_runtime(const std::filesystem::path& engine_root, const ExportTarget& target,
                             const std::filesystem::path& dotnet_folder, const ExportProgressFn& progress);
std::optional<std::string> version_from_range(std::string_view text);

// ---- Player and DLSS ----------------------------------------------------------------
// "zerel-editor", with ".exe" for Windows targets.
std::string engine_player_file_name(const ExportTarget& target);
// <engine>/.zerel/players/<target id>/<player file>: a player built ahead for another target.
std::filesystem::path prebuilt_player_path(const std::filesystem::path& engine_root,
                                           const ExportTarget& target);
// " (built <n> h ago)" with the whole hours since `written`; empty for a time in the future.
std::string player_age_text(std::filesystem::file_time_type written, std::filesystem::file_time_type now);
// The --player option, else a prebuilt player for another target, else the
// installed engine's: the running program for this platform, or
// <engine>/players/<target id>/<player file>.
Result<std::filesystem::path> find_player_program(const ExportOptions& options,
                                                  const std::filesystem::path& engine_root,
                                                  const ExportProgressFn& progress);
// The same lookup without its messages, before any build starts: an export
// that cannot find its player fails before a long build.
Status check_player_available(const ExportOptions& options, const std::filesystem::path& engine_root);
// Copies the shared libraries the player loads from outside the base system
// into `folder` (found through the player's $ORIGIN run path).
Status bundle_player_libraries(const std::filesystem::path& player, const std::filesystem::path& folder,
                               const ExportProgressFn& progress);
// The libraries `ldd` output names, minus the base system's own.
std::vector<std::filesystem::path> libraries_to_bundle(std::string_view ldd_output);
Status bundle_dlss_runtime(const std::filesystem::path& engine_root, const ExportTarget& target,
                           const std::filesystem::path& destination, const ExportProgressFn& progress);
std::optional<std::filesystem::path> find_linux_dlss_runtime(const std::filesystem::path& folder);
// The fonts a player draws with: the system's, and the copies an export puts in "fonts" beside the
// player (which the player prefers): the interface's regular face with its bold, oblique and
// monospace faces, and the game interface's proportional and monospace families.
inline constexpr char kSystemFontFolder[] = "/usr/share/fonts/truetype/dejavu";
inline constexpr char kSystemInterfaceFont[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
inline constexpr char kBundledFontFolder[] = "fonts";
inline constexpr char kBundledInterfaceFont[] = "fonts/DejaVuSans.ttf";
inline constexpr const char* kPlayerFontFiles[] = {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf",
                                                   "DejaVuSans-Oblique.ttf", "DejaVuSansMono.ttf",
                                                   "DejaVuSansMono-Oblique.ttf"};
// Copies each of kPlayerFontFiles found in `font_folder` to `folder`/fonts; a missing one is noted.
Status bundle_player_fonts(const std::filesystem::path& font_folder, const std::filesystem::path& folder,
                           const ExportProgressFn& progress);

// ---- The job ------------------------------------------------------------------------
std::string sanitize_game_name(std::string_view name);
std::string project_name(const std::filesystem::path& project);
std::filesystem::path default_export_folder(const std::filesystem::path& project, std::string_view game_name,
                                            const ExportTarget& target);
ExportOptions default_export_options(const std::filesystem::path& project, const ExportTarget& target);
Result<uint64_t> copy_scene_and_assets(const std::filesystem::path& root, const Scene& scene,
                                       std::string_view scene_path, const std::filesystem::path& game_folder);
Result<bool> copy_project_fonts(const std::filesystem::path& root, const std::filesystem::path& game_folder);
// Runs the whole export on this thread; the result is the player inside the
// export folder. `rename` moves folders (replaceable in tests).
Result<std::filesystem::path> run_export(const ExportOptions& options, const ExportProgressFn& progress,
                                         const RenameFile& rename = rename_file);

}  // namespace zerel
