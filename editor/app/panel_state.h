// The project panel's part of the application state: the dock's choices, the
// thumbnail cache, the pending delete, the script editor's prompt slots and the
// scene and project windows. Opening another project rebuilds it (the tile
// size stays).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/scene/project_manifest.h"
#include "editor/app/import_bundle.h"
#include "editor/app/thumbnail_cache.h"

namespace zerel::editor {

enum class ProjectTab : uint8_t { Assets = 0, Scenes = 1, Scripts = 2 };

// The material texture slots, in menu order.
enum class TextureSlot : uint8_t {
    BaseColor = 0,
    Normal = 1,
    MetallicRoughness = 2,
    Emissive = 3,
    Occlusion = 4
};

// One use of an asset: a scene's label and how many of its entities (the
// scene settings counting as one) refer to it.
struct AssetReferenceCount {
    std::string scene;
    size_t count = 0;
    bool operator==(const AssetReferenceCount&) const = default;
};

struct DeleteConfirmation {
    std::string path;  // project-relative
    std::vector<AssetReferenceCount> references;
    std::optional<ImportBundle> bundle;
    std::optional<std::string> blocker;
};

// What the panel's controls queue while they draw; applied in order after.
struct ProjectPanelAction {
    enum class Kind : uint8_t {
        SelectAsset,
        Open,
        AssignTexture,
        AssignAudioClip,
        AddToScene,
        Import,
        Reveal,
        Delete,
        OpenFolder,
        RenameFile,
        Move,
        NewFolder,
        RenameFolder,
    };
    Kind kind = Kind::SelectAsset;
    std::string path;       // Import and Reveal: absolute; Move: "from"
    std::string to_folder;  // Move only
    TextureSlot slot = TextureSlot::BaseColor;
};

// The "New scene" / "Save scene as" window.
struct SceneFileDialog {
    std::string name;
    bool save_as = false;
    bool focus_name = true;
    uint8_t scene_template = 0;
};

// The "New project" window.
struct NewProjectDialog {
    std::string name;
    std::string location;
    std::optional<std::string> error;
    uint8_t project_template = 0;  // 0 first_person, 1 empty
    uint8_t backend = 0;           // 0 csharp, 1 rust
    bool focus_name = true;
};

// A script waiting behind the unsaved-script prompt.
struct PendingScriptSwitch {
    std::filesystem::path path;
    std::optional<uint64_t> line;
};

// The three answers of both unsaved prompts.
enum class PromptChoice : uint8_t { Save = 0, Discard = 1, Cancel = 2 };

// What the dock computes once per tree scan (and per filter choice), not
// every frame.
struct AssetViewMemo {
    uint64_t generation = UINT64_MAX;
    std::optional<size_t> asset_count;
    // The grid's paths for the inputs below.
    std::string folder, search;
    uint8_t filter = 0;
    bool others = false;
    bool shown_valid = false;
    std::vector<std::string> shown;
    // Folder counts for one kind filter.
    uint8_t counts_filter = 0;
    std::unordered_map<std::string, uint64_t> counts;
};

struct ProjectPanelState {
    ProjectTab project_tab = ProjectTab::Assets;
    float tile_size = 72.0f;
    std::optional<ScriptBackend> scripts_tab_backend;  // none until the Scripts view resolves it
    std::string new_script_name;
    std::string new_generator_name;
    std::string import_path_text;
    ThumbnailCache thumbnails;
    AssetViewMemo view_memo;
    std::optional<DeleteConfirmation> pending_delete;
    uint64_t console_drawn = 0;  // the Console sequence number the Console last drew
    // Script editor.
    uint64_t script_cursor_line = 1;
    std::optional<uint64_t> script_jump_line;
    uint32_t script_jump_waits = 0;  // frames the jump has waited for the view to take the keyboard
    std::optional<PendingScriptSwitch> pending_script_switch;
    // Windows.
    std::optional<SceneFileDialog> scene_file_dialog;
    std::optional<NewProjectDialog> new_project_dialog;
};

// The memo for the tree as scanned; emptied when the scan changed.
AssetViewMemo& view_memo(ProjectPanelState& state, uint64_t generation);

// The state after opening another project: everything fresh but the tile size.
void reset_for_project_switch(ProjectPanelState& state);

}  // namespace zerel::editor
