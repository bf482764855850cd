// The particle effect editor window: each UI pass reloads a file changed on
// disk, draws the window, turns each frame's change into one undo entry,
// refreshes the JSON text and carries out what the window queued (preview,
// register, saved).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "editor/app/effect_files.h"
#include "editor/ui/inspector/inspector_rules.h"

namespace zerel::editor {

class EditorApp;

enum class PreviewControl : uint8_t { Replay = 0, Pause = 1, Step = 2, Stop = 3 };
std::string_view preview_control_text(PreviewControl control);

struct EffectEditorAction {
    struct Saved {
        std::string path;
    };
    struct Register {
        std::string path;
    };
    struct Preview {
        std::string path;
        uint32_t seed = 0;
        PreviewControl control = PreviewControl::Replay;
    };
    std::variant<Saved, Register, Preview> kind;
};

// What the window's content is lent for one frame.
struct EffectEditorFrame {
    EffectEditorState& state;
    std::filesystem::path project_root;
    bool editable = true;
    bool history_moved = false;  // set by Undo and Redo: the change is not recorded
    std::vector<EffectEditorAction> actions;
};

// The editor's step of one UI pass.
void effect_editor_frame(EditorApp& app);
// When the window looks for its file changed on disk again, while it shows a file without unsaved
// edits: an idle window is woken for it.
std::optional<MonotonicInstant> next_hot_reload_check(const EffectEditorState& state);

// The window's content; exposed for the window's own tests.
void effect_editor_window(EffectEditorFrame& frame);
void effect_toolbar(EffectEditorFrame& frame);
void effect_preview_controls(EffectEditorFrame& frame);
void json_source_section(EffectEditorFrame& frame);
// The emitter sections, "Add emitter", the light and the JSON source.
void emitter_list_editor(EffectEditorFrame& frame);

// Rows of the emitter and light fields: a label and drag values at speed 0.01.
bool ranged_row(std::string_view label, float& value, FloatRange range);
bool vec3_row(std::string_view label, Float3& values);
bool rgba_row(std::string_view label, Float4& values);

// Replay saves an unsaved draft first; a failed save stops the click.
void press_preview_button(EffectEditorFrame& frame, PreviewControl control);

}  // namespace zerel::editor
