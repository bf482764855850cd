// The particle effect editor's state and its files: where a typed effect
// path lands inside the project, loading an effect file into the editor, and
// the atomic save that proves the written file loads before it replaces the
// target.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/effects/effect_asset.h"
#include "core/fs/file_stamp.h"
#include "core/result.h"
#include "editor/app/messages.h"

namespace zerel {

// Earlier drafts kept after each editor frame.
inline constexpr size_t kEffectUndoLimit = 32;
inline constexpr uint64_t kEffectSizeLimit = 1024 * 1024;

struct EffectEditorState {
    std::string path;  // project-relative, as typed
    EffectAsset document = EffectAsset::make_default();
    std::deque<EffectAsset> undo;   // oldest first
    std::vector<EffectAsset> redo;  // the last one is redone first
    std::string json_text;
    std::optional<EffectAsset> saved;
    std::optional<std::string> error;
    std::optional<std::string> opened_path;    // allows overwriting that file
    std::optional<FileChangeStamp> file_time;  // size and time of that file, as last loaded or written
    std::optional<editor::MonotonicInstant> last_reload_check;
    uint32_t seed = 0;
    std::array<float, 3> attachment{0.0f, 0.0f, 0.0f};
    bool open = false;
    bool show_bounds = false;
    bool preview_active = false;

    // The draft equals what was last loaded or written.
    bool is_saved() const { return saved && *saved == document; }
};

// The closed, empty state of a newly opened project.
EffectEditorState closed_effect_editor();
// "New particle effect": a small flame that keeps emitting, at
// "Effects/new-effect.zerelfx", attached at `camera_target`, nothing written.
EffectEditorState new_effect_editor(std::array<float, 3> camera_target);

// The canonical project root joined with `text`, once the text is a
// project-relative ".zerelfx" path whose existing part stays in the project.
Result<std::filesystem::path> resolve_effect_path(const std::filesystem::path& project_root,
                                                  std::string_view text);

// Reads, checks and installs the file as the editor's document; nothing
// changes when that fails.
Status load_effect_file(EffectEditorState& state, const std::filesystem::path& project_root,
                        std::string_view text);

// Writes the document to its path: validated, guarded against replacing a
// file that was not opened under the same text, written to a temporary file
// that must load as a scene's effect template, then moved over the target.
Status save_effect_file(EffectEditorState& state, const std::filesystem::path& project_root);

}  // namespace zerel
