// The viewport panel's pass: header bar, area and its response, drops,
// navigation, pointer routing, play input, scene publication, the view
// request, the frame image and what is painted over it.
//
// Contents: header bar · asset drop · play input · the pass.
#include "editor/ui/viewport/viewport_panel.h"

#include "editor/ui/ui_texture.h"

#include <fmt/format.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

#include "editor/app/editor_app.h"
#include "editor/command/command_hosts.h"
#include "editor/edit/framing.h"
#include "editor/ui/asset_drag.h"
#include "editor/ui/glyphs.h"
#include "editor/ui/menu_support.h"
#include "editor/ui/row_flow.h"
#include "editor/ui/ui_pass.h"
#include "editor/ui/viewport/asset_drop.h"
#include "editor/ui/viewport/effect_marker.h"
#include "editor/ui/viewport/keyboard_gate.h"
#include "editor/ui/viewport/navigation.h"
#include "editor/ui/viewport/play_game_ui.h"
#include "editor/ui/viewport/play_input.h"
#include "editor/ui/viewport/selection_rules.h"
#include "editor/ui/viewport/view_geometry.h"
#include "editor/ui/viewport/viewport_paint.h"
#include "editor/ui/viewport/viewport_pointer.h"
#include "editor/ui/viewport/viewport_state.h"
#include "editor/ui/viewport/worker_link.h"

