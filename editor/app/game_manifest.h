// The game manifest beside the program of an exported game, as the start-up
// reads it; the reader and writer live with the export job.
#pragma once

#include "script/export/game_manifest.h"

namespace zerel::editor {

using zerel::ExportedGame;
using zerel::GameManifest;
using zerel::kGameManifestName;
using zerel::read_game_manifest;
using zerel::read_game_manifest_in;

}  // namespace zerel::editor
