// The inspector's once-per-pass frame around its widgets: what they are given
// (the shared view of a multi-selection, notes, mesh information, file
// choices), and how what they report becomes scene edits: live edits of one
// entity, field changes written into every selected entity, relative
// transforms, live-preview checks with their rollback, and one undo step per
// interaction, committed when the user lets go.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/json/json_value.h"
#include "core/scene/scene.h"
#include "editor/app/generator_state.h"
#include "editor/edit/shared_edit.h"
#include "editor/ui/generators/panel_info.h"
#include "editor/ui/inspector/inspector_rules.h"

namespace zerel::editor {

class EditorApp;

// The transform rows of a multi-selection; kept across passes.
struct SharedTransformEdit {
    std::optional<TransformDelta> pending;  // the relative change of this pass
    RelativeTransformRows rows;             // what the Relative rows show
    bool relative = false;
};

// What the inspector keeps in the application state between passes.
struct InspectorState {
    std::optional<SharedEdit> shared_edit_cache;
    SharedTransformEdit shared_transform;
    MeshInfoCaches mesh_info;
};

// The application's inspector state, made on first use.
InspectorState& inspector_state(EditorApp& app);

// What the generator sections know of the primary entity.
using GeneratorContext = std::optional<GeneratorPanelInfo>;

// The scene-wide values the inspector's widgets edit in place, as they were
// before the widgets ran: the undo step of an interaction starts from them.
struct SceneSettingsCopy {
    float exposure = 0.0f;
    float sun_intensity = 0.0f;
    std::optional<PlayerSpawn> player_spawn;
    Atmosphere atmosphere;
    PostProcess post;
    GroundPlane ground;
    LightSampling lighting;
};

// The hand-over between the frame and the widgets for one pass.
struct InspectorFrame {
    // Inputs.
    std::optional<std::string> selection_note;  // "{n} selected · editing {name}"
    bool editable = true;
    std::optional<SharedEdit> shared_edit;  // the widgets edit its entity
    std::vector<size_t> indices;            // the selected objects, selection order
    std::optional<uint32_t> primary;
    std::optional<Object> before;         // the primary as it was before the widgets (single selection)
    std::optional<size_t> primary_index;  // its position in the scene's object list
    SceneSettingsCopy settings_before;
    std::vector<std::string> images;  // the project's image files, in asset-list order
    std::vector<std::string> clip_names;
    std::optional<std::string> lod_label;
    GeneratorContext generator;
    bool spawn_selected = false;

    // Outputs, set by the widgets.
    bool changed = false;
    bool textures_changed = false;  // validated and shown at once (live preview)
    std::vector<std::string> edited_paths;
    std::optional<GeneratorAction> generator_action;
};

// Steps before the widgets: resolves the selection, keeps or builds the
// shared view, copies what a rollback needs and gathers the widgets' lists.
InspectorFrame prepare_inspector_frame(EditorApp& app);

// Steps after the widgets. `pointer_down`: a pointer button is held this
// pass; `keyboard_busy`: a widget other than the viewport holds the keyboard.
void finish_inspector_frame(EditorApp& app, InspectorFrame& frame, bool pointer_down, bool keyboard_busy);

// The selected object the single-selection widgets edit, or null.
Object* inspected_object(EditorApp& app, const InspectorFrame& frame);

}  // namespace zerel::editor