namespace zerel::editor {

namespace {

// NoDecoration removes the title bar, the scrollbar and the resize grip, so the panel has just the
// place and size it is given on each pass. NoBringToFrontOnFocus keeps a click in the viewport
// from raising it over windows that lie above it.
constexpr ImGuiWindowFlags kViewportFlags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                            ImGuiWindowFlags_NoSavedSettings |
                                            ImGuiWindowFlags_NoBringToFrontOnFocus;

// Rounds to the nearest 1/32 of a point: 100.02 * 32 = 3200.64, which rounds to 3201 and gives
// 100.03125.
float snap_to_32(float value) { return std::round(value * 32.0f) / 32.0f; }

Vec2 vec(ImVec2 v) { return {v.x, v.y}; }

// Writes at 11 points whatever the current font size: with a font of 13 points at window scale 1
// the scale becomes 11/13, about 0.85. The scale is left at 1 afterwards, not at the value it had
// before. The text goes in as a begin and end pointer, so the view needs no terminating zero.
void small_label(std::string_view text, ImU32 colour) {
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    ImGui::SetWindowFontScale(11.0f / ImGui::GetFontSize() * ImGui::GetCurrentWindow()->FontWindowScale);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::SetWindowFontScale(1.0f);
    ImGui::PopStyleColor();
}

// Refers to the last submitted item, so it has to be called before the next widget is submitted.
// The text passes through "%s", which keeps a percent sign in it from being read as a format.
void viewport_hover_text(const char* text) {
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", text);
}

// ---- Header bar ----------------------------------------------------------------------------------

const char* tool_name(GizmoTool tool) {
    // These strings have to match the ones viewport_header_bar compares hosts.gizmo_tool with,
    // since the tool makes a round trip through them on each pass. Move is the fallback in both
    // directions.
    return tool == GizmoTool::Rotate ? "rotate" : tool == GizmoTool::Scale ? "scale" : "move";
}

// Used for the table column and for the drag field in it; the two have to agree for the field to
// fill its column.
constexpr float kSnapValueWidth = 110.0f;

// Edits the settings in place: the rows hold pointers to the fields, so a change counts at once
// and there is nothing to confirm when the popup closes.
void snap_menu(SnapSettings& snap) {
    small_label("Hold Ctrl while dragging a handle", kDimGrey);
    // A popup sizes itself to its content: the value column needs a width of its own.
    if (ImGui::BeginTable("##snap_steps", 2, ImGuiTableFlags_SizingFixedFit)) {
        ImGui::TableSetupColumn("##label", ImGuiTableColumnFlags_WidthFixed);
        ImGui::TableSetupColumn("##value", ImGuiTableColumnFlags_WidthFixed, kSnapValueWidth);
        struct Row {
            const char* label;
            float* value;
            float min, max, speed;
            const char* format;
        };
        // The order is minimum, maximum, speed, while DragFloat takes the speed first, so the call
        // below swaps them. Each minimum lies above zero, so no step can be set to zero here.
        const Row rows[] = {{"Move", &snap.move_step, 0.001f, 100.0f, 0.01f, "%.3f m"},
                            {"Rotate", &snap.rotate_step, 0.1f, 180.0f, 0.5f, "%.1f°"},
                            {"Scale", &snap.scale_step, 0.001f, 10.0f, 0.01f, "%.3f"}};
        for (const Row& row : rows) {
            ImGui::TableNextRow();
            ImGui::TableNextColumn();
            ImGui::TextUnformatted(row.label);
            ImGui::TableNextColumn();
            // The three fields share the label "##step"; the row's name on the ID stack is what
            // keeps dragging one of them from moving the others.
            ImGui::PushID(row.label);
            ImGui::SetNextItemWidth(kSnapValueWidth);
            // AlwaysClamp holds a value typed in with Ctrl+click to the row's range too; without
            // it the range would bind dragging only.
            ImGui::DragFloat("##step", row.value, row.speed, row.min, row.max, row.format,
                             ImGuiSliderFlags_AlwaysClamp);
            note_item(std::string("Snap ") + row.label);
            ImGui::PopID();
        }
        ImGui::EndTable();
    }
    ImGui::Checkbox(
        "Surface: the horizontal move handle lands the selection on the surface under the pointer (world "
        "axes)",
        &snap.surface_placement);
}

// Each button acts on the camera directly and closes the popup. The fly speed field is no such
// button, so the menu stays open while it is dragged.
void view_menu(EditorApp& app, ViewportState& state) {
    struct Preset {
        const char* label;
        float yaw, pitch;
    };
    constexpr float kPi = 3.14159265f;
    // Angles are in radians, and a preset sets yaw and pitch only, leaving the rest of the camera
    // as it is. Top and Bottom stop 0.001 short of a quarter turn (1.5707963), so the view is
    // never exactly vertical. The keys in the labels are plain text; nothing here listens for
    // them.
    const Preset presets[] = {{"Front    1", 0, 0},
                              {"Back    Ctrl+1", kPi, 0},
                              {"Right    3", kPi / 2, 0},
                              {"Left    Ctrl+3", -kPi / 2, 0},
                              {"Top    7", 0, 1.5697963f},
                              {"Bottom    Ctrl+7", 0, -1.5697963f},
                              {"Perspective (3/4)    5", 0.65f, 0.32f}};
    // One column of buttons, one width, their labels left-aligned as in a menu.
    constexpr const char* kFrameSelected = "Frame selected    F";
    constexpr const char* kFrameAll = "Frame all    Home";
    float width = std::max(ImGui::CalcTextSize(kFrameSelected).x, ImGui::CalcTextSize(kFrameAll).x);
    for (const Preset& preset : presets) width = std::max(width, ImGui::CalcTextSize(preset.label).x);
    const ImGuiStyle& style = ImGui::GetStyle();
    const float fly_label = ImGui::CalcTextSize("Fly speed").x + style.ItemSpacing.x;
    // "400.00 m/s" is the field's upper limit in its own format, the widest text it has to show.
    // Raise the limit below and this sample has to grow with it.
    width = std::max(width, fly_label + ImGui::CalcTextSize("400.00 m/s").x);
    const ImVec2 size(width + style.FramePadding.x * 2.0f, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_ButtonTextAlign, ImVec2(0.0f, 0.5f));
    // Submits the button at the common width and reports the click, so the caller can act in the
    // same pass. CloseCurrentPopup does not leave the function: the rest of the menu is still
    // submitted, and the pushed style is still popped.
    auto button = [&](const char* label) {
        const bool clicked = ImGui::Button(label, size);
        note_item(label);
        if (clicked) ImGui::CloseCurrentPopup();
        return clicked;
    };
    for (const Preset& preset : presets)
        if (button(preset.label)) {
            app.camera.yaw = preset.yaw;
            app.camera.pitch = preset.pitch;
        }
    ImGui::Separator();
    if (button(kFrameSelected)) frame_selected_entities(app.scene, app.selection, app.camera);
    if (button(kFrameAll)) frame_all_entities(app.scene, app.camera);
    // Popped before the fly speed row, so the left alignment holds for the buttons above only.
    ImGui::PopStyleVar();
    ImGui::Separator();
    ImGui::TextUnformatted("Fly speed");
    ImGui::SameLine();
    // The row as wide as the buttons above it, which are widened to hold it.
    ImGui::SetNextItemWidth(size.x - fly_label);
    // The same field goes to navigate_camera on each pass, so a new speed counts for flying
    // without further steps.
    ImGui::DragFloat("##fly_speed", &state.fly_speed, 0.1f, 0.25f, 400.0f, "%.2f m/s",
                     ImGuiSliderFlags_AlwaysClamp);
    note_item("##fly_speed");
}

// Gathers the changes of all the checkboxes and sends the view settings once at the end, and only
// when one of them was toggled. Grid stands outside the disabled block, so it can be changed in
// raster mode as well.
void render_menu(EditorApp& app, bool path_trace) {
    RenderSettings& settings = app.render_settings;
    if (!path_trace) small_label("Denoising applies to Path trace", kDimGrey);
    // Without a worker the status is not asked for and the NVIDIA RR checkbox is left out.
    const bool rr_available = app.pipeline.worker && app.pipeline.worker->status().nvidia_rr_available;
    ImGui::BeginDisabled(!path_trace);
    bool changed = false;
    if (rr_available) {
        // The compound assignment always evaluates its right side, so the checkbox is drawn even
        // when an earlier one has changed. A short-circuiting "changed || ..." would drop widgets
        // from that pass.
        changed |= ImGui::Checkbox("NVIDIA RR", &settings.nvidia_denoise);
        note_item("NVIDIA RR");
        viewport_hover_text("NVIDIA DLSS Ray Reconstruction at native resolution.");
    }
    // The portable denoiser stays as set while Ray Reconstruction is asked for.
    ImGui::BeginDisabled(settings.nvidia_denoise);
    // This checkbox sits in two nested disabled blocks, one for raster mode and one for NVIDIA RR,
    // and each needs its own EndDisabled below.
    changed |= ImGui::Checkbox("Denoise", &settings.denoise);
    note_item("Denoise");
    viewport_hover_text("Portable temporal and spatial filtering.");
    ImGui::EndDisabled();
    ImGui::EndDisabled();
    ImGui::Separator();
    changed |= ImGui::Checkbox("Grid", &settings.grid);
    if (changed) app.send_view_settings_changed();
}

// The toolbar group at the right end of the header's first row: from the right edge Render, View,
// Frame [F]. Returns its left edge in screen space.
float viewport_toolbar(EditorApp& app, ViewportState& state, float row_y) {
    const ImGuiStyle& style = ImGui::GetStyle();
    // Has to mirror the buttons below: three labels, frame padding on both sides of each (six in
    // all) and two gaps. A further button or a changed label must be counted here too, or the
    // group no longer ends at the right edge.
    const float widths = ImGui::CalcTextSize("Render").x + ImGui::CalcTextSize("View").x +
                         ImGui::CalcTextSize("Frame [F]").x + style.FramePadding.x * 6 +
                         style.ItemSpacing.x * 2;
    // A window-local position, as SetCursorPos expects. With a content edge at 1000, a spacing of
    // 8 and a group 200 wide it is 792; for a window at x = 300 the function then returns 1092 in
    // screen space.
    const float left = ImGui::GetWindowContentRegionMax().x - style.ItemSpacing.x - widths;
    ImGui::SetCursorPos(ImVec2(left, row_y));
    if (ImGui::Button("Frame [F]")) frame_selected_entities(app.scene, app.selection, app.camera);
    note_item("Frame [F]");
    viewport_hover_text("Frame the selection (Home frames everything)");
    ImGui::SameLine();
    if (ImGui::Button("View")) ImGui::OpenPopup("##view_menu");
    note_item("View");
    if (begin_popup_below_item("##view_menu")) {
        view_menu(app, state);
        ImGui::EndPopup();
    }
    ImGui::SameLine();
    if (ImGui::Button("Render")) ImGui::OpenPopup("##render_menu");
    note_item("Render");
    if (begin_popup_below_item("##render_menu")) {
        render_menu(app, path_trace_requested(app));
        ImGui::EndPopup();
    }
    return ImGui::GetWindowPos().x + left;
}

// Keeps the tool and the axes in step with the command hosts while drawing the row. The hosts'
// values are read first, the widgets may change them, and the result is written back at the end.
// The pass skips this function in fullscreen and in an exported game, and then neither direction
// of the exchange takes place.
void viewport_header_bar(EditorApp& app, EditorUi& ui, ViewportState& state) {
    CommandHosts& hosts = command_hosts(app);
    // The gizmo.tool command and the W/E/R keys meet here.
    if (hosts.gizmo_tool != state.seen_tool) {
        // Runs only when the host's string differs from the one written at the end of the last
        // run, which means that it was set from elsewhere. Otherwise ui.gizmo_tool wins: after a
        // change there from move to scale, the host still says "move", equal to seen_tool, and is
        // overwritten below. An unknown string selects Move.
        ui.gizmo_tool = hosts.gizmo_tool == "rotate"  ? GizmoTool::Rotate
                        : hosts.gizmo_tool == "scale" ? GizmoTool::Scale
                                                      : GizmoTool::Move;
    }
    // The axes have no remembered value as the tool has: the host's string is taken on each run,
    // and anything but "local" means world. A change of state.space made outside this function is
    // therefore lost unless the host is changed as well.
    state.space = hosts.gizmo_space == "local" ? GizmoSpace::Local : GizmoSpace::World;

    // The toolbar first, so that the rest of the row knows where it has to stop: in a narrow
    // panel the later items go on to further rows instead of running under it.
    const ImVec2 row_start = ImGui::GetCursorPos();
    // A limit in screen space. Laying out the toolbar has moved the cursor, so the saved start of
    // the row is restored before the left part is drawn.
    const float limit = viewport_toolbar(app, state, row_start.y) - ImGui::GetStyle().ItemSpacing.x;
    ImGui::SetCursorPos(row_start);
    const float pad = ImGui::GetStyle().FramePadding.x * 2;
    auto text_width = [](const char* text) { return ImGui::CalcTextSize(text).x; };
    // Called before each further item with the width that item will really take: the plain text
    // width for selectables, text plus pad for buttons, and small_width for 11-point labels. A
    // width given too small lets the item run under the toolbar.
    auto next = [&](float width) { same_line_if_room(width, limit); };

    auto small_width = [](const std::string& text) {
        // Measures at the size small_label draws with, without touching the window's font scale.
        return ImGui::GetFont()->CalcTextSizeA(11.0f, FLT_MAX, 0.0f, text.c_str()).x;
    };
    const bool path_trace = path_trace_requested(app);
    std::string samples;
    if (path_trace) {
        const RenderSettings& settings = app.render_settings;
        // The first case that holds is shown: compiling, then the samples per frame while Ray
        // Reconstruction is both asked for and active, then the accumulated count. With 4 samples
        // per frame the second case reads "4 spp/frame".
        samples = app.render_stats.path_tracer_compiling ? std::string("compiling path tracer")
                  : settings.nvidia_denoise && app.render_stats.reconstruction_active
                      ? fmt::format("{} spp/frame", settings.samples_per_frame)
                      : fmt::format("{} spp", app.accumulated_samples);
    }
    const bool tools = !ui.player_view && !app.playing;
    const char* axes = state.space == GizmoSpace::Local ? "Local" : "World";
    const std::string view_name = ui.player_view ? "GAME" : "SCENE VIEW";
    // The header keeps to one row (a second one moves the picture): where the whole row does not fit,
    // as with the compiling note at 1280x720, the view's name gives way first.
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    // Adds up the widths of the items drawn below, before any of them is drawn. Only the axes and
    // Snap buttons have frame padding, hence two pads; the tool names are selectables sized to
    // their text. An item added to the row has to be added here.
    float row = text_width("Raster") + text_width("Path trace") + spacing;
    if (path_trace) row += small_width(samples) + spacing;
    if (tools)
        row += 2 * spacing + text_width("|") + text_width("Move") + text_width("Rotate") +
               text_width("Scale") + text_width(axes) + text_width("Snap") + 2 * pad + 5 * spacing;
    const float named = small_width(view_name) + text_width("|") + 2 * spacing;
    // Compared in screen space like the limit; the 10 is the indent applied below. With the window
    // at x = 300, a row start of 0, a name part of 90 and a row of 500 the sum is 900, so the name
    // is shown while the limit is at least 900.
    const bool show_name = ImGui::GetWindowPos().x + row_start.x + 10.0f + named + row <= limit;

    ImGui::Indent(10.0f);
    ImGui::AlignTextToFramePadding();
    // Without the name, Raster is the first item of the row, so the call that would place it
    // beside a predecessor is in here as well.
    if (show_name) {
        small_label(view_name, kDimGrey);
        next(text_width("|"));
        ImGui::TextDisabled("|");
        next(text_width("Raster"));
    }
    // A click on the mode already in use changes nothing. The local path_trace keeps the value
    // from the start of the function, so the rest of this row is drawn as it was measured.
    if (ImGui::Selectable("Raster", !path_trace, 0, ImGui::CalcTextSize("Raster")) && path_trace)
        app.render_settings.mode = "Raster";
    note_item("Raster");
    next(text_width("Path trace"));
    if (ImGui::Selectable("Path trace", path_trace, 0, ImGui::CalcTextSize("Path trace")) && !path_trace)
        app.render_settings.mode = "PathTrace";
    note_item("Path trace");
    // Asks again after both selectables and compares with the earlier answer, so the settings are
    // sent once and only when the mode has really changed.
    if (path_trace_requested(app) != path_trace) app.send_view_settings_changed();
    if (path_trace) {
        next(small_width(samples));
        small_label(samples, kAccent);
        note_item(samples);
    }
    if (tools) {
        next(text_width("|"));
        ImGui::TextDisabled("|");
        struct Tool {
            const char* label;
            GizmoTool tool;
            const char* tip;
        };
        const Tool tools[] = {{"Move", GizmoTool::Move, "Move tool [W]"},
                              {"Rotate", GizmoTool::Rotate, "Rotate tool [E]"},
                              {"Scale", GizmoTool::Scale, "Scale tool [R]"}};
        for (const Tool& tool : tools) {
            next(text_width(tool.label));
            if (ImGui::Selectable(tool.label, ui.gizmo_tool == tool.tool, 0, ImGui::CalcTextSize(tool.label)))
                ui.gizmo_tool = tool.tool;
            note_item(tool.label);
            viewport_hover_text(tool.tip);
        }
        next(text_width(axes) + pad);
        // The label was chosen before the click, so the button shows the new axes on the next
        // pass. The new value itself is written to the host below in this one.
        if (ImGui::Button(axes))
            state.space = state.space == GizmoSpace::Local ? GizmoSpace::World : GizmoSpace::Local;
        note_item(axes);
        viewport_hover_text("Handle axes: world or the entity's own rotation. Scale always uses local axes.");
        next(text_width("Snap") + pad);
        if (ImGui::Button("Snap")) ImGui::OpenPopup("##snap_menu");
        note_item("Snap");
        if (begin_popup_below_item("##snap_menu")) {
            snap_menu(app.snap);
            ImGui::EndPopup();
        }
    }
    ImGui::Unindent(10.0f);
    hosts.gizmo_tool = tool_name(ui.gizmo_tool);
    // Has to equal the string just written to the host; the comparison at the top relies on it to
    // tell a command's change from this function's own.
    state.seen_tool = hosts.gizmo_tool;
    hosts.gizmo_space = state.space == GizmoSpace::Local ? "local" : "world";
}

// ---- Asset drop ----------------------------------------------------------------------------------

void run_command(EditorApp& app, std::string_view name, JsonMap arguments) {
    // Does nothing when no command runner is set; the caller is not told.
    if (app.run_named_command) app.run_named_command(app, name, JsonValue(std::move(arguments)));
}

JsonValue point_json(Vec3 p) { return JsonValue(JsonArray{JsonValue(p.x), JsonValue(p.y), JsonValue(p.z)}); }

// Takes a drop on the viewport; while an asset is dragged over it, the colour of the outline that the
// panel draws over the frame (drawn here, the frame image would cover it).
std::optional<ImU32> asset_drop(EditorApp& app, const ScreenRect& rect) {
    // The item calls below refer to the last submitted item, which has to be the viewport area, so
    // this function must run before the panel submits anything else. When what is dragged is no
    // asset, or nothing is dragged, it leaves before the payload is dereferenced.
    const ImGuiPayload* payload = ImGui::GetDragDropPayload();
    const std::optional<std::string> dragged = asset_payload_path(payload);
    if (!dragged) return std::nullopt;
    const std::string& path = *dragged;
    const AssetKind kind = asset_payload_kind(*payload);
    std::optional<ImU32> outline;
    // During a drag the widget the asset came from is still the active item, which would normally
    // block hovering; the flag lifts that. Kinds that cannot be dropped get a grey outline instead
    // of none.
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem))
        outline = droppable(kind) ? kAccent : kDimGrey;
    if (!ImGui::BeginDragDropTarget()) return outline;
    // Gives a payload only on the pass in which the button is released over the area. The default
    // highlight is off because the panel draws the outline itself.
    const ImGuiPayload* dropped =
        ImGui::AcceptDragDropPayload(kAssetPayloadType, ImGuiDragDropFlags_AcceptNoDrawDefaultRect);
    ImGui::EndDragDropTarget();
    // An asset of a kind that cannot be dropped ends here, with nothing run.
    if (!dropped || !droppable(kind)) return outline;
    const Ray ray = pointer_ray(app.camera, rect, vec(ImGui::GetIO().MousePos));
    const DropDecision decision = decide_drop(app.scene, app.camera, ray, kind);
    JsonMap arguments;
    switch (decision.action) {
        case DropAction::AssignTexture:
        case DropAction::AssignAudio: {
            // Both assign actions need decision.entity to be set, as it is dereferenced without a
            // check. The target becomes the whole selection before the update runs.
            app.selection = {*decision.entity};
            JsonMap inner;
            // Builds a nested patch that names just the one field, for a texture {"id": 7,
            // "patch": {"material": {"base_color_texture": path}}}; audio uses "audio" and "clip"
            // in the same shape.
            if (decision.action == DropAction::AssignTexture) {
                JsonMap material;
                material.insert_or_assign("base_color_texture", JsonValue(path));
                inner.insert_or_assign("material", JsonValue(std::move(material)));
            } else {
                JsonMap audio;
                audio.insert_or_assign("clip", JsonValue(path));
                inner.insert_or_assign("audio", JsonValue(std::move(audio)));
            }
            arguments.insert_or_assign("id", JsonValue(*decision.entity));
            arguments.insert_or_assign("patch", JsonValue(std::move(inner)));
            run_command(app, "object.update", std::move(arguments));
            break;
        }
        case DropAction::NoEntity:
            app.report_error(kDropOntoEntity);
            break;
        case DropAction::InstantiateModel:
        case DropAction::InstantiatePrefab:
            // Models and prefabs take the same arguments, the path as dragged and a position as
            // [x, y, z]; only the command's name differs.
            arguments.insert_or_assign("path", JsonValue(path));
            arguments.insert_or_assign("position", point_json(decision.position));
            run_command(
                app,
                decision.action == DropAction::InstantiateModel ? "asset.instantiate" : "prefab.instantiate",
                std::move(arguments));
            break;
        case DropAction::Import:
            // Unlike the instantiate commands, the import takes a list, here of one path, and that
            // path is joined to the project root.
            arguments.insert_or_assign("paths",
                                       JsonValue(JsonArray{JsonValue((app.project_root / path).string())}));
            run_command(app, "asset.import", std::move(arguments));
            break;
        case DropAction::Discard:
            break;
    }
    return outline;
}

