// The shared pick lists.
#include "editor/ui/project/pick_lists.h"

#include <imgui.h>

#include <algorithm>

#include <fmt/format.h>

#include "editor/ui/glyphs.h"
#include "editor/ui/inspector/inspector_widgets.h"

namespace zerel::editor {

// Draws lists of clickable rows from entries the caller lends and writes a click straight into the
// caller's field, vector or choice, so nothing is kept here between frames. Each row is followed
// directly by probe_item with its plain text, before the next widget is drawn. In the two entity
// lists a row's widget ID comes from its entry's id.
void texture_path_list(std::span<const std::string> paths, uint8_t slot,
                       const std::array<std::optional<std::string>*, 5>& fields, bool& changed) {
    for (const std::string& path : paths) {
        const bool clicked = ImGui::Button(path.c_str());
        probe_item(path);
        if (!clicked) continue;
        // The modulo keeps the index inside the five fields, so slot 7 writes field 2; a null
        // field is skipped.
        if (std::optional<std::string>* field = fields[slot % 5]) *field = path;
        changed = true;
        ImGui::CloseCurrentPopup();
    }
}

void entity_add_list(std::span<const PickEntry> entries, std::vector<uint32_t>& chosen) {
    // The click is held until the loop ends, so `chosen` stays the same for each row's search in
    // this frame.
    std::optional<uint32_t> clicked;
    for (const PickEntry& entry : entries) {
        if (std::find(chosen.begin(), chosen.end(), entry.id) != chosen.end()) continue;
        const std::string label = fmt::format("{} \u00b7 {}", entry.name, entry.id);
        ImGui::PushID(static_cast<int>(entry.id));
        if (ImGui::Button(display_text(label).c_str())) clicked = entry.id;
        probe_item(label);
        ImGui::PopID();
    }
    if (clicked) chosen.push_back(*clicked);
}

bool entity_choice_list(std::span<const PickEntry> entries, std::string_view role,
                        std::optional<uint32_t>& choice) {
    bool changed = false;
    for (const PickEntry& entry : entries) {
        if (entry.marked && role == "source") continue;
        const bool selected = choice == entry.id;
        std::string label =
            fmt::format("{}{} \u00b7 {}", entry.marked ? "\u2699 " : "", entry.name, entry.id);
        ImGui::PushID(static_cast<int>(entry.id));
        // Clicking the current row is no change; an empty choice equals no id, so then a click on
        // any row counts.
        if (ImGui::Selectable(display_text(label).c_str(), selected) && !selected) {
            choice = entry.id;
            changed = true;
        }
        probe_item(label);
        ImGui::PopID();
    }
    return changed;
}

}  // namespace zerel::editor
