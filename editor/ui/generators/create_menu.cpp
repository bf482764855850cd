// The Create menu's Generator submenu.
#include "editor/ui/generators/create_menu.h"

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>

#include "core/scene/object_lookup.h"
#include "editor/app/editor_app.h"
#include "editor/command/generator_results.h"
#include "editor/ui/glyphs.h"
#include "editor/ui/inspector/inspector_widgets.h"
#include "procgen/ops/generator_op.h"

namespace zerel::editor {

namespace {

// Lists each generator op as a menu entry, enabled when the current selection supplies its inputs,
// and a click creates the generator from that selection. After them come disabled entries for
// project generators that are declared but have no op to run. This prefix marks a project's ops
// and is put before a declared name to look its op up.
constexpr std::string_view kProjectPrefix = "project.";

// Tests the last item submitted, so it belongs right after its entry. Disabled entries answer too,
// as they are the ones whose hint says what to select.
void hover(std::string_view text) {
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetTooltip("%s", display_text(text).c_str());
}

}  // namespace

std::string_view generator_entry_hint(std::string_view op) {
    if (op == "sweep" || op == "heightfield" || op == "building_shell") return "Placed at the camera target.";
    if (op == "scatter_surface")
        return "Select the entity to copy, then Ctrl+click the surface (a terrain or mesh).";
    return "The selected entity becomes the hidden source.";
}

void generator_create_menu(EditorApp& app) {
    bool project_op = false;
    for (const GeneratorOp* op : generator_ops()) {
        const std::string name = op->name();
        project_op = project_op || name.starts_with(kProjectPrefix);
        const std::string_view hint = generator_entry_hint(name);
        const bool enabled = generator_inputs_from_selection(app, name).has_value();
        const std::string label = op->label();
        const bool clicked = ImGui::MenuItem(display_text(label).c_str(), nullptr, false, enabled);
        probe_item(label);
        // A disabled entry shows the hint alone; an enabled one puts the op's own description
        // before it.
        hover(enabled ? fmt::format("{}. {}", op->doc(), hint) : std::string(hint));
        if (clicked) {
            create_generator_from_selection(app, name);
            ImGui::CloseCurrentPopup();
        }
    }
    std::vector<const DeclaredGenerator*> unbuilt;
    // A generator declared as "fence" is looked up as "project.fence", and one that is found is
    // left out of this list.
    for (const DeclaredGenerator& declared : app.declared_project_generators)
        if (!find_generator_op(std::string(kProjectPrefix) + declared.name).ok())
            unbuilt.push_back(&declared);
    if (!unbuilt.empty() || project_op) ImGui::Separator();
    for (const DeclaredGenerator* declared : unbuilt) {
        ImGui::MenuItem(display_text(declared->label).c_str(), nullptr, false, false);
        probe_item(declared->label);
        hover(
            fmt::format("Declared in {}; build the Rust scripts to use it", declared->path.generic_string()));
    }
}

}  // namespace zerel::editor
