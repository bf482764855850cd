// The shell's drawing helpers.
#include "editor/ui/shell/shell_style.h"

#include <imgui_internal.h>

#include "editor/app/editor_app.h"
#include "editor/ui/glyphs.h"

namespace zerel::editor {

// The text is measured and drawn in the same converted form, so the item matches what is seen.
// AddText alone creates no item; the Dummy does, and that is what lets callers follow with
// SameLine, note_item or item_tooltip.
void shell_label(std::string_view text, float size, ImU32 colour, TextFace face) {
    std::string shown = display_text(text);
    ImFont* font = face == TextFace::Regular ? ImGui::GetFont() : text_face(face);
    ImVec2 extent = font->CalcTextSizeA(size, FLT_MAX, 0.0f, shown.c_str());
    ImVec2 at = ImGui::GetCursorScreenPos();
    // Centred on the line the surrounding layout expects.
    float line = ImGui::GetTextLineHeight();
    // With a 16 point line, text 11 high moves down 2.5. Taller text stays put and the item grows
    // to its height instead.
    if (extent.y < line) at.y += (line - extent.y) / 2.0f;
    ImGui::GetWindowDrawList()->AddText(font, size, at, colour, shown.c_str());
    ImGui::Dummy(ImVec2(extent.x, std::max(extent.y, line)));
}

float fitting_text_size(std::string_view text, float room, float largest, float smallest) {
    const std::string shown = display_text(text);
    // Text 200 wide at size 20 with room for 150 gets 20 * 150 / 200 = 15; if smallest is 16 it
    // gets 16 and still overruns the room.
    const float width = ImGui::GetFont()->CalcTextSizeA(largest, FLT_MAX, 0.0f, shown.c_str()).x;
    // Text widths scale with the size.
    return width <= room ? largest : std::max(smallest, largest * room / width);
}

void item_tooltip(std::string_view text, bool when_disabled) {
    ImGuiHoveredFlags flags = when_disabled ? ImGuiHoveredFlags_AllowWhenDisabled : 0;
    if (text.empty() || !ImGui::IsItemHovered(flags)) return;
    ImGui::BeginTooltip();
    ImGui::PushTextWrapPos(ImGui::GetFontSize() * 30.0f);
    ImGui::TextUnformatted(display_text(text).c_str());
    ImGui::PopTextWrapPos();
    ImGui::EndTooltip();
}

bool begin_submenu(const char* label, bool enabled, std::string_view disabled_hint) {
    const bool open = ImGui::BeginMenu(display_text(label).c_str(), enabled);
    // While open, the last item is the nested menu's window, not this row.
    if (!open) note_item(label);
    // A plain hover test ignores disabled items, hence the true.
    if (!enabled) item_tooltip(disabled_hint, true);
    return open;
}

bool begin_menu_button(const char* label) {
    std::string id = std::string("##menu_") + label;
    // The popup is opened only in the frame of the click, while the last call asks for it every
    // frame. That call places it by the last item, so nothing may add an item in between.
    if (ImGui::Button(display_text(label).c_str())) ImGui::OpenPopup(id.c_str());
    note_item(label);
    return begin_popup_below_item(id.c_str());
}

void run_shell_command(EditorApp& app, std::string_view name, JsonValue arguments) {
    // With no runner set the command is silently dropped.
    if (app.run_named_command) app.run_named_command(app, name, std::move(arguments));
}

}  // namespace zerel::editor
