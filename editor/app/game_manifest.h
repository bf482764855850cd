// The game manifest "zerel-game.json" beside the program of an exported
// game: when it is there, the program runs as that game's player.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "core/result.h"

namespace zerel::editor {

inline constexpr char kGameManifestName[] = "zerel-game.json";

struct GameManifest {
    std::string name;
    std::string scene;  // project-relative, below the game folder
    std::optional<std::string> scripts;
    std::string engine;
};

struct ExportedGame {
    std::filesystem::path program_folder;
    GameManifest manifest;
};

// Reads the manifest in `program_folder`; none when no regular file is there.
Result<std::optional<ExportedGame>> read_game_manifest_in(const std::filesystem::path& program_folder);
// The same for the folder of the running program.
Result<std::optional<ExportedGame>> read_game_manifest();

}  // namespace zerel::editor