// ---- Play input ----------------------------------------------------------------------------------

bool movement_key_event(const FrameInput& input) {
    // Only the key is compared, so a release counts as much as a press. A name that ui_key_by_name
    // does not know gives an empty optional, which equals no key.
    for (const UiInputEvent& event : input.events)
        if (const auto* key = std::get_if<KeyEvent>(&event))
            for (const char* name : {"W", "A", "S", "D", "Space"})
                if (ui_key_by_name(name) == key->key) return true;
    return false;
}

bool focus_lost(const FrameInput& input) {
    return std::any_of(input.events.begin(), input.events.end(),
                       [](const UiInputEvent& event) { return std::holds_alternative<FocusLost>(event); });
}

// Capture, keys, look, jump and probes of this pass; the look, the jump and the probes the mailbox
// took go with the view request.
MailboxSubmission play_input(EditorApp& app, EditorUi& ui, const GameFrame& game, bool focused, bool clicked,
                             bool keyboard, bool keyboard_not_taken, bool first_pass, const FrameInput& input,
                             ImGuiID area_id) {
    const ImGuiIO& io = ImGui::GetIO();
    const bool first_person = app.playing && app.scene.player_spawn.has_value();
    const PointerRequest request = app.playing ? pointer_request_of(game.pointer) : PointerRequest::Default;
    // Runs before the early return for a stopped game, so that a capture still held when play ends
    // is decided on too. The game's own pointer request counts only while playing.
    const CaptureOutcome capture =
        pointer_capture({app.playing, first_person, app.paused, request, ui.mouse_captured, clicked,
                         ui.profiler_open, app.preferences_open, focused, ui.player_view,
                         ui.viewport_rect && rect_contains(*ui.viewport_rect, vec(io.MousePos))});
    ui.mouse_captured = capture.captured;
    // Commands go to the window only when the state changes, and always as a pair: a grabbed
    // cursor is hidden, a released one is shown.
    if (capture.changed && app.ui) {
        app.ui->send_viewport_command({ViewportCommand::Kind::CursorGrab, capture.captured});
        app.ui->send_viewport_command({ViewportCommand::Kind::CursorVisible, !capture.captured});
    }
    if (capture.request_focus) ImGui::SetFocusID(area_id, ImGui::GetCurrentWindow());
    // Outside play the empty submission leaves look, jump and probes of the view request at their
    // defaults.
    if (!app.playing) return {};
    std::vector<UiKey> held;
    for (int key = 0; key < IM_ARRAYSIZE(io.KeysDown); ++key)
        if (io.KeysDown[key]) held.push_back(static_cast<UiKey>(key));
    const HeldKeys keys{
        held,
        io.KeyShift,
        io.KeyCtrl,
        io.KeyAlt,
        {io.MouseDown[0], io.MouseDown[1], io.MouseDown[2], io.MouseDown[3], io.MouseDown[4]}};
    PlayFrameInput frame;
    frame.first_person = first_person;
    frame.captured = ui.mouse_captured;
    frame.paused = app.paused;
    frame.playing = app.playing;
    frame.first_pass_of_frame = first_pass;
    frame.pointer_delta = vec(io.MouseDelta);
    frame.raw_motion = ui.raw_motion;
    // The false turns key repeat off, so a held Space counts as one press and not as a series of
    // jumps.
    frame.space_presses = ImGui::IsKeyPressed(ui_key_by_name("Space").value_or(0), false) ? 1 : 0;
    frame.movement_key_event = movement_key_event(input);
    frame.keyboard_not_taken = keyboard_not_taken;
    const PlayFrameOutput output = play_frame_input(frame);
    std::vector<LatencyProbe> probes;
    // fetch_add returns the value before the addition, so the extra 1 makes the probe carry the
    // new count: a counter at 41 becomes 42 and the probe is number 42. Without the instant of a
    // last frame, the clock's present time is used.
    if (output.probe)
        probes.push_back(ui_probe(ui.last_frame_instant.value_or(app.clock()),
                                  app.gameplay_input->input_counter()->fetch_add(1) + 1));
    MailboxSubmission submission =
        mailbox_submission(output, std::move(probes), app.gameplay_input->native_input_seen());
    // Each probe also travels with the gameplay input as a trace under the same number, which lets
    // the two be matched later. The probes themselves stay in the submission for the view request.
    std::vector<InputTrace> traces;
    for (const LatencyProbe& probe : submission.probes)
        traces.push_back(
            InputTrace{.received_at = probe.input, .source = probe.source, .input_id = probe.sequence});
    const bool capture_flag = first_person && ui.mouse_captured && !app.paused;
    // The look and the jump are handed to the game here and returned for the view request as well.
    // If the submission fails, the empty result below keeps the request from carrying motion that
    // the game did not take.
    const std::optional<InputTime> latched =
        app.gameplay_input->submit_local(gameplay_key_set(keys, keyboard), submission.look.x,
                                         submission.look.y, submission.jump, capture_flag, std::move(traces));
    if (!latched) return {};  // the mailbox dropped them
    for (LatencyProbe& probe : submission.probes) probe.latch = *latched;
    return submission;
}

