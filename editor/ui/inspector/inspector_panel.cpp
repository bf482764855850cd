// The inspector panel, its header cases and the Environment window.
#include "editor/ui/inspector/inspector_panel.h"

#include <algorithm>

#include <imgui.h>
#include <imgui_internal.h>

#include "editor/app/editor_app.h"
#include "editor/edit/viewport_markers.h"
#include "editor/ui/glyphs.h"
#include "editor/ui/inspector/component_inspector.h"
#include "editor/ui/inspector/inspector_widgets.h"
#include "editor/ui/inspector/scene_settings.h"
#include "editor/ui/shell/menu_contents.h"
#include "editor/ui/window_places.h"

namespace zerel::editor {

namespace {

constexpr float kDegrees = 57.29578f;
constexpr float kRadians = 0.017453292f;
constexpr float kEnvironmentWidth = 310.0f;
constexpr const char* kEnvironmentTitle = "Environment";

// The context points into `frame.generator`, so it must not outlive the frame it was made from.
ComponentInspectorContext base_context(EditorApp& app, InspectorFrame& frame) {
    ComponentInspectorContext context;
    context.generator = &frame.generator;
    context.images = frame.images;
    context.effect_templates = app.scene.effects;
    context.clip_names = frame.clip_names;
    context.script_names = app.script_names;
    context.script_backend =
        app.script_names_backend.value_or(app.manifest.script_backend.value_or(ScriptBackend::Csharp));
    context.lod_summary = frame.lod_label;
    return context;
}

void scene_settings_case(EditorApp& app, InspectorFrame& frame) {
    ImGui::Dummy(ImVec2(0.0f, 12.0f));
    colored_label("Select an entity to edit its components. Scene settings:", kDim);
    ImGui::Dummy(ImVec2(0.0f, 8.0f));
    ImGui::Separator();
    section_heading("ENVIRONMENT");
    SceneSettingsFlags flags = environment_section(app.scene, frame.images);
    // OR-ed in, because the Environment window reports into the same frame later in the pass and
    // neither may wipe the other's change.
    frame.changed |= flags.changed;
    frame.textures_changed |= flags.textures_changed;
}

// Exactly one case runs per pass, tested in this order: shared view, player spawn, single object,
// scene settings. The first three return, so the settings show only when none of them applies.
void inspector_header(EditorApp& app, InspectorFrame& frame) {
    if (frame.shared_edit) {
        SharedEdit& view = *frame.shared_edit;
        ComponentInspectorContext context = base_context(app, frame);
        context.selection_kind = frame.spawn_selected ? 1 : 0;
        context.selection_ids = view.ids;
        context.selection_count = view.ids.size();
        context.contains_empty = view.any_empty;
        context.generated_outputs = view.generated_count;
        context.recorder.differing = &view.differs;
        // The widgets change `view.shared` here, so the paths the recorder collected are handed to
        // the frame afterwards to tell which fields were touched. The single-object case below
        // edits its object in place and hands over no paths.
        ComponentInspectorResult result =
            inspector_components_ui(view.shared, context, &inspector_state(app).shared_transform);
        frame.changed |= result.changed;
        frame.textures_changed |= result.textures_changed;
        if (result.generator_request) frame.generator_action = std::move(result.generator_request);
        frame.edited_paths = std::move(context.recorder.edits);
        return;
    }
    if (frame.primary && *frame.primary == kPlayerSpawnMarker) {
        frame.changed |= player_spawn_editor(app.scene);
        return;
    }
    if (Object* object = inspected_object(app, frame)) {
        // Static because the context keeps its address. A single object has no differing fields,
        // so one empty set serves every pass.
        static const PathSet kNone;
        ComponentInspectorContext context = base_context(app, frame);
        context.selection_kind = 2;
        context.selection_ids = {object->id};
        context.recorder.differing = &kNone;
        ComponentInspectorResult result = inspector_components_ui(*object, context, nullptr);
        frame.changed |= result.changed;
        frame.textures_changed |= result.textures_changed;
        if (result.generator_request) frame.generator_action = std::move(result.generator_request);
        return;
    }
    scene_settings_case(app, frame);
}

void environment_window(EditorApp& app, InspectorFrame& frame) {
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(
        ImVec2(viewport->WorkPos.x + viewport->WorkSize.x - 640.0f, viewport->WorkPos.y + 90.0f),
        default_place_condition(kEnvironmentTitle));
    // Begin clears this copy when the close button is pressed. It is written back after End, so
    // the window still completes this pass and is gone from the next.
    bool open = app.environment_open;
    // The window fits its body, which scrolls once it would pass 0.7 of the screen's height; the
    // body's height is the one it took in the previous pass.
    if (ImGui::Begin(kEnvironmentTitle, &open, ImGuiWindowFlags_AlwaysAutoResize)) {
        // Fetched before BeginChild, because inside the child the call would answer the child's
        // own storage.
        ImGuiStorage* storage = ImGui::GetStateStorage();
        const ImGuiID measured = ImGui::GetID("environment body height");
        const float limit = 0.7f * viewport->Size.y;
        const float width = kEnvironmentWidth - 2.0f * ImGui::GetStyle().WindowPadding.x;
        // On a screen 1000 high the limit is 700. The first pass has no stored height and uses
        // 700; a body measured at 400 gets 400 in the next pass, while one of 900 stays at 700 and
        // scrolls.
        ImGui::BeginChild("environment body",
                          ImVec2(width, std::min(storage->GetFloat(measured, limit), limit)), false);
        ImGui::BeginDisabled(!frame.editable);
        SceneSettingsFlags flags = environment_section(app.scene, frame.images);
        frame.changed |= flags.changed;
        frame.textures_changed |= flags.textures_changed;
        ImGui::EndDisabled();
        const ImGuiWindow* body = ImGui::GetCurrentWindow();
        // Both positions shift with the scroll offset, so their difference is the full content
        // height at any scroll position. At least 1 is stored, because BeginChild takes a height
        // of 0 as all the remaining space.
        storage->SetFloat(measured, std::max(body->DC.CursorMaxPos.y - body->DC.CursorStartPos.y, 1.0f));
        ImGui::EndChild();
    }
    ImGui::End();
    app.environment_open = open;
}

}  // namespace

bool keyboard_held_by_widget() {
    ImGuiContext& g = *GImGui;
    // A text field being typed in is the active item and owns the input text state; a held button
    // is active too, but under another ID. Without the zero test, two IDs of 0 would count as a
    // match while nothing is active.
    return g.ActiveId != 0 && g.ActiveId == g.InputTextState.ID;
}

bool player_spawn_editor(Scene& scene) {
    if (!scene.player_spawn) {
        colored_label("This scene has no player spawn.", kDim);
        return false;
    }
    PlayerSpawn& spawn = *scene.player_spawn;
    player_spawn_header();
    probe_item("Player spawn");
    colored_label("First-person start point (camera eye position)", kDim, 11.0f);
    ImGui::Dummy(ImVec2(0.0f, 8.0f));
    ImGui::Separator();
    section_heading("TRANSFORM");
    bool changed = vector_field_row("Position", spawn.position, VectorRowKind::Position);
    float yaw = spawn.yaw * kDegrees, pitch = spawn.pitch * kDegrees;
    ImGui::SetNextItemWidth(110.0f);
    // `|=` still calls the right side when `changed` is already true; with `||` this row would
    // vanish in a pass where the position changed.
    changed |= field_drag(Field{"##yaw", "spawn/yaw", "Heading; 0\u00B0 looks along -Z"}, yaw, 0.5f,
                          FloatRange{-360.0f, 360.0f}, "Yaw ", "\u00B0", 1);
    ImGui::SameLine();
    ImGui::SetNextItemWidth(110.0f);
    changed |= field_drag(Field{"##pitch", "spawn/pitch", "Look up (+) or down (-), at most \u00B183\u00B0"},
                          pitch, 0.25f, FloatRange{-83.0f, 83.0f}, "Pitch ", "\u00B0", 1);
    // Converted back only after a change, so an idle pass leaves the stored radians exactly as
    // they were. A yaw of 90 degrees is stored as about 1.5708.
    if (changed) {
        spawn.yaw = yaw * kRadians;
        spawn.pitch = pitch * kRadians;
    }
    return changed;
}

void inspector_panel_body(EditorApp& app, InspectorFrame& frame) {
    section_heading("INSPECTOR");
    if (frame.selection_note) {
        colored_label(*frame.selection_note, kAccent, 11.0f);
        tooltip_on_hover(
            "Fields below change only the primary (last selected) entity. Move, rotate and scale with "
            "the gizmo to change all of them.");
    }
    ImGui::BeginChild("inspector scroll");
    ImGui::PushItemWidth(ImGui::GetContentRegionAvail().x * 0.55f);
    ImGui::BeginDisabled(!frame.editable);
    inspector_header(app, frame);
    ImGui::EndDisabled();
    ImGui::PopItemWidth();
    ImGui::EndChild();
}

float apply_inspector_edits(EditorApp& app, float top, float bottom, bool windows_allowed) {
    InspectorFrame frame = prepare_inspector_frame(app);
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    float height = viewport->WorkSize.y - top - bottom;
    // The pivot (1, 0) pins the window's top right corner to this point, so a wider panel grows to
    // the left.
    ImGui::SetNextWindowPos(ImVec2(viewport->WorkPos.x + viewport->WorkSize.x, viewport->WorkPos.y + top),
                            ImGuiCond_Always, ImVec2(1.0f, 0.0f));
    ImGui::SetNextWindowSize(ImVec2(kInspectorWidth, height), ImGuiCond_Once);
    // The width is set only once and then left to the user within these bounds. Equal minimum and
    // maximum heights force the current height, so the panel follows a resized main window.
    ImGui::SetNextWindowSizeConstraints(ImVec2(kInspectorMinWidth, height),
                                        ImVec2(kInspectorMaxWidth, height));
    constexpr ImGuiWindowFlags kSide = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoMove |
                                       ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoBringToFrontOnFocus;
    float width = kInspectorWidth;
    if (ImGui::Begin("Inspector", nullptr, kSide)) inspector_panel_body(app, frame);
    width = ImGui::GetWindowSize().x;
    ImGui::End();
    if (app.environment_open && windows_allowed) environment_window(app, frame);
    // Must come after both windows, since both report into `frame`. It also runs when Begin
    // skipped the panel's body.
    finish_inspector_frame(app, frame, ImGui::IsAnyMouseDown(), keyboard_held_by_widget());
    return width;
}

}  // namespace zerel::editor
