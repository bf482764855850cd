// The command line of zerel_editor: its options, the start-up mode they
// choose, and the project, script backend and start scene resolved from them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/result.h"
#include "core/scene/project_manifest.h"

namespace zerel::editor {

struct LaunchOptions {
    std::filesystem::path project;
    bool project_explicit = false;
    std::optional<std::string> scene;
    std::optional<ScriptBackend> script_backend;
    std::optional<size_t> workers;
    bool player = false;
    bool vsync = true;
    uint32_t frame_latency = 2;
    std::optional<std::filesystem::path> profile_output;
    bool mcp_enabled = true;
    bool headless = false;
    uint32_t width = 1920;
    uint32_t height = 1080;
    uint32_t max_fps = 60;
    bool mcp_stdio = false;
    std::optional<uint32_t> session;
    std::optional<std::filesystem::path> registry;
    std::optional<std::filesystem::path> profile;
    bool snapshot = false;
    bool game = false;  // the player of an exported game

    bool operator==(const LaunchOptions&) const = default;
};

// What reading the command line decided.
struct ShowUsage {};
struct UnknownOption {
    std::string line;  // for standard error, with its line feed
};
using LaunchParse = std::variant<LaunchOptions, ShowUsage, UnknownOption>;

// Reads the arguments after the program path left to right over `defaults`.
// In player mode only the options games accept are read. An invalid value
// is an error carrying the option's message.
Result<LaunchParse> parse_launch_options(const std::vector<std::string>& args, LaunchOptions defaults,
                                         bool player_mode);

// The working folder's "examples/sandbox" when it exists, else the working folder.
std::filesystem::path default_project_folder();

// The project to open: the explicit one, else the last project or the
// default folder when it has "Scenes", else the engine's sandbox when that
// has "Scenes", else the candidate anyway; canonical when resolvable.
std::filesystem::path resolve_project_folder(const LaunchOptions& options,
                                             const std::optional<std::filesystem::path>& last_project,
                                             const std::filesystem::path& default_folder,
                                             const std::filesystem::path& engine_root);

}  // namespace zerel::editor