// Draws a circle for the effect's reach and a cross at its attachment point, and nothing unless
// the effect editor is open with its bounds shown.
void effect_preview_marker(const EditorApp& app, const ScreenRect& rect, ImDrawList& draw) {
    const EffectEditorState& editor = app.effect_editor;
    if (!editor.open || !editor.show_bounds) return;
    const Mat4 view_projection = view_projection_for(app.camera, rect);
    const Vec3 position{editor.attachment[0], editor.attachment[1], editor.attachment[2]};
    const Vec4 clip = view_projection * Vec4{position.x, position.y, position.z, 1.0f};
    // Written as a negated range test so that a NaN also leaves: with clip.w at 0 and clip.z at 0
    // the quotient is NaN, and both comparisons are false. Points outside the depth range 0 to 1
    // are skipped.
    if (!(clip.z / clip.w >= 0.0f && clip.z / clip.w <= 1.0f)) return;
    const std::optional<Vec2> centre = project_to_screen(view_projection, rect, position);
    if (!centre) return;
    const float reach = effect_reach(editor.document.emitters);
    const std::optional<Vec2> top = project_to_screen(view_projection, rect, position + Vec3{0, reach, 0});
    // The radius in points is the distance on screen between the centre and a point `reach` above
    // it in the world, so it shrinks as the camera moves away. NAN marks a top point that could
    // not be projected.
    float radius = top ? distance(*centre, *top) : NAN;
    // The negation catches NaN as well as too large a radius; both become twice the viewport's
    // height, 1200 for a height of 600.
    if (!(radius <= 2.0f * rect_height(rect))) radius = 2.0f * rect_height(rect);
    const ImVec2 c(centre->x, centre->y);
    draw.AddCircle(c, radius, IM_COL32(120, 190, 240, 255), 0, 1.0f);
    draw.AddLine(ImVec2(c.x - 7, c.y), ImVec2(c.x + 7, c.y), IM_COL32(255, 255, 0, 255), 2.0f);
    draw.AddLine(ImVec2(c.x, c.y - 7), ImVec2(c.x, c.y + 7), IM_COL32(255, 255, 0, 255), 2.0f);
}

