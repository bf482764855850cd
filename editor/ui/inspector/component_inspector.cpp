// The component inspector's frame: name, information lines, flags,
// transform, generator sections, material block, component sections and the
// add-component menu.
#include "editor/ui/inspector/component_inspector.h"

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>

#include "editor/ui/glyphs.h"
#include "editor/ui/inspector/inspector_sections.h"
#include "editor/ui/inspector/inspector_widgets.h"

namespace zerel::editor {

namespace {

// Draws the inspector for one representative object and reports what the user did through the
// result's flags and requests. Sections run from top to bottom in a fixed order, write edits
// straight into the object and add to a shared changed flag. The context supplies the selection's
// kind, its differing fields and the edit recorder, so the same sections serve one entity or
// several. Relative transforms are the exception: they leave the object alone and store a pending
// change in the shared edit.
bool differs(const ComponentInspectorContext& context, std::string_view path) {
    return context_differs(context, path);
}

Field field(ComponentInspectorContext& context, std::string_view label, std::string_view path,
            std::string_view tooltip = {}) {
    return context_field(context, label, path, tooltip);
}

std::string kind_text(const Object& object, const ComponentInspectorContext& context, bool single) {
    // Differing kinds are tested first, since with several entities the object's own primitive
    // speaks only for itself.
    if (!single && differs(context, "/primitive")) return "mixed kinds";
    if (single && object.primitive == PrimitiveKind::Empty) return "Empty \u00B7 not rendered";
    return std::string(primitive_label(object.primitive));
}

void entity_name_row(Object& object, ComponentInspectorContext& context, bool& changed) {
    ImGui::AlignTextToFramePadding();
    colored_label(entity_kind_glyph(object), kAccent, 24.0f);
    ImGui::SameLine();
    changed |= field_text(field(context, "##name", "/name"), object.name, -1.0f);
}

struct FlagRow {
    const char* label;
    const char* path;
    const char* tooltip;
    // A pointer to member lets one loop edit every flag. It must name the same field as path,
    // because the differs mark and the edit are looked up by path while the checkbox writes
    // through member.
    bool Object::*member;
    bool needs_material;
};
constexpr FlagRow kEntityFlags[] = {
    {"Visible", "/visible",
     "Off disables the entity entirely: rendering, collision, lights, sound and effects", &Object::visible,
     false},
    {"Player collision", "/collidable", "Include this object's bounds in gameplay collision queries",
     &Object::collidable, true},
    {"Locked", "/locked", "Viewport clicks and box select skip it; the hierarchy still selects it",
     &Object::locked, false},
};

void entity_flags_row(Object& object, ComponentInspectorContext& context, bool show_material, bool& changed) {
    // Tracks whether a box has been drawn, not the row index, so a skipped row never counts as the
    // previous item.
    bool first = true;
    for (const FlagRow& row : kEntityFlags) {
        if (row.needs_material && !show_material) continue;
        if (!first) {
            // A wrapping row: the next box goes on a new line when it does not fit.
            const ImGuiStyle& style = ImGui::GetStyle();
            float width =
                ImGui::GetFrameHeight() + style.ItemInnerSpacing.x + ImGui::CalcTextSize(row.label).x;
            // GetItemRectMax refers to the last item drawn, so this must run before the next
            // checkbox. If that item ends at 200, with spacing 8 and width 90, the box would end
            // at 298: it joins a line whose right edge is 300 and wraps at 290.
            float end = ImGui::GetItemRectMax().x + style.ItemSpacing.x + width;
            if (end <= ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x) ImGui::SameLine();
        }
        first = false;
        // The compound assignment evaluates its right side even when changed is already true; a
        // short-circuiting "or" would stop drawing the remaining boxes after an edit.
        changed |= field_checkbox(field(context, row.label, row.path, row.tooltip), object.*row.member);
    }
}

void transform_mode_row(SharedTransformEdit& edit) {
    // The explicit size limits the item to its text; a Selectable otherwise takes the full width
    // and leaves no room for the second one beside it.
    if (ImGui::Selectable("Absolute", !edit.relative, 0, ImGui::CalcTextSize("Absolute")))
        edit.relative = false;
    probe_item("Absolute");
    tooltip_on_hover("Set the same value on every selected entity, per axis");
    ImGui::SameLine();
    if (ImGui::Selectable("Relative", edit.relative, 0, ImGui::CalcTextSize("Relative")))
        edit.relative = true;
    probe_item("Relative");
    tooltip_on_hover("Move, rotate and scale every selected entity by the same amount");
}

void transform_section(Object& object, ComponentInspectorContext& context, SharedTransformEdit* shared,
                       bool& changed) {
    ImGui::Dummy(ImVec2(0.0f, 4.0f));
    ImGui::Separator();
    // The condition covers both tests: the heading says local when this object has a parent or
    // when the selected entities' parents differ.
    section_heading(object.parent || differs(context, "/parent") ? "TRANSFORM \u00B7 LOCAL TO PARENT"
                                                                 : "TRANSFORM");
    // No shared edit means plain rows that write into the object, without a recorder or field
    // paths.
    if (!shared) {
        changed |= vector_field_row("Position", object.transform.position, VectorRowKind::Position);
        changed |= vector_field_row("Rotation \u00B0", object.transform.rotation, VectorRowKind::Rotation);
        changed |= vector_field_row("Scale", object.transform.scale, VectorRowKind::Scale);
        return;
    }
    transform_mode_row(*shared);
    if (!shared->relative) {
        // With several entities, each absolute row also gets the recorder and its field's path.
        FieldEditRecorder* recorder = &context.recorder;
        changed |= vector_field_row("Position", object.transform.position, VectorRowKind::Position, recorder,
                                    "/transform/position");
        changed |= vector_field_row("Rotation \u00B0", object.transform.rotation, VectorRowKind::Rotation,
                                    recorder, "/transform/rotation");
        changed |= vector_field_row("Scale", object.transform.scale, VectorRowKind::Scale, recorder,
                                    "/transform/scale");
        return;
    }
    // Copied before the widgets run, because they overwrite shared->rows in place and the change
    // is worked out from the values before and after.
    RelativeTransformRows before = shared->rows;
    bool moved = vector_field_row("Move", shared->rows.move, VectorRowKind::Position);
    moved |= vector_field_row("Rotate \u00B0", shared->rows.rotate, VectorRowKind::Rotation);
    moved |= vector_field_row("Scale \u00D7", shared->rows.scale, VectorRowKind::Scale);
    // The object is untouched and changed stays as it was; the move reaches the caller only
    // through pending.
    if (moved) shared->pending = relative_transform_change(before, shared->rows);
}

void information_lines(Object& object, ComponentInspectorContext& context, bool single,
                       std::optional<GeneratorAction>& request) {
    if (single) {
        colored_label(fmt::format("Entity {}   \u00B7   {}", object.id, kind_text(object, context, true)),
                      kDim, 11.0f);
        // The tests go from outside in: generator present, its value set, then the right
        // alternative. std::get would throw on a different alternative.
        if (context.generator && *context.generator &&
            std::holds_alternative<GeneratedInfo>(**context.generator))
            generated_output_box(std::get<GeneratedInfo>(**context.generator), object, request);
        return;
    }
    colored_label(fmt::format("{} entities \u00B7 {} \u00B7 {} marks values that differ",
                              context.selection_count, kind_text(object, context, false), kDiffers),
                  kAccent, 11.0f);
    // Hover refers to the item just drawn, so this call has to stay directly after the summary
    // label.
    tooltip_on_hover(
        "Shared components only. Editing a field writes that field to every selected entity, as one undo "
        "step");
    if (context.selection_kind == kSeveralWithSpawn)
        colored_label("The player spawn is not part of shared editing; select it alone to edit it.", kDim,
                      11.0f);
    if (context.generated_outputs > 0)
        colored_label(
            fmt::format("{} generated outputs \u00B7 edits are kept as overrides", context.generated_outputs),
            kAccent, 11.0f);
}

void add_component_button(Object& object, ComponentInspectorContext& context, bool shared_mesh,
                          bool& changed) {
    (void)shared_mesh;
    // The list is taken before the popup is drawn, so adding a component does not alter the list
    // being looped over.
    std::vector<ComponentKind> offered = offered_components(object, differs(context, "/primitive"));
    ImGui::Dummy(ImVec2(0.0f, 10.0f));
    // With nothing to offer, the button stays visible but disabled, and the layout does not jump.
    ImGui::BeginDisabled(offered.empty());
    if (ImGui::Button("+ Add component")) ImGui::OpenPopup("add component");
    probe_item("+ Add component");
    if (!offered.empty() && context.selection_kind != kOneEntity)
        tooltip_on_hover("Adds the component to every selected entity that lacks it");
    ImGui::EndDisabled();
    // The name must match the one given to OpenPopup, and both calls must run under the same ID
    // stack, or the popup never appears.
    if (ImGui::BeginPopup("add component")) {
        for (ComponentKind kind : offered) {
            std::string label(component_title(kind));
            ImGui::BeginDisabled(!component_available(kind, context.effect_templates.size()));
            bool clicked = ImGui::Button(label.c_str());
            probe_item(label);
            // Disabled items do not report hovering by default; the flag lets the tooltip explain
            // why this entry cannot be clicked.
            if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled) &&
                !component_available(kind, context.effect_templates.size()))
                ImGui::SetTooltip("Register an effect template in the effect editor first");
            ImGui::EndDisabled();
            if (clicked) {
                add_component(object, kind, context.script_names, context.script_backend,
                              context.effect_templates);
                changed = true;
                ImGui::CloseCurrentPopup();
            }
        }
        ImGui::EndPopup();
    }
}

}  // namespace

