// The dialog and panel pieces.
#include "editor/ui/dialog_pieces.h"

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include "core/utf8.h"
#include "editor/ui/inspector/inspector_widgets.h"
#include "editor/ui/menu_support.h"
#include "editor/ui/row_flow.h"
#include "editor/ui/shell/dialog_sections.h"
#include "editor/ui/ui_state.h"

namespace zerel::editor {

namespace {

// Draws ImGui fragments into windows, tables and popups that the caller has already opened.
// Nothing is stored here between frames: names, masks, focus requests and dialog answers belong to
// the caller and are changed through references. A dialog body is called again each frame until
// one of its answer variables changes, so those variables must outlive the frame.
constexpr ImU32 kGrey = IM_COL32(0x86, 0x8D, 0x9F, 255);
constexpr ImU32 kGreen = IM_COL32(0x74, 0xC3, 0x6A, 255);
constexpr float kDialogWidth = 380.0f;

// Text at a given size in points, as one item.
void sized_text(const std::string& text, float size, ImU32 colour) {
    // AddText only paints and does not move the layout. The Dummy of the measured size is what
    // makes ImGui treat the text as an item, so the cursor position has to be read before it.
    ImFont* font = ImGui::GetFont();
    ImVec2 extent = font->CalcTextSizeA(size, FLT_MAX, 0.0f, text.c_str());
    ImGui::GetWindowDrawList()->AddText(font, size, ImGui::GetCursorScreenPos(), colour, text.c_str());
    ImGui::Dummy(extent);
}

// Fixes the body's width so texts wrap there.
void fix_width() {
    // The empty item stretches an auto-sized window to the full width. The wrap position stays
    // pushed on return, so each caller must end with PopTextWrapPos.
    ImGui::Dummy(ImVec2(kDialogWidth, 0.0f));
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + kDialogWidth);
}

}  // namespace

const char* scene_template_name(uint8_t choice) {
    switch (choice) {
        case 0:
            return "First-person courtyard";
        case 1:
            return "Playground";
        // Choice 2 lands here, and so does any value without a template of its own.
        default:
            return "Empty";
    }
}

void scene_name_rows(bool save_as, std::string& name, uint8_t& template_choice, bool& focus_request) {
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    ImGui::TextUnformatted("Name");
    ImGui::TableNextColumn();
    // Both fields fill their column.
    ImGui::SetNextItemWidth(-FLT_MIN);
    ImGui::InputText("##scene_name", &name);
    note_item("scene name");
    // The request is used up in one frame; left set, it would pull the keyboard back to this field
    // every frame. The offset -1 means the item just submitted, so this has to follow the
    // InputText.
    if (focus_request) {
        focus_request = false;
        ImGui::SetKeyboardFocusHere(-1);
    }
    // Saving as adds one table row instead of two and leaves template_choice untouched.
    if (save_as) return;
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    ImGui::TextUnformatted("Template");
    ImGui::TableNextColumn();
    ImGui::SetNextItemWidth(-FLT_MIN);
    scene_template_choice(template_choice);
    note_item("scene template");
}

// Rounds to a whole number: 59.7 is shown as "60".
std::string format_frame_rate(float rate) { return fmt::format("{:.0f}", rate); }

void frame_rate_strip(float render_rate, float render_frame_ms, float ui_rate) {
    sized_text(format_frame_rate(render_rate), 30.0f, kGreen);
    ImGui::SameLine();
    ImGui::BeginGroup();
    sized_text("RENDER FPS", 10.0f, ImGui::GetColorU32(ImGuiCol_Text));
    ImGui::TextDisabled("%s", fmt::format("{:.2f} ms per rendered frame", render_frame_ms).c_str());
    ImGui::EndGroup();
    ImGui::SameLine(0.0f, 24.0f);
    sized_text(format_frame_rate(ui_rate), 20.0f, ImGui::GetColorU32(ImGuiCol_Text));
    ImGui::SameLine();
    ImGui::BeginGroup();
    sized_text("UI FPS", 10.0f, ImGui::GetColorU32(ImGuiCol_Text));
    ImGui::TextDisabled("distinct UI frames");
    ImGui::EndGroup();
}