// Rate and mean interval of a frame timing over the last second.
std::pair<double, double> rate_of(const FrameTiming& timing, MonotonicInstant now) {
    return {timing.frames_per_second(now), timing.mean_frame_ms(now)};
}

// "LOD …" with the triangle counts of levels 0 up to the highest level in use; empty without LOD objects.
std::string lod_overlay_line(const LodStatistics& lod) {
    if (lod.objects == 0) return {};
    // Starts at 1, so level 0 is listed even with no instance on it. Instances of {5, 0, 2, 0}
    // give 3 levels: the empty one in the middle is listed, the one at the end is not.
    size_t levels = 1;
    for (size_t level = 0; level < lod.instances.size(); ++level)
        if (lod.instances[level] > 0) levels = level + 1;
    std::string triangles;
    for (size_t level = 0; level < levels; ++level)
        triangles += (level ? " / " : "") + std::to_string(lod.triangles[level]);
    // The line break comes first because the overlay appends this to the end of another line; an
    // empty result then leaves no blank line behind.
    return fmt::format("\nLOD {} objects  ·  {} switches  ·  triangles per level {}", lod.objects,
                       lod.switches, triangles);
}

void statistics_overlay(const EditorApp& app, const EditorUi& ui, const ScreenRect& rect, ImDrawList& draw) {
    // One reading of the clock for both timings, so the two rates describe the same last second.
    const MonotonicInstant now = app.clock();
    const auto [render_fps, render_ms] = rate_of(app.render_frame_timing, now);
    const auto [ui_fps, ui_ms] = rate_of(app.ui_frame_timing, now);
    (void)ui_ms;
    const WorkerStatusReport status =
        app.pipeline.worker ? app.pipeline.worker->status() : WorkerStatusReport{};
    const RenderStats& stats = app.render_stats;
    const std::string gpu = app.gpu_viewport_ms ? fmt::format("{:.2f} ms", *app.gpu_viewport_ms)
                                                : std::string("pending / unavailable");
    // The dash stays until the history holds a response; then the time runs from the receipt of
    // the input to the end of the interface's work for it.
    std::string latency = "—";
    if (const auto response = app.frame_history->latest_input_response())
        latency = fmt::format(
            "{:.2f} ms",
            std::chrono::duration<double, std::milli>(response->ui_completed - response->received).count());
    const bool path_trace = path_trace_requested(app);
    // Named in the overlay only when it is asked for, active and the mode is path tracing; the
    // setting alone is not enough.
    const bool reconstruction =
        path_trace && app.render_settings.nvidia_denoise && stats.reconstruction_active;
    const std::string text = fmt::format(
        "{:.0f} render FPS  ·  {:.2f} ms/frame  ·  {:.0f} UI FPS\n"
        "{:.2f} ms UI  ·  {:.2f} ms update  ·  {:.2f} ms prepare\n"
        "GPU {}  ·  {:.2f} ms queue / callback\n"
        "Input ➡ UI GPU {}\n"
        "{} draws  ·  {} objects  ·  {}{}\n"
        "{} × {}  ·  {}{}\n"
        "F8: profiler  ·  Alt+Enter: return to window",
        render_fps, render_ms, ui_fps, ui.ui_pass_ms, stats.update_ms, stats.prepare_ms, gpu, stats.queue_ms,
        latency, stats.draws, stats.objects, counted(status.workers, "CPU worker"),
        lod_overlay_line(app.lod_statistics), stats.size[0], stats.size[1],
        path_trace ? "Path trace" : "Raster", reconstruction ? "  ·  NVIDIA RR" : "");
    // The text starts 16 points from the corner and the box reaches 8 beyond the text on each
    // side, so the box itself keeps 8 points from the edge. The box is drawn before the text,
    // which it would otherwise cover.
    const ImVec2 at(rect.min_x + 16, rect.min_y + 16);
    const ImVec2 size = ImGui::GetFont()->CalcTextSizeA(13.0f, 1e9f, 0.0f, text.c_str());
    draw.AddRectFilled(ImVec2(at.x - 8, at.y - 8), ImVec2(at.x + size.x + 8, at.y + size.y + 8),
                       IM_COL32(0, 0, 0, 190), 5.0f);
    draw.AddText(ImGui::GetFont(), 13.0f, at, IM_COL32_WHITE, text.c_str());
    note_item(text);
}

