// The hierarchy panel: layout, reveal, virtualised rows, drops, arrow keys
// and the queued actions.
#include "editor/ui/hierarchy/hierarchy_panel.h"

#include <SDL2/SDL_scancode.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>

#include "editor/app/editor_app.h"
#include "editor/app/theme.h"
#include "editor/command/edit_actions.h"
#include "editor/command/selection_actions.h"
#include "editor/ui/glyphs.h"
#include "editor/ui/inspector/inspector_widgets.h"
#include "editor/ui/menu_support.h"
#include "editor/ui/section_heading.h"
#include "editor/ui/shell/shell_style.h"
#include "editor/ui/ui_input.h"
#include "editor/ui/ui_state.h"
#include "editor/ui/viewport/keyboard_gate.h"

namespace zerel::editor {

namespace {

constexpr ImU32 kViolet = IM_COL32(166, 139, 250, 255);
constexpr ImU32 kHierarchyDim = IM_COL32(134, 141, 159, 255);

ImU32 colour(Rgba c) { return IM_COL32(c.r, c.g, c.b, c.a); }

// Yields ids only on the frame the mouse is released over the target; without the
// accept-before-delivery flag the toolkit reports nothing while the drag merely hovers. Call it
// between BeginDragDropTarget and EndDragDropTarget.
std::optional<std::vector<uint32_t>> accepted_entity_drop() {
    const ImGuiPayload* payload =
        ImGui::AcceptDragDropPayload(kEntityPayload, ImGuiDragDropFlags_AcceptNoDrawDefaultRect);
    if (!payload || !payload->IsDelivery()) return std::nullopt;
    // The payload is a packed array of 32-bit ids as the row drag source wrote it, so 12 bytes
    // make three ids. They are copied out because the buffer belongs to the toolkit.
    std::vector<uint32_t> ids(static_cast<size_t>(payload->DataSize) / sizeof(uint32_t));
    if (!ids.empty()) std::memcpy(ids.data(), payload->Data, ids.size() * sizeof(uint32_t));
    return ids;
}

bool entity_drag_active() {
    const ImGuiPayload* payload = ImGui::GetDragDropPayload();
    return payload && payload->IsDataType(kEntityPayload);
}

// Drops on the header row or the empty area below the list make the dragged
// entities top-level entities.
void root_drop_target(bool editable, std::vector<HierarchyAction>& actions) {
    // The target is the last submitted item, so this has to be called straight after the item that
    // should take the drop. EndDragDropTarget may run only when BeginDragDropTarget returned true.
    if (!editable || !ImGui::BeginDragDropTarget()) return;
    // No row is the target here, so 0 fills the id and DropPosition::Root carries the meaning. The
    // move is queued because the rows of this frame are still to be drawn from the scene or have
    // just been.
    if (std::optional<std::vector<uint32_t>> ids = accepted_entity_drop())
        actions.push_back(hierarchy_action::Move{0, DropPosition::Root, std::move(*ids)});
    ImGui::EndDragDropTarget();
}

void header_row(EditorApp& app, bool editable, std::vector<HierarchyAction>& actions) {
    // The group turns icon, name and button into one item, which lets the drop target after
    // EndGroup cover the whole header.
    ImGui::BeginGroup();
    ImGui::PushStyleColor(ImGuiCol_Text, kViolet);
    ImGui::TextUnformatted(display_text("🎬").c_str());
    ImGui::PopStyleColor();
    ImGui::SameLine();
    // Keeps 36 pixels free on the right for the button; the clamp stops a very narrow panel from
    // giving a negative width.
    const float width = std::max(ImGui::GetContentRegionAvail().x - 36.0f, 0.0f);
    ImVec2 at = ImGui::GetCursorScreenPos();
    // This call only draws and does not advance the layout, so the Dummy below reserves the same
    // box.
    ImGui::RenderTextEllipsis(ImGui::GetWindowDrawList(), at,
                              ImVec2(at.x + width, at.y + ImGui::GetTextLineHeight()), at.x + width,
                              at.x + width, app.scene.name.c_str(), nullptr, nullptr);
    ImGui::Dummy(ImVec2(width, ImGui::GetTextLineHeight()));
    ImGui::SameLine(std::max(ImGui::GetWindowContentRegionMax().x - ImGui::GetFrameHeight(), 0.0f));
    create_entity_button(app, editable);
    ImGui::EndGroup();
    root_drop_target(editable, actions);
}

// A fixed row above the scrolling list. The marker has no entry in the row ids, so with it
// selected an up or down arrow goes to the first listed row.
void player_spawn_row(EditorApp& app) {
    const EditorTheme theme;
    const ImVec2 min = ImGui::GetCursorScreenPos();
    const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
    // The button moves the cursor on, which is why the corner is read before it. Its width is at
    // least 1 because the toolkit rejects a zero-sized button.
    const bool clicked = ImGui::InvisibleButton("##player_spawn", ImVec2(width, kRowPitch));
    const ImVec2 max(min.x + width, min.y + kRowPitch);
    ImDrawList* draw = ImGui::GetWindowDrawList();
    if (selection_contains(app.selection, kPlayerSpawnMarker)) {
        draw->AddRectFilled(min, max, colour(theme.selection_fill), 3.0f);
    } else if (ImGui::IsItemHovered()) {
        Rgba h = theme.hovered_fill;
        // Scales a channel to 60 percent with rounding: 101 gives 60.6, plus 0.5 is 61.1, stored
        // as 61. A factor below one cannot overflow the byte.
        auto g = [](uint8_t c) { return static_cast<uint8_t>(c * 0.6f + 0.5f); };
        draw->AddRectFilled(min, max, IM_COL32(g(h.r), g(h.g), g(h.b), g(h.a)), 3.0f);
    }
    const float size = 13.0f;
    draw->AddText(ImGui::GetFont(), size, ImVec2(min.x + 18.0f, min.y + (kRowPitch - size) / 2.0f),
                  colour(theme.text), "⚑  Player spawn");
    if (clicked) {
        app.selection = {kPlayerSpawnMarker};
        // Marks the selection as already seen, so reveal_primary later in this frame returns early
        // and leaves the anchor where it was.
        app.hierarchy_seen_primary = kPlayerSpawnMarker;
    }
}

void arrow_keys(EditorApp& app, EditorUi& ui, FrameInput& input, std::span<const uint32_t> rows) {
    ImGuiIO& io = ImGui::GetIO();
    const bool modal = ImGui::GetTopMostPopupModal() != nullptr || app.file_dialog || app.revert_confirm_open;
    // Nothing is consumed before these checks pass, so a rename field, the palette or a dialog
    // keeps its arrow presses.
    if (!app.hierarchy_focused || app.hierarchy_rename || app.palette_open ||
        !keyboard_free_for_shortcuts(keyboard_focus(ui.viewport_area_id)) || modal)
        return;
    ArrowKeys keys;
    keys.shift = input.modifiers.shift;
    // Shift and Alt may be held; with Ctrl the press is not the list's.
    auto press = [&](UiKey key) {
        // The plain press is tried first and the Alt one only if that fails, so a direction is
        // consumed at most once here.
        return input.consume(&io, key, Modifiers{}) || input.consume(&io, key, Modifiers{.alt = true});
    };
    keys.up = press(SDL_SCANCODE_UP);
    keys.down = press(SDL_SCANCODE_DOWN);
    keys.left = press(SDL_SCANCODE_LEFT);
    keys.right = press(SDL_SCANCODE_RIGHT);
    apply_arrow_keys(app, rows, keys);
}

// Runs after drawing, since actions may change the scene and selection the rows were drawn from.
// They are applied in queue order, and `rows` keeps the ids as drawn even when an earlier action
// changes the scene.
void apply_actions(EditorApp& app, std::vector<HierarchyAction>& actions, std::span<const uint32_t> rows) {
    const ImGuiIO& io = ImGui::GetIO();
    const ActionModifiers modifiers{io.KeyShift, io.ConfigMacOSXBehaviors ? io.KeySuper : io.KeyCtrl};
    for (const HierarchyAction& action : actions) {
        if (std::holds_alternative<hierarchy_action::Copy>(action))
            (void)copy_selection(app);
        else if (std::holds_alternative<hierarchy_action::SavePrefab>(action))
            open_save_prefab_dialog(app, true);
        else
            apply_hierarchy_action(app, action, modifiers, rows);
    }
}

// The search box. Its hint is drawn here, not by the toolkit, so that it shrinks (down to the small
// hint size) to fit the panel's default width whole instead of being cut.
void search_field(std::string& text) {
    constexpr const char* kHint = "Search entities…  t:light  t:!script";
    ImGui::SetNextItemWidth(-FLT_MIN);
    ImGui::InputText("##hierarchy_search", &text);
    note_item("hierarchy search");
    if (!text.empty()) return;
    const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
    const ImVec2 padding = ImGui::GetStyle().FramePadding;
    // Starts at the normal font size and goes no lower than 11; the clip below cuts whatever still
    // does not fit.
    const float size =
        fitting_text_size(kHint, max.x - min.x - padding.x * 2.0f, ImGui::GetFontSize(), 11.0f);
    ImDrawList* list = ImGui::GetWindowDrawList();
    list->PushClipRect(min, max, true);
    list->AddText(ImGui::GetFont(), size, ImVec2(min.x + padding.x, (min.y + max.y - size) / 2.0f),
                  ImGui::GetColorU32(ImGuiCol_TextDisabled), kHint);
    list->PopClipRect();
}

}  // namespace

// The order matters: reveals expand ancestors before the row list is built, rows are drawn from
// that list, and queued actions run last. Rows refer to objects by index, so no object may be
// added or removed between hierarchy_rows and the end of drawing.
void hierarchy_panel(EditorApp& app, EditorUi& ui, FrameInput& input, HierarchyRowCache& cache) {
    // Play mode turns off drags, drops, renames and the visibility toggle; selecting and expanding
    // rows still work.
    const bool editable = !app.playing;
    std::vector<HierarchyAction> actions;

    section_heading("SCENE HIERARCHY");
    search_field(app.hierarchy_search);
    item_tooltip(search_tooltip(app.hierarchy_search));
    ImGui::Dummy(ImVec2(0.0f, 8.0f));
    header_row(app, editable, actions);
    ImGui::Separator();
    if (app.scene.player_spawn) player_spawn_row(app);

    // Has to run before hierarchy_rows: it expands the ancestors of a new primary, whose row would
    // otherwise be absent from this frame's list.
    const bool scroll = reveal_primary(app);
    // A rename begun on a row scrolled out of view (F2 after scrolling away) brings the row in: its
    // field takes the keys only once drawn.
    const bool reveal_rename = app.hierarchy_rename && app.hierarchy_rename->focus_pending;
    if (reveal_rename)
        for (uint32_t id : app.scene.ancestors(app.hierarchy_rename->entity))
            app.hierarchy_expanded.insert(id);
    const HierarchyRowCache& built = hierarchy_rows(app, cache);
    // Only hierarchy_rows rebuilds the cache, so these stay this frame's lists.
    const std::vector<HierarchyRow>& rows = built.rows;
    const std::vector<uint32_t>& ids = built.ids;

    // `primary` is a copy taken before drawing, so a right click that changes the selection
    // halfway down does not change which row is highlighted as primary.
    RowContext context{app,
                       ui,
                       app.selection.empty() ? std::nullopt : std::optional<uint32_t>(app.selection.back()),
                       actions,
                       editable,
                       false,
                       &cache.markers};
    if (rows.empty()) {
        colored_label(search_is_blank(app.hierarchy_search)
                          ? "No entities yet. Add one with + above or the Create menu, or drag a model in "
                            "from the project panel."
                          : "No matching entities",
                      kHierarchyDim, 11.0f);
    } else {
        // A pending rename wins over a changed selection, as only one scroll position can be set.
        const std::optional<uint32_t> revealed = reveal_rename
                                                     ? std::optional<uint32_t>(app.hierarchy_rename->entity)
                                                 : scroll ? context.primary
                                                          : std::nullopt;
        if (revealed) {
            auto at = std::find(ids.begin(), ids.end(), *revealed);
            // Position in `ids` equals row number, which gives the offset. An entity the search
            // filters out is not found and the scroll stays put. The -1 leaves the horizontal
            // scroll alone.
            if (at != ids.end())
                ImGui::SetNextWindowScroll(
                    ImVec2(-1.0f, reveal_scroll_offset(static_cast<size_t>(at - ids.begin()))));
        }
        // Leaves 8 pixels below the list for the drop area but never goes under 66. With 400
        // pixels available the list gets at most 392; shorter content shrinks it and the drop area
        // takes the rest.
        const float height = std::max(ImGui::GetContentRegionAvail().y - 8.0f, 66.0f);
        const float content = static_cast<float>(rows.size()) * kRowPitch;
        // Stated up front, so that the scroll to a row added this frame is not held to last frame's length.
        ImGui::SetNextWindowContentSize(ImVec2(0.0f, content));
        ImGui::BeginChild("##hierarchy_rows", ImVec2(0.0f, std::min(height, content)), false);
        const float top = ImGui::GetScrollY();
        const RowRange range = rows_in_view(rows.size(), top, top + ImGui::GetWindowHeight());
        // Skips the space of the rows above the view, so only rows in range are submitted.
        ImGui::SetCursorPosY(static_cast<float>(range.first) * kRowPitch);
        draw_hierarchy_rows(rows, range.first, range.end, context);
        // Puts the cursor at the full list length, whichever rows were drawn.
        ImGui::SetCursorPosY(content);
        ImGui::EndChild();
    }
    // The renamed row was scrolled away, collapsed or filtered out, so its field could not report
    // that editing ended; the text is committed here instead. A rename still waiting for focus is
    // exempt, because its row may not have come into view yet.
    if (app.hierarchy_rename && !context.rename_field_shown && !app.hierarchy_rename->focus_pending)
        actions.push_back(
            hierarchy_action::CommitRename{app.hierarchy_rename->entity, app.hierarchy_rename->text});

    // The drop area: the rest of the panel.
    const ImVec2 min = ImGui::GetCursorScreenPos();
    const ImVec2 size(std::max(ImGui::GetContentRegionAvail().x, 1.0f),
                      std::max(ImGui::GetContentRegionAvail().y, 4.0f));
    ImGui::InvisibleButton("##hierarchy_drop", size, 0);
    // The dragged row stays the active item during a drag and would block hovering elsewhere,
    // hence the flag.
    if (editable && entity_drag_active() &&
        ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem))
        ImGui::GetWindowDrawList()->AddRect(ImVec2(min.x + 1.0f, min.y + 1.0f),
                                            ImVec2(min.x + size.x - 1.0f, min.y + size.y - 1.0f), kViolet,
                                            3.0f);
    root_drop_target(editable, actions);

    arrow_keys(app, ui, input, ids);
    apply_actions(app, actions, ids);
}

}  // namespace zerel::editor