void name_entry_dialog_body(const std::string& title, const std::string& message, std::string& name,
                            bool& focus_request, bool& confirm, bool& cancel) {
    fix_width();
    ImGui::TextUnformatted(title.c_str());
    ImGui::PushStyleColor(ImGuiCol_Text, kGrey);
    ImGui::TextWrapped("%s", message.c_str());
    ImGui::PopStyleColor();
    ImGui::SetNextItemWidth(-FLT_MIN);
    ImGui::InputText("##name", &name);
    if (focus_request) {
        focus_request = false;
        ImGui::SetKeyboardFocusHere(-1);
    }
    // The field gives up the keyboard when Enter is pressed in it.
    if (ImGui::IsItemDeactivated() &&
        (ImGui::IsKeyPressedMap(ImGuiKey_Enter) || ImGui::IsKeyPressedMap(ImGuiKey_KeyPadEnter)))
        confirm = true;
    ok_cancel_buttons(confirm, cancel);
    ImGui::PopTextWrapPos();
}

std::string revert_question(const std::filesystem::path& scene_path) {
    std::string name = decode_utf8_lossy(scene_path.filename().native());
    return "Reload " + name + " from disk? Unsaved changes and the undo history are lost.";
}

void revert_scene_dialog_body(const std::filesystem::path& scene_path, std::optional<uint8_t>& choice) {
    fix_width();
    ImGui::TextUnformatted("Revert scene");
    ImGui::TextWrapped("%s", revert_question(scene_path).c_str());
    std::optional<bool> revert;
    revert_cancel_buttons(revert);
    // Until a button is pressed, revert stays empty and choice keeps what the caller had in it.
    if (revert) choice = *revert ? 1 : 0;
    ImGui::PopTextWrapPos();
}

void open_import_window(EditorUi& ui) { ui.import_window_open = true; }

void busy_spinner() {
    static constexpr char kSpinner[] = "|/-\\";
    // Each mark stays for 8 drawn frames and the cycle repeats after 32: frame 20 gives 20 / 8 =
    // 2, the dash. It turns only while the UI keeps drawing frames.
    ImGui::Text("%c", kSpinner[(ImGui::GetFrameCount() / 8) % 4]);
}

bool inspector_labeled_row(const std::string& label, uint8_t& mask, bool mixed) {
    bool changed = false;
    // The boxes are named "1" to "8" in each row, so the row's label has to be part of their ids;
    // two rows with the same label under one parent would clash.
    ImGui::PushID(label.c_str());
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(label.c_str());
    const ImGuiStyle& style = ImGui::GetStyle();
    for (int bit = 0; bit < 8; ++bit) {
        bool on = (mask >> bit) & 1;
        std::string box = std::to_string(bit + 1);
        // Eight boxes do not fit beside the label in a narrow panel; the rest go on below it.
        same_line_if_room(
            ImGui::GetFrameHeight() + style.ItemInnerSpacing.x + ImGui::CalcTextSize(box.c_str()).x,
            ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x);
        // The flag changes only how the box is drawn. The bit underneath is still the one from
        // mask, and a click flips that bit.
        if (mixed) ImGui::PushItemFlag(ImGuiItemFlags_MixedValue, true);
        if (ImGui::Checkbox(box.c_str(), &on)) {
            // Flips one bit and keeps the other seven: mask 5 (boxes 1 and 3) becomes 7 after a
            // click on box 2.
            mask = static_cast<uint8_t>(mask ^ (1u << bit));
            changed = true;
        }
        if (mixed) ImGui::PopItemFlag();
        probe_item(label + "/" + box);
    }
    ImGui::PopID();
    return changed;
}

}  // namespace zerel::editor
