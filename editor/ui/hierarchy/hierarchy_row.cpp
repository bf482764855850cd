// One hierarchy row: background, expand arrow, visibility toggle, lock
// glyph, icon and name or the rename field, generator marker, gestures, drag
// and drop and the context menu.
#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "editor/app/editor_app.h"
#include "editor/app/theme.h"
#include "editor/command/selection_actions.h"
#include "editor/ui/glyphs.h"
#include "editor/ui/hierarchy/hierarchy_panel.h"
#include "editor/ui/ui_state.h"
#include "procgen/eval/generator_graph.h"
#include "procgen/ops/generator_op.h"

namespace zerel::editor {

namespace {

constexpr ImU32 kRowDim = IM_COL32(134, 141, 159, 255);
constexpr ImU32 kRowGreen = IM_COL32(90, 174, 137, 204);
constexpr ImU32 kRowViolet = IM_COL32(166, 139, 250, 255);
constexpr ImU32 kRowAmber = IM_COL32(240, 190, 90, 255);

// Every channel times f, rounded half up, clamped.
ImU32 faded(Rgba c, float f) {
    // Alpha fades along with the colour: 255 at 0.6 becomes 153.
    auto m = [f](uint8_t v) {
        return static_cast<uint8_t>(std::clamp(std::floor(v * f + 0.5f), 0.0f, 255.0f));
    };
    return IM_COL32(m(c.r), m(c.g), m(c.b), m(c.a));
}

// The generator marker of a row, when one applies.
const char* generator_marker(const Scene& scene, const Object& object) {
    // An edited generated object gets its marker before any generator check, so this one wins when
    // both apply. The results are string literals, which lets draw_row cache the bare pointers.
    if (object.generated && generated_object_is_edited(scene, object)) return "⏺";
    if (!object.generator) return nullptr;
    Result<const Generator*> node = find_generator_node(scene, object.id);
    if (!node) return "⚠";
    Result<const GeneratorOp*> op = find_generator_op((*node)->op);
    if (!op || (*op)->version() != (*node)->op_version) return "⚠";
    Result<uint64_t> stamp = generator_stamp(scene, **node);
    // The stamp is computed afresh from the scene and compared with the stored one; a failure to
    // compute it is marked like a mismatch.
    if (!stamp || *stamp != (*node)->stamp) return "⚠";
    return nullptr;
}

void centred_text(ImDrawList* draw, float size, ImVec2 centre, ImU32 col, const std::string& text) {
    // Measured at the size it is drawn in, with no wrapping, so the halves below centre it
    // exactly.
    const ImVec2 extent = ImGui::GetFont()->CalcTextSizeA(size, FLT_MAX, 0.0f, text.c_str());
    draw->AddText(ImGui::GetFont(), size, ImVec2(centre.x - extent.x / 2.0f, centre.y - extent.y / 2.0f), col,
                  text.c_str());
}

// Submits the whole row as one button, then lays the arrow, eye, lock and name over it at fixed
// columns. Changes that could disturb the row list are queued in `context.actions`, because later
// rows still index the same scene.
void draw_row(const HierarchyRow& row, RowContext& context) {
    EditorApp& app = context.app;
    const EditorTheme theme;
    const Object& object = app.scene.objects[row.object_index];
    const uint32_t id = object.id;
    const bool selected = selection_contains(app.selection, id);
    // Scopes widget ids by entity rather than by row number, so an active field or open menu stays
    // with its entity when rows above appear or vanish.
    ImGui::PushID(static_cast<int>(id));

    const ImVec2 min = ImGui::GetCursorScreenPos();
    const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
    const ImVec2 max(min.x + width, min.y + kRowPitch);
    const float left = min.x, right = max.x, top = min.y, bottom = max.y;
    // Each level indents by 14 pixels: at depth 2 the arrow column starts 32 pixels from the left
    // edge and the name at 46.
    const float x0 = left + 4.0f + 14.0f * static_cast<float>(row.depth);
    const float name_start = x0 + 14.0f;

    // A click selects on release, so pressing a row to drag it leaves the selection alone.
    const ImGuiID row_id = ImGui::GetID("##row");
    const ImRect bb(min, max);
    // Advances the layout, while ItemAdd registers the rectangle that the drag source and drop
    // target below attach to. Both must follow before another item is submitted.
    ImGui::ItemSize(bb.GetSize());
    ImGui::ItemAdd(bb, row_id);
    bool hovered = false, held = false;
    const ImGuiButtonFlags flags = ImGuiButtonFlags_MouseButtonLeft;
    // The overlap flag lets the arrow and eye buttons submitted later take the mouse from the row,
    // so a click on them does not also select it.
    const bool clicked =
        ImGui::ButtonBehavior(bb, row_id, &hovered, &held, flags | ImGuiButtonFlags_AllowItemOverlap);
    ImGui::SetItemAllowOverlap();
    const ImGuiIO& io = ImGui::GetIO();
    // Taken inside the pushed id, so each entity has its own menu popup.
    const ImGuiID popup = ImGui::GetID("##context");

    ImDrawList* draw = ImGui::GetWindowDrawList();
    // The primary gets the full selection colour, the other selected rows 60 percent of it, and
    // hovering shows only on unselected rows.
    if (selected && context.primary == id)
        draw->AddRectFilled(min, max, faded(theme.selection_fill, 1.0f), 3.0f);
    else if (selected)
        draw->AddRectFilled(min, max, faded(theme.selection_fill, 0.6f), 3.0f);
    else if (hovered)
        draw->AddRectFilled(min, max, faded(theme.hovered_fill, 0.6f), 3.0f);

    // Gestures of the row itself.
    if (clicked) {
        context.actions.push_back(hierarchy_action::Select{id});
        // Lets arrow_keys act, which ignores presses until the list has this focus.
        context.app.hierarchy_focused = true;
    }
    if (hovered && io.MouseDoubleClicked[ImGuiMouseButton_Left] && context.editable)
        context.actions.push_back(hierarchy_action::BeginRename{id});
    if (hovered && io.MouseClicked[ImGuiMouseButton_Right]) {
        // Right-clicking an unselected row selects it alone at once, so the menu opens on it; a
        // row already selected keeps the whole selection. Setting the seen primary stops
        // reveal_primary from scrolling the list under the open menu on the next frame.
        if (!selected) {
            app.selection = {id};
            app.hierarchy_anchor = id;
            app.hierarchy_seen_primary = id;
        }
        ImGui::OpenPopupEx(popup);
    }
    if (context.editable && ImGui::BeginDragDropSource(ImGuiDragDropFlags_SourceAllowNullID)) {
        // Dragging a selected row takes the whole selection along; dragging an unselected one
        // takes just that entity and leaves the selection as it was.
        std::vector<uint32_t> payload =
            selected ? selection_entity_ids(app.selection) : std::vector<uint32_t>{id};
        // The toolkit copies the bytes, so the local vector may go. ImGuiCond_Once keeps the ids
        // from the start of the drag even if the selection changes before the drop.
        ImGui::SetDragDropPayload(kEntityPayload, payload.data(), payload.size() * sizeof(uint32_t),
                                  ImGuiCond_Once);
        ImGui::TextUnformatted(object.name.c_str());
        ImGui::EndDragDropSource();
    }
    // Right end of the name: the 24 pixel eye column plus a gap of 2. The lock glyph and a
    // generator marker take more off it further down.
    float limit = right - 26.0f;
    if (context.editable && ImGui::BeginDragDropTarget()) {
        // Accepting before delivery returns the payload on every hovered frame, which the
        // insertion mark needs; the move itself waits for IsDelivery.
        if (const ImGuiPayload* payload = ImGui::AcceptDragDropPayload(
                kEntityPayload,
                ImGuiDragDropFlags_AcceptBeforeDelivery | ImGuiDragDropFlags_AcceptNoDrawDefaultRect)) {
            const DropPosition position = drop_position(io.MousePos.y, top, bottom);
            // `limit` does not allow for the lock yet at this point, so the locked case is worked
            // out here.
            const float line_end = object.locked ? right - 42.0f : limit;
            // A line on the upper or lower edge shows a drop beside this row, a frame around it a
            // drop into it.
            if (position == DropPosition::Before)
                draw->AddLine(ImVec2(name_start, top + 1.0f), ImVec2(line_end, top + 1.0f), kRowViolet, 2.0f);
            else if (position == DropPosition::After)
                draw->AddLine(ImVec2(name_start, bottom - 1.0f), ImVec2(line_end, bottom - 1.0f), kRowViolet,
                              2.0f);
            else
                draw->AddRect(ImVec2(left + 1.0f, top + 1.0f), ImVec2(right - 1.0f, bottom - 1.0f),
                              kRowViolet, 3.0f, 0, 2.0f);
            if (payload->IsDelivery()) {
                std::vector<uint32_t> ids(static_cast<size_t>(payload->DataSize) / sizeof(uint32_t));
                if (!ids.empty()) std::memcpy(ids.data(), payload->Data, ids.size() * sizeof(uint32_t));
                context.actions.push_back(hierarchy_action::Move{id, position, std::move(ids)});
            }
        }
        ImGui::EndDragDropTarget();
    }
    if (ImGui::BeginPopupEx(popup, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoTitleBar |
                                       ImGuiWindowFlags_NoSavedSettings)) {
        row_context_menu(app, context.editable, context.actions, id);
        // The toolkit leaves Escape to its keyboard navigation, which the editor does not use;
        // closing here also gives the focus back, so the next click on a row is taken.
        if (ImGui::IsKeyPressedMap(ImGuiKey_Escape, false)) ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
    }

    // The expand arrow.
    if (row.has_children) {
        const ImVec2 c(x0 + 7.0f, top + 11.0f);
        if (app.hierarchy_expanded.contains(id))
            draw->AddTriangleFilled(ImVec2(c.x - 3.5f, c.y - 2.1f), ImVec2(c.x + 3.5f, c.y - 2.1f),
                                    ImVec2(c.x, c.y + 2.8f), kRowDim);
        else
            draw->AddTriangleFilled(ImVec2(c.x - 2.1f, c.y - 3.5f), ImVec2(c.x + 2.8f, c.y),
                                    ImVec2(c.x - 2.1f, c.y + 3.5f), kRowDim);
        // The arrow is not tied to `editable`, so branches open and close during play as well.
        ImGui::SetCursorScreenPos(ImVec2(x0, top));
        ImGui::PushID("expand");
        if (ImGui::InvisibleButton("##expand", ImVec2(14.0f, kRowPitch)))
            context.actions.push_back(hierarchy_action::ToggleExpanded{id});
        ImGui::PopID();
    }

    // The visibility toggle.
    ImGui::SetCursorScreenPos(ImVec2(right - 24.0f, top));
    ImGui::PushID("visible");
    bool toggled = false;
    // While playing, a Dummy of the same size keeps the column's layout and hover without acting
    // as a button.
    if (context.editable) {
        toggled = ImGui::InvisibleButton("##visible", ImVec2(24.0f, kRowPitch));
    } else {
        ImGui::Dummy(ImVec2(24.0f, kRowPitch));
    }
    const bool eye_hovered = ImGui::IsItemHovered();
    ImGui::PopID();
    if (eye_hovered)
        ImGui::SetTooltip("%s", !object.visible          ? "Hidden: click to show"
                                : row.hidden_by_ancestor ? "Hidden by a parent: click to hide this entity too"
                                                         : "Visible: click to hide (children too)");
    // Colour and glyph tell two things apart: a filled dim dot is an entity visible in itself but
    // hidden by an ancestor, a hollow dim one is hidden by its own flag. Hovering overrides both
    // colours.
    const ImU32 eye = eye_hovered              ? kRowViolet
                      : row.hidden_by_ancestor ? kRowDim
                      : object.visible         ? kRowGreen
                                               : kRowDim;
    centred_text(draw, 11.0f, ImVec2(right - 12.0f, top + 11.0f), eye,
                 display_text(object.visible ? "⏺" : "○"));
    if (toggled) context.actions.push_back(hierarchy_action::ToggleVisible{id});

    // The lock glyph.
    if (object.locked) {
        centred_text(draw, 13.0f, ImVec2(right - 34.0f, top + 11.0f), faded(theme.text, 0.75f),
                     display_text("🔒"));
        // Gives the glyph an area for its tooltip, from 42 to 26 pixels off the right edge, which
        // ends where the name would otherwise stop.
        ImGui::SetCursorScreenPos(ImVec2(right - 42.0f, top));
        ImGui::PushID("locked");
        ImGui::Dummy(ImVec2(16.0f, kRowPitch));
        if (ImGui::IsItemHovered())
            ImGui::SetTooltip("Locked: viewport clicks and box select skip it (Edit menu: Unlock)");
        ImGui::PopID();
        limit = right - 42.0f;
    }

    if (app.hierarchy_rename && app.hierarchy_rename->entity == id) {
        // Tells hierarchy_panel the field was drawn this frame; left false, the panel would commit
        // the rename itself.
        context.rename_field_shown = true;
        ImGui::SetCursorScreenPos(ImVec2(name_start, top));
        ImGui::SetNextItemWidth(std::max(limit - name_start, 1.0f));
        // Font height plus twice this padding equals kRowPitch, so the field fills the row
        // exactly.
        ImGui::PushStyleVar(ImGuiStyleVar_FramePadding,
                            ImVec2(4.0f, (kRowPitch - ImGui::GetFontSize()) / 2.0f));
        // Focus is requested once, just before the field it applies to. Asking on each frame would
        // pull the keyboard back whenever the user tried to leave.
        if (app.hierarchy_rename->focus_pending) {
            app.hierarchy_rename->focus_pending = false;
            ImGui::SetKeyboardFocusHere();
        }
        ImGui::InputText("##rename", &app.hierarchy_rename->text);
        ImGui::PopStyleVar();
        // Tested before deactivation because Escape ends the editing too; the other way round, a
        // cancelled rename could be committed.
        if (ImGui::IsKeyPressedMap(ImGuiKey_Escape, true)) {
            app.hierarchy_rename.reset();
        } else if (ImGui::IsItemDeactivated()) {
            context.actions.push_back(hierarchy_action::CommitRename{id, app.hierarchy_rename->text});
        }
    } else {
        // Being hidden, by itself or by an ancestor, outranks the fainter colour of generated
        // objects.
        const ImU32 name_colour = row.hidden_by_ancestor || !object.visible ? kRowDim
                                  : object.generated                        ? faded(theme.text, 0.65f)
                                                                            : faded(theme.text, 1.0f);
        float label_end = limit;
        const char* marker = nullptr;
        if (context.markers) {
            // A stored null means "checked, no marker", so `added` rather than the pointer decides
            // whether to compute. Each entity is thus evaluated once, when first drawn, until
            // hierarchy_rows clears the map.
            auto [at, added] = context.markers->try_emplace(id, nullptr);
            if (added) at->second = generator_marker(app.scene, object);
            marker = at->second;
        } else {
            marker = generator_marker(app.scene, object);
        }
        if (marker) {
            const std::string glyph = display_text(marker);
            const ImVec2 extent = ImGui::GetFont()->CalcTextSizeA(11.0f, FLT_MAX, 0.0f, glyph.c_str());
            draw->AddText(ImGui::GetFont(), 11.0f,
                          ImVec2(limit - extent.x, top + (kRowPitch - extent.y) / 2.0f), kRowAmber,
                          glyph.c_str());
            // Keeps 14 pixels for the marker so the name is shortened before reaching it.
            label_end = limit - 14.0f;
        }
        const std::string label =
            fitted_text(display_text(std::string(entity_kind_icon(object)) + "  " + object.name), 13.0f,
                        std::max(label_end - name_start, 0.0f));
        draw->AddText(ImGui::GetFont(), 13.0f, ImVec2(name_start, top + (kRowPitch - 13.0f) / 2.0f),
                      name_colour, label.c_str());
    }
    // The widgets above moved the cursor about; the next row reads its top left corner from here.
    ImGui::SetCursorScreenPos(ImVec2(left, bottom));
    ImGui::PopID();
}

}  // namespace

const char* entity_kind_icon(const Object& object) {
    // A shape outranks everything attached to it: a cube with a light shows the cube. Only an
    // empty entity goes on to the checks below, where the first match wins, so a generator with a
    // light shows the gear.
    switch (object.primitive) {
        case PrimitiveKind::Cube:
            return "■";
        case PrimitiveKind::Sphere:
            return "○";
        case PrimitiveKind::Mesh:
            return "📦";
        case PrimitiveKind::Empty:
            break;
    }
    if (object.generator) return "⚙";
    if (object.light) return "💡";
    if (object.audio) return "🎵";
    if (object.effect) return "✨";
    return "◎";
}

void draw_hierarchy_rows(const std::vector<HierarchyRow>& rows, size_t first, size_t end,
                         RowContext& context) {
    // The extra bound keeps a range past the end of the list harmless.
    for (size_t i = first; i < end && i < rows.size(); ++i) draw_row(rows[i], context);
}

}  // namespace zerel::editor