// A third of the way down, above the middle where the game's crosshair and first picture will be.
void paint_starting(ImDrawList& draw, const ScreenRect& rect) {
    const char* starting = "Starting\u2026";
    const float size = 17.0f;
    const ImVec2 extent = ImGui::GetFont()->CalcTextSizeA(size, FLT_MAX, 0.0f, starting);
    draw.AddText(ImGui::GetFont(), size,
                 ImVec2((rect.min_x + rect.max_x - extent.x) / 2, rect.min_y + (rect.max_y - rect.min_y) / 3),
                 ImGui::GetColorU32(ImGuiCol_Text), starting);
    note_item(starting);
}

// The first case that holds wins, so the order matters: a game with a player spawn comes before
// the exported game in general, and flying before the player view. The pieces are parted by the
// separator fitting_hint splits at, and those at the end are the first to be dropped in a narrow
// viewport.
std::string hint_text(const EditorApp& app, const EditorUi& ui, const ViewportState& state) {
    // Esc never stops an exported game: the game ends when its window closes.
    if (app.playing && app.scene.player_spawn)
        return ui.exported_game ? "Click to look  ·  WASD move  ·  Shift sprint  ·  Space jump  ·  Alt+Enter "
                                  "fullscreen  ·  Esc releases the mouse"
                                : "Click to look  ·  WASD move  ·  Shift sprint  ·  Space jump  ·  Alt+Enter "
                                  "fullscreen  ·  Esc release / stop";
    if (ui.exported_game) return "Click to play  ·  Alt+Enter fullscreen  ·  Esc releases the mouse";
    if (state.mouse_look && !app.playing)
        return fmt::format(
            "Flying {:.1f} m/s  ·  WASD move  ·  Q / E down / up  ·  Shift faster  ·  Scroll speed",
            state.fly_speed);
    if (app.playing || ui.player_view)
        return "Alt+Enter fullscreen  ·  Esc to stop  ·  WASD / Space / Shift available to gameplay scripts";
    return "RMB look + WASD fly  ·  Alt+LMB orbit  ·  MMB pan  ·  Scroll zoom  ·  W / E / R move / rotate / "
           "scale  ·  "
           "Ctrl snap  ·  F frame";
}

}  // namespace

// Made on first use and kept in the EditorUi, so drags, hover and fly speed last from pass to
// pass. The reference holds as long as ui.viewport is not replaced.
ViewportState& viewport_state(EditorUi& ui) {
    if (!ui.viewport) ui.viewport = std::make_shared<ViewportState>();
    return *ui.viewport;
}