ComponentInspectorResult inspector_components_ui(Object& object, ComponentInspectorContext& context,
                                                 SharedTransformEdit* shared_transform) {
    ComponentInspectorResult result;
    const bool single = context.selection_kind == kOneEntity;
    // One entity shows its material unless it is an Empty. With several, a single Empty among them
    // hides the block, even when the object shown here is a mesh.
    const bool show_material =
        object.primitive != PrimitiveKind::Empty && (single ? true : !context.contains_empty);
    const bool shared_mesh = object.primitive == PrimitiveKind::Mesh && !differs(context, "/primitive");
    // Scopes widget identities to the entity, so the state of an open popup or active field does
    // not carry over to another entity with the same labels.
    ImGui::PushID(static_cast<int>(object.id));

    entity_name_row(object, context, result.changed);
    information_lines(object, context, single, result.generator_request);
    entity_flags_row(object, context, show_material, result.changed);
    // A null edit selects the direct rows, so a shared edit passed along with a single entity is
    // ignored.
    transform_section(object, context, single ? nullptr : shared_transform, result.changed);
    generator_sections(object, context, result.generator_request);

    if (show_material) {
        // Two separate flags let the caller tell a texture change from other material edits; only
        // the first feeds result.changed.
        bool material_changed = false, texture_flag = false;
        material_block(object, context, shared_mesh, material_changed, texture_flag);
        result.changed |= material_changed;
        result.textures_changed = texture_flag;
    }

    // Loops over the fixed list of kinds rather than the object's own components, so the order is
    // stable and a removal does not disturb the loop.
    for (ComponentKind kind : kComponentKinds) {
        if (!has_component(object, kind)) continue;
        ImGui::Dummy(ImVec2(0.0f, 6.0f));
        ImGui::Separator();
        // Keeps equal field labels in different component sections from sharing one widget
        // identity.
        ImGui::PushID(static_cast<int>(kind));
        // A true return means removal was requested. The body is then skipped, since its component
        // has just been removed.
        if (component_header_row(component_title(kind))) {
            remove_component(object, kind);
            result.changed = true;
        } else {
            result.changed |= component_section_body(kind, object, context);
        }
        ImGui::PopID();
    }
    // Runs after the sections, so a component added here gets its section at the next draw.
    add_component_button(object, context, shared_mesh, result.changed);
    ImGui::PopID();
    return result;
}

}  // namespace zerel::editor
