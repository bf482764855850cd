// The project panel's actions, applied after the panel is drawn: selecting,
// opening by kind, assigning textures and clips, placing models, importing,
// revealing, preparing a delete with its references and blocker, opening
// folders and the rename, move and new-folder dialogs. Also the script
// editor's openers, which several of them reach.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/result.h"
#include "editor/app/panel_state.h"
#include "editor/command/play_gate.h"  // open_script_in_editor

namespace zerel {
struct Scene;
}

namespace zerel::editor {

class EditorApp;

void apply_project_panel_action(EditorApp& app, const ProjectPanelAction& action);
void apply_project_panel_actions(EditorApp& app, std::span<const ProjectPanelAction> actions);

// Per scene (the open one from memory, then every other scene file) the
// number of entities, scene settings counting as one, that use the asset.
std::vector<AssetReferenceCount> find_asset_references(const EditorApp& app, const std::string& path,
                                                       bool is_folder);
// The confirmation a Delete of `path` prepares.
DeleteConfirmation prepare_asset_delete(const EditorApp& app, const std::string& path);

// The answer of the "Delete asset" window, then what it does.
enum class DeleteDecision : uint8_t { Delete = 0, DeleteWholeBundle = 1, Cancel = 2 };
void resolve_asset_delete(EditorApp& app, DeleteDecision decision);

// Texture and clip assignment to the primary selected entity (one undo step).
void assign_texture(EditorApp& app, const std::string& path, TextureSlot slot);
void assign_audio_clip(EditorApp& app, const std::string& path);
std::string_view texture_slot_label(TextureSlot slot);

// A Console or build-message location: the open script jumps, another opens.
void open_script_path(EditorApp& app, const std::filesystem::path& path, uint64_t line);

}  // namespace zerel::editor