// One pass of the panel, whose steps depend on their order: the area button gives hover, click and
// rectangle to all that follows, navigation moves the camera before handles and picking use it,
// the scene is published before the view request is filled, and the frame image is drawn before
// everything painted over it.
void viewport_panel(EditorApp& app, EditorUi& ui, const UiPassHooks& hooks, FrameInput& input, ImVec2 min,
                    ImVec2 max) {
    ViewportState& state = viewport_state(ui);
    ImGuiIO& io = ImGui::GetIO();
    // A frame may take several passes; this flag goes to the steps that have to tell the first
    // from a repeated one.
    const bool first_pass = ui.new_frame;
    const bool editing = !app.playing && !ui.player_view;
    const ImVec2 snapped_min(snap_to_32(min.x), snap_to_32(min.y)),
        snapped_max(snap_to_32(max.x), snap_to_32(max.y));
    ImGui::SetNextWindowPos(snapped_min);
    // Position and size have to be set before Begin, which uses them up. A panel squeezed to
    // nothing still gets one point each way.
    ImGui::SetNextWindowSize(
        ImVec2(std::max(snapped_max.x - snapped_min.x, 1.0f), std::max(snapped_max.y - snapped_min.y, 1.0f)));
    ImGui::PushStyleColor(ImGuiCol_WindowBg, IM_COL32(17, 19, 25, 255));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::Begin("##viewport", nullptr, kViewportFlags | ImGuiWindowFlags_NoScrollbar);
    // The window has taken its padding; its menus and tooltips keep the toolkit's.
    ImGui::PopStyleVar();

    // 1. Header bar; an exported game shows its picture alone.
    if (!app.fullscreen && !ui.exported_game) viewport_header_bar(app, ui, state);

    // 2. The area.
    const ImVec2 area_min = ImGui::GetCursorScreenPos();
    ImVec2 area_size = ImGui::GetContentRegionAvail();
    // InvisibleButton asserts on a size of zero, which a header filling a very low panel could
    // leave.
    area_size.x = std::max(area_size.x, 1.0f);
    area_size.y = std::max(area_size.y, 1.0f);
    // One invisible item over the whole picture takes all three mouse buttons, so a drag begun on
    // it stays its own when the pointer leaves the area. The ID and the active and hovered states
    // read below belong to this item and have to be read before another is submitted.
    const bool pressed = ImGui::InvisibleButton(
        "##viewport_area", area_size,
        ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight |
            ImGuiButtonFlags_MouseButtonMiddle | (app.playing ? ImGuiButtonFlags_AllowItemOverlap : 0));
    // The game's widgets come later in the pass and take the pointer from the area.
    if (app.playing) ImGui::SetItemAllowOverlap();
    const ImGuiID area_id = ImGui::GetItemID();
    ui.viewport_area_id = area_id;
    const bool active = ImGui::IsItemActive();
    const bool hovered = ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem);
    const ScreenRect rect{area_min.x, area_min.y, area_min.x + area_size.x, area_min.y + area_size.y};
    ui.viewport_rect = rect;
    app.viewport_rect = UiRect{rect.min_x, rect.min_y, rect.max_x, rect.max_y};
    const float threshold = io.MouseDragThreshold;
    // Pressed is true for any of the three buttons, so the release of the left one is asked for as
    // well. The largest distance since the press counts, not the final one: with a threshold of 6,
    // a pointer that strayed 5 points clicks (25 < 36), and one that went 10 away and came back
    // does not.
    const bool clicked =
        pressed && ImGui::IsMouseReleased(0) && io.MouseDragMaxDistanceSqr[0] < threshold * threshold;
    const bool dragging = active && io.MouseDown[0] && ImGui::IsMouseDragging(0);
    // True on the first pass of a drag only. It has to be worked out before primary_dragging takes
    // the new value on the next line.
    const bool drag_started = dragging && !state.primary_dragging;
    state.primary_dragging = dragging;
    ImDrawList& draw = *ImGui::GetWindowDrawList();

    // 3. Asset drop.
    const std::optional<ImU32> drop_outline = editing ? asset_drop(app, rect) : std::nullopt;
    // 4. Focus.
    if (clicked) ImGui::SetFocusID(area_id, ImGui::GetCurrentWindow());

    // 7. Navigation.
    NavigationInput nav;
    nav.delta = vec(io.MouseDelta);
    // The wheel counts only over the area; elsewhere it belongs to the widget under the pointer.
    nav.scroll = hovered ? io.MouseWheel * kWheelPointsPerLine : 0.0f;
    nav.dt = io.DeltaTime;
    nav.primary = io.MouseDown[0];
    nav.secondary = io.MouseDown[1];
    nav.middle = io.MouseDown[2];
    nav.alt = io.KeyAlt;
    nav.shift = io.KeyShift;
    auto down = [&](const char* name) { return ImGui::IsKeyDown(ui_key_by_name(name).value_or(0)); };
    nav.forward = down("W");
    nav.back = down("S");
    nav.left = down("A");
    nav.right = down("D");
    nav.down = down("Q");
    nav.up = down("E");
    // Active rather than hovered, so a look or an orbit goes on when the pointer leaves the area
    // with the button held.
    nav.pressed_on_area = active;
    nav.dragged = active && (ImGui::IsMouseDragging(0) || ImGui::IsMouseDragging(2));
    nav.hovered = hovered;
    nav.first_pass_of_frame = first_pass;
    nav.playing = app.playing;
    nav.first_person = app.playing && app.scene.player_spawn.has_value();
    // The pointer step comes later, so this drag and the box selection below are as the previous
    // pass left them.
    nav.gizmo_drag = state.drag.has_value();
    nav.box_selection = state.box_start.has_value();
    // Changes the camera in place, so handles, markers, picking and the view request of this pass
    // all use the moved one.
    const NavigationOutcome outcome = navigate_camera(app.camera, state.fly_speed, state.mouse_look, nav);
    if (outcome.request_focus) ImGui::SetFocusID(area_id, ImGui::GetCurrentWindow());
    if (outcome.repaint && hooks.request_repaint) hooks.request_repaint(std::chrono::milliseconds(0));
    ui.viewport_look_active = state.mouse_look;

    // 8. Handles and pointer.
    const std::optional<Vec2> pointer =
        ImGui::IsMousePosValid(&io.MousePos) ? std::optional<Vec2>(vec(io.MousePos)) : std::nullopt;
    if (!editing) {
        // Called on each pass outside editing, not just on the first, so it also runs when no drag
        // or box selection is under way.
        end_viewport_pointer(app, state);
    } else {
        PointerFrame frame;
        frame.rect = rect;
        frame.pointer = pointer;
        // Before the first press the position is invalid, and the press origin is then left unset
        // instead of passing on a meaningless point.
        if (ImGui::IsMousePosValid(&io.MouseClickedPos[0])) frame.press_origin = vec(io.MouseClickedPos[0]);
        frame.primary_down = io.MouseDown[0];
        frame.hovered = hovered;
        frame.clicked = clicked;
        frame.drag_started = drag_started;
        frame.alt = io.KeyAlt;
        frame.ctrl = io.KeyCtrl;
        frame.shift = io.KeyShift;
        frame.command = io.KeySuper && io.ConfigMacOSXBehaviors;
        update_viewport_pointer(app, state, ui.gizmo_tool, frame);
    }

    // 9. Gameplay keys and capture.
    const GameFrame game =
        app.pipeline.worker ? app.pipeline.worker->latest_game_frame() : game_frame_of(0, false, nullptr);
    // A loss of focus among this pass's events counts at once, even when window_focused still says
    // otherwise.
    const bool focused = ui.window_focused && !focus_lost(input);
    const KeyboardFocus focus = keyboard_focus(area_id);
    // With no item holding the keyboard focus, the viewport may have the keys; otherwise
    // viewport_has_keyboard decides from the focus, the capture and the pointer.
    const bool by_focus = !focus.any || viewport_has_keyboard(focus, ui.mouse_captured, pointer, rect);
    const bool keyboard = viewport_owns_keyboard(app.playing, game.keyboard, focused, by_focus);
    // The window's key events reach the game between passes only while the viewport takes its keys.
    ui.viewport_game_input = keyboard;
    // Both answers go along: `keyboard` also depends on play, the game's request and the window's
    // focus, while by_focus says only that no other item has taken the keys.
    MailboxSubmission submitted =
        play_input(app, ui, game, focused, clicked, keyboard, by_focus, first_pass, input, area_id);

    // 10. Scene publication.
    publish_edit_scene(app, state);

    // 12. The view request.
    ViewRequest request;
    request.probes = std::move(submitted.probes);
    request.look = submitted.look;
    request.jump = submitted.jump;
    // The last selected entity is the primary one. A click on a marker or an entity is handled
    // further down, after the request has been sent, so it shows in the request of the next pass.
    if (editing && !app.selection.empty()) request.primary = app.selection.back();
    request.frame_interval_s = request_frame_interval(app.frame_interval_ms);
    // The picture is wanted one frame interval from now, so at 1/60 s about 16.7 ms ahead; the
    // cast turns the float seconds into the clock's own ticks.
    request.target_time = app.clock() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                            std::chrono::duration<float>(request.frame_interval_s));
    request.scene = app.scene_snapshot;
    // A scale of zero or less counts as 1.
    const float scale = io.DisplayFramebufferScale.x > 0 ? io.DisplayFramebufferScale.x : 1.0f;
    auto pixels = [&](float points) {
        // Points become whole pixels, at least 1: 640.3 points at a scale of 1.5 are 960.45, so
        // 960. The upper bound keeps the conversion to 32 bits in range.
        const double value = std::max(1.0, std::round(static_cast<double>(points) * scale));
        return static_cast<uint32_t>(std::min(value, 4294967295.0));
    };
    request.width = pixels(area_size.x);
    request.height = pixels(area_size.y);
    request.camera = app.camera;
    request.fullscreen = app.fullscreen;
    request.captured = app.playing && app.scene.player_spawn && ui.mouse_captured && !app.paused;
    state.requests->put(std::move(request), app.clock());
    // The request is stored first. Only when it is not forwarded here is the wake raised, and it
    // is counted only if raise_wake reports success.
    if (!forward_view_request(app, state, first_pass) && raise_wake(*state.wake)) ++state.wakes_sent;

    // 14. The frame.
    uint32_t width = 0, height = 0;
    // A null texture means that there is no picture yet; the starting note and the crosshair
    // further down depend on it.
    void* texture = hooks.viewport_texture ? hooks.viewport_texture(width, height) : nullptr;
    if (texture) add_ui_texture_image(draw, texture, area_min, ImVec2(rect.max_x, rect.max_y));
    // A game's window says it is starting until its first frame, which a CPU device may take many
    // seconds to draw.
    if (ui.player_view && !texture) paint_starting(draw, rect);
    // 15. The game's own interface.
    if (app.playing) play_game_ui(app, state.game_ui, hooks.textures, rect, first_pass);

    // What follows draws over the picture only: a handle of an entity near the top edge must not cover
    // the header bar's controls.
    draw.PushClipRect(area_min, ImVec2(rect.max_x, rect.max_y), true);
    // 16. Statistics in fullscreen; 17. the effect preview's reach.
    if (app.fullscreen) statistics_overlay(app, ui, rect, draw);
    if (!app.playing) effect_preview_marker(app, rect, draw);

    // 18. Editing overlays.
    if (editing) {
        GizmoFrame view = gizmo_frame(gizmo_context(app, state, ui.gizmo_tool, ui.player_view), rect);
        // Set for this pass's camera and area whatever gizmo_frame filled in, because the hover
        // outline, the markers and the generator guides project through this frame as well as the
        // handles.
        view.view_projection = view_projection_for(app.camera, rect);
        view.rect = rect;
        const std::vector<ViewportMarker> markers = viewport_markers(app.scene, app.camera, rect);
        std::optional<size_t> hovered_marker_index;
        // A handle under the pointer, a running drag, a box selection and mouse look all come
        // before the markers, so none of them lights up a marker or lets a click select one.
        if (!state.hovered_part && !state.drag && !state.box_start && !state.mouse_look && hovered && pointer)
            hovered_marker_index = hovered_marker(markers, *pointer);
        // Hover names sit in the top-left corner; a marker hovered in front of a hovered surface
        // writes its name below the surface's (all of its lines), so that both can be read.
        ImVec2 name_at(area_min.x + 12, area_min.y + 10);
        // A selected entity gets no hover outline. When nothing was drawn there is no height
        // either, and the marker's name keeps the top position; a name 14 points high moves it
        // down by 16.
        if (state.hover.entity && !state.drag &&
            std::find(app.selection.begin(), app.selection.end(), *state.hover.entity) ==
                app.selection.end())
            if (const std::optional<float> written =
                    paint_hover_outline(draw, app.scene, view, *state.hover.entity, name_at))
                name_at.y += *written + 2.0f;
        // The pointer leads into the optional in the state, so it holds only while that drag
        // exists; without a drag it is null.
        paint_gizmo(draw, view, ui.gizmo_tool, state.hovered_part, state.drag ? &*state.drag : nullptr,
                    pointer);
        if (const std::optional<GeneratorHandleSet> set =
                generator_parameter_handles(app.scene, app.selection, app.playing)) {
            const std::optional<GeneratorHandleHit> under =
                generator_handle_under_pointer(pointer, set, app.camera, rect);
            // Point editing counts only for the generator whose handles are shown; editing the
            // points of another entity leaves it false here.
            paint_generator_guides(draw, app.scene, view, *set, under, state.generator_drag,
                                   selected_point_index(app, set->id),
                                   app.edit_points.on && app.edit_points.id == set->id);
        }
        paint_markers(draw, app.scene, view, markers, hovered_marker_index, app.selection, name_at);
        // Marker clicks, then click selection.
        const SelectModifiers modifiers{io.KeyCtrl || (io.KeySuper && io.ConfigMacOSXBehaviors), io.KeyShift};
        // A marker wins over whatever surface lies behind it, so picking runs only when no marker
        // was hit. The index belongs to the list built above in this same pass.
        if (hovered_marker_index && clicked) {
            select_clicked(app.selection, markers[*hovered_marker_index].id, modifiers);
        } else if (clicked && !io.KeyAlt && !state.gizmo_click &&
                   ImGui::IsMousePosValid(&io.MouseClickedPos[0])) {
            // The ray goes through the point where the button was pressed, not where it was
            // released, so the small movement a click allows does not change what is picked. Alt
            // clicks and clicks on a handle do not get this far.
            const Ray ray = pointer_ray(app.camera, rect, vec(io.MouseClickedPos[0]));
            if (const std::optional<PickHit> hit = pick_entity(app.scene, app.scene.world_matrices(), ray))
                select_clicked(app.selection, hit->id, modifiers);
            else
                select_nothing(app.selection, modifiers);
        }
        if (state.box_start && pointer) paint_box_selection(draw, *state.box_start, *pointer);
        // Inset by 2 points, so the whole width of the line lies inside the clip rectangle.
        if (drop_outline)
            draw.AddRect(ImVec2(rect.min_x + 2, rect.min_y + 2), ImVec2(rect.max_x - 2, rect.max_y - 2),
                         *drop_outline, 0.0f, 0, 2.0f);
    }

    // 19. Hint line and crosshair.
    paint_hint_line(draw, area_min, ImVec2(rect.max_x, rect.max_y), hint_text(app, ui, state));
    // Left out until there is a picture, so it does not stand over the starting note's empty
    // background.
    if (app.playing && app.scene.player_spawn && texture)
        paint_crosshair(draw, ImVec2(rect_centre(rect).x, rect_centre(rect).y));
    // Matches the PushClipRect above; whatever is to stay within the picture has to be drawn
    // before this.
    draw.PopClipRect();

    // End is due whatever Begin returned. The background colour was pushed before Begin and is
    // popped after End.
    ImGui::End();
    ImGui::PopStyleColor();
}

}  // namespace zerel::editor
