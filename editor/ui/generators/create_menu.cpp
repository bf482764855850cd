// The Create menu's Generator submenu and the creation of a generator node
// from the selection.
#include "editor/ui/generators/create_menu.h"

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>

#include "core/scene/object_lookup.h"
#include "editor/app/editor_app.h"
#include "editor/generators/generator_results.h"
#include "editor/ui/glyphs.h"
#include "editor/ui/inspector/inspector_widgets.h"
#include "procgen/ops/generator_op.h"

namespace zerel::editor {

namespace {

constexpr std::string_view kProjectPrefix = "project.";

bool has_entity_input(const GeneratorOp& op, std::string_view name) {
    for (const ParamSpec& spec : op.params())
        if (spec.kind.type == ParamType::Entity && spec.name == name) return true;
    return false;
}

// An existing entity that is not a generator node can feed a source.
bool usable_source(const Scene& scene, uint32_t id) {
    if (id == kPlayerSpawnMarker) return false;
    const Object* object = find_object(scene.objects, id);
    return object && !object->generator;
}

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

std::optional<JsonMap> generator_inputs_from_selection(const EditorApp& app, std::string_view name) {
    Result<const GeneratorOp*> op = find_generator_op(name);
    if (!op.ok()) return std::nullopt;
    const bool source = has_entity_input(**op, "source");
    const bool surface = has_entity_input(**op, "surface");
    JsonMap inputs;
    if (!source && !surface) return inputs;
    if (app.selection.empty()) return std::nullopt;
    const uint32_t primary = app.selection.back();
    if (source && surface) {
        if (primary == kPlayerSpawnMarker || !find_object(app.scene.objects, primary)) return std::nullopt;
        auto other = std::find_if(app.selection.begin(), app.selection.end(),
                                  [&](uint32_t id) { return id != primary && usable_source(app.scene, id); });
        if (other == app.selection.end()) return std::nullopt;
        inputs.insert_or_assign("source", uint64_t{*other});
        inputs.insert_or_assign("surface", uint64_t{primary});
        return inputs;
    }
    if (source) {
        if (!usable_source(app.scene, primary)) return std::nullopt;
        inputs.insert_or_assign("source", uint64_t{primary});
        return inputs;
    }
    auto other = std::find_if(app.selection.begin(), app.selection.end(), [&](uint32_t id) {
        return id != kPlayerSpawnMarker && find_object(app.scene.objects, id);
    });
    if (other == app.selection.end()) return std::nullopt;
    inputs.insert_or_assign("surface", uint64_t{*other});
    return inputs;
}

void create_generator_from_selection(EditorApp& app, std::string_view op) {
    std::optional<JsonMap> inputs = generator_inputs_from_selection(app, op);
    if (!inputs) return;
    const Vec3 target = app.camera.target;
    JsonMap operation;
    operation.insert_or_assign("op", "generator_create");
    operation.insert_or_assign("generator", std::string(op));
    operation.insert_or_assign("inputs", std::move(*inputs));
    operation.insert_or_assign("position", JsonArray{JsonValue(double(target.x)), JsonValue(double(target.y)),
                                                     JsonValue(double(target.z))});
    std::optional<JsonArray> results = handle_generator_action(
        app, GeneratorAction{GeneratorAction::Batch{JsonArray{JsonValue(std::move(operation))}}});
    if (!results || results->empty() || (*results)[0].kind() != JsonValue::Kind::kObject) return;
    const JsonValue* id = (*results)[0].as_object().find("id");
    if (!id || id->kind() != JsonValue::Kind::kUnsigned || id->as_unsigned() > kPlayerSpawnMarker) return;
    const uint32_t node = static_cast<uint32_t>(id->as_unsigned());
    app.selection = {node};
    app.hierarchy_expanded.insert(node);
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
        hover(enabled ? fmt::format("{}. {}", op->doc(), hint) : std::string(hint));
        if (clicked) {
            create_generator_from_selection(app, name);
            ImGui::CloseCurrentPopup();
        }
    }
    std::vector<const DeclaredGenerator*> unbuilt;
    for (const DeclaredGenerator& declared : app.declared_generators)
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
