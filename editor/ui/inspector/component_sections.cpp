// The component sections (script, audio, light, placed effect, physics,
// animation) and the generator sections of the component inspector.
#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>

#include "editor/ui/generators/node_inspector.h"
#include "editor/ui/glyphs.h"
#include "editor/ui/inspector/inspector_sections.h"
#include "editor/ui/row_flow.h"
#include "procgen/ops/generator_op.h"

namespace zerel::editor {

namespace {

// Draws the body of one component per call and, for generators, a node section or a restore
// button. component_section_body picks the body by kind; the body edits the object in place
// through field helpers that carry a JSON-pointer path, and returns whether anything changed. The
// same bodies serve one entity and the shared view of several, where context_differs on a path
// swaps the value text for a "differs" text. Generator sections work the other way round: they
// leave the object alone and hand their edits back as a GeneratorAction in the caller's request.
constexpr const char* kLightKinds[] = {"Point", "Spot", "Rect", "Disc"};

// The drag values of these sections keep a stored value inside their range, as their sliders do.
Field kept_field(ComponentInspectorContext& context, std::string_view label, std::string_view path,
                 std::string_view tooltip = {}) {
    // Only the flag sets this apart from context_field. Fields without a range to keep, such as
    // the effect seed, use context_field directly.
    Field field = context_field(context, label, path, tooltip);
    field.keeps_stored_in_range = true;
    return field;
}

// Any backend other than Rust reads as "C#", so a new enum value needs its own case here.
std::string backend_name(ScriptBackend backend) { return backend == ScriptBackend::Rust ? "Rust" : "C#"; }

// Two names "A" and "B" give "A, B". An empty list gives "none", so the tooltip that ends in
// "Known: " still reads as a sentence.
std::string joined(const std::vector<std::string>& names) {
    if (names.empty()) return "none";
    std::string text;
    for (size_t i = 0; i < names.size(); ++i) text += (i ? ", " : "") + names[i];
    return text;
}

// Needs object.script to be set, because name is a reference into it. The combo and the text field
// below therefore edit the same string, and a name picked in the combo is what the registration
// check and the text field then see.
bool script_body(Object& object, ComponentInspectorContext& context) {
    bool changed = false;
    std::string& name = *object.script;
    bool differs = context_differs(context, "/script");
    // The 26 points kept free on the right are where the warning mark goes when the name is not
    // registered.
    combo_box(
        "##script", differs ? std::string(kDiffers) : name, ImGui::GetContentRegionAvail().x - 26.0f, [&] {
            if (context.script_names.empty())
                colored_label(
                    fmt::format("No {} scripts found in the project", backend_name(context.script_backend)),
                    kDim);
            // The names are offered as they are listed. A current name that is missing from the
            // list matches no entry, so opening the combo leaves it unchanged until something is
            // picked.
            for (const std::string& option : context.script_names)
                changed |= choice_entry(option, option == name, &context.recorder, "/script",
                                        [&] { name = option; });
        });
    bool registered = std::find(context.script_names.begin(), context.script_names.end(), name) !=
                      context.script_names.end();
    // With differing scripts the name stands for just one of the entities, so a warning about it
    // would mislead; the mark is left out then.
    if (!registered && !differs) {
        ImGui::SameLine();
        colored_label("\u26A0", kAmber);
        tooltip_on_hover(
            fmt::format("'{}' is not registered by this project's {} scripts. Play will fail to bind it "
                        "unless it is registered indirectly. Known: {}",
                        name, backend_name(context.script_backend), joined(context.script_names)));
    }
    // The combo can set listed names only. This field accepts any text, which is how a script that
    // is registered indirectly gets its name; both record the path "/script".
    changed |= field_text(context_field(context, "##script name", "/script",
                                        "Override: any registered name, e.g. a C# full class name"),
                          name, -1.0f, "Registered script name");
    colored_label("Start  /  FixedUpdate", kDim);
    return changed;
}

// Needs object.audio to be set. The order of the two distance drags matters: the full-volume drag
// comes first but depends on whether the audible-range drag after it is being typed into.
bool audio_body(Object& object, ComponentInspectorContext& context) {
    bool changed = false;
    AudioSource& audio = *object.audio;
    std::string clip_line = context_differs(context, "/audio/clip")
                                ? "Clips differ \u00B7 drag an audio clip here to set all"
                                : (audio.clip ? *audio.clip : "Drag an audio clip here from Assets");
    // The text was composed before the drop is handled, so a clip dropped in this pass shows up in
    // the line from the next one.
    colored_label(clip_line, kDim);
    probe_item("/audio/clip");
    if (std::optional<std::string> dropped = asset_drop_target(AssetKind::Audio)) {
        // The drop writes the clip without going through a field helper or a choice entry, so it
        // has to set the changed flag and record its path itself. In a shared view the recorded
        // path is what tells which member was edited.
        audio.clip = *dropped;
        changed = true;
        record_edited_path(context.recorder, "/audio/clip");
    }
    changed |= field_checkbox(context_field(context, "Enabled", "/audio/enabled"), audio.enabled);
    ImGui::SameLine();
    changed |=
        field_checkbox(context_field(context, "Play on start", "/audio/play_on_start"), audio.play_on_start);
    ImGui::SameLine();
    changed |= field_checkbox(context_field(context, "Loop", "/audio/looping"), audio.looping);
    changed |= field_checkbox(context_field(context, "Pause with world", "/audio/pause_with_world",
                                            "Off: outcome/menu cues continue while world sounds are paused"),
                              audio.pause_with_world);
    changed |= field_slider(context_field(context, "Volume", "/audio/volume"), audio.volume, {0.0f, 4.0f});
    changed |=
        field_slider(context_field(context, "Pitch / speed", "/audio/pitch"), audio.pitch, {0.25f, 4.0f});
    // The distances take the row: "Audible range: 50.000 m" is wider than a field of the default width.
    // A number being typed passes through its first digits ("1" on the way to "10"): while the audible range
    // is typed the full volume keeps its value, inside the range it had.
    const bool max_typing = ImGui::TempInputIsActive(ImGui::GetID("##max distance"));
    // The bound follows the current audible range. If typing "10" passes through "1" and the bound
    // drops below a stored full volume of 5, the next line lifts it back to 5, so the kept field
    // does not pull the 5 down. Once typing ends the plain range applies again. The id tested
    // above is built from the label "##max distance" in the current id scope, so the label there
    // and on the drag below must stay the same.
    FloatRange min_range = audio_min_distance_range(audio);
    if (max_typing) min_range.max = std::max(min_range.max, audio.min_distance);
    ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x);
    changed |=
        field_drag(kept_field(context, "##min distance", "/audio/min_distance",
                              "Full volume inside this radius; smooth inverse-distance falloff beyond it"),
                   audio.min_distance, 0.1f, min_range, "Full volume: ", " m");
    ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x);
    // Drawn after the full-volume drag, so a full volume changed in this pass already counts when
    // this range is worked out.
    changed |= field_drag(
        kept_field(context, "##max distance", "/audio/max_distance", "Silence at and beyond this radius"),
        audio.max_distance, 0.5f, audio_max_distance_range(audio), "Audible range: ", " m");
    return changed;
}

// Narrow enough that "Enabled" and the colour button fit beside it at the
// panel's default width.
constexpr float kLightKindWidth = 80.0f;

// Needs object.light to be set. The kind is chosen first and the rows after it depend on it: Rect
// shows two sizes, Disc a radius, Point and Spot a source radius, and Spot adds its two cone
// angles.
bool light_body(Object& object, ComponentInspectorContext& context) {
    bool changed = false;
    LightSource& light = *object.light;
    ImGui::PushID("light kind");
    // The stored kind is used as an index into kLightKinds, and the loop casts the index back to a
    // kind. The table must therefore keep the order of the LightKind values, and a fifth kind
    // needs both a new name and a larger loop bound.
    combo_box(
        "##light kind",
        context_differs(context, "/light/kind") ? kDiffers : kLightKinds[static_cast<size_t>(light.kind)],
        kLightKindWidth, [&] {
            for (size_t i = 0; i < 4; ++i) {
                LightKind kind = static_cast<LightKind>(i);
                changed |= choice_entry(kLightKinds[i], light.kind == kind, &context.recorder, "/light/kind",
                                        [&] { light.kind = kind; });
            }
        });
    ImGui::PopID();
    probe_item("/light/kind");
    ImGui::SameLine();
    changed |= field_checkbox(context_field(context, "Enabled", "/light/enabled"), light.enabled);
    ImGui::SameLine();
    ImGui::TextUnformatted("Color");
    ImGui::SameLine();
    changed |= color_field_with_mark("/light/color", light.color, context_differs(context, "/light/color"));
    // Read after the kind combo, so a kind picked in this pass already decides the label of the
    // intensity and the rows below.
    bool area = light.kind == LightKind::Rect || light.kind == LightKind::Disc;
    changed |=
        field_drag(kept_field(context, "##intensity", "/light/intensity",
                              "Point/spot: radiant intensity (irradiance at 1 m, on par with sun strength). "
                              "Rect/disc: emitted radiance, on par with material emission"),
                   light.intensity, 0.1f, FloatRange{0.0f, 100000.0f}, area ? "Radiance: " : "Intensity: ");
    // The lower bound of 0.01 keeps the fade distance above zero.
    changed |= field_drag(
        kept_field(context, "##range", "/light/range", "Light smoothly fades to zero at this distance"),
        light.range, 0.1f, FloatRange{0.01f, 10000.0f}, "Range: ", " m");
    if (light.kind == LightKind::Rect) {
        ImGui::AlignTextToFramePadding();
        ImGui::TextUnformatted("Size X / Z");
        ImGui::SameLine();
        // The two values share what is left of the row.
        const float each =
            std::max(1.0f, (ImGui::GetContentRegionAvail().x - ImGui::GetStyle().ItemSpacing.x) / 2.0f);
        // With 200 points left in the row and an item spacing of 8, each drag gets (200 - 8) / 2 =
        // 96. The floor of 1 matters in a very narrow panel, where ImGui would take a zero or
        // negative width as a request for the default width or for alignment to the right edge.
        // The width holds for one item, which is why it is set again before the second drag.
        ImGui::SetNextItemWidth(each);
        // Index 0 is the X size and index 1 the Z size; the paths end in the same indices as the
        // array.
        changed |= field_drag(kept_field(context, "##size x", "/light/size/0"), light.size[0], 0.01f,
                              FloatRange{0.001f, 1000.0f}, {}, " m");
        ImGui::SameLine();
        ImGui::SetNextItemWidth(each);
        changed |= field_drag(kept_field(context, "##size z", "/light/size/1"), light.size[1], 0.01f,
                              FloatRange{0.001f, 1000.0f}, {}, " m");
    } else if (light.kind == LightKind::Disc) {
        // Disc and the Point/Spot case below edit the same radius with different lower bounds. A
        // point light may have radius 0, but after switching it to Disc the kept field brings that
        // value up to 0.001, since a disc needs an area to emit from.
        changed |= field_drag(kept_field(context, "##radius", "/light/radius"), light.radius, 0.01f,
                              FloatRange{0.001f, 100.0f}, "Radius: ", " m");
    } else {
        ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x);  // "Source radius: 0.050 m" needs the row
        changed |=
            field_drag(kept_field(context, "##radius", "/light/radius", "Source radius for soft shadows"),
                       light.radius, 0.01f, FloatRange{0.0f, 100.0f}, "Source radius: ", " m");
    }
    if (light.kind == LightKind::Spot) {
        // The three tests on this slider ask ImGui about the last submitted item, so they must run
        // before the inner slider is drawn.
        const bool outer_changed =
            field_slider(context_field(context, "Outer angle", "/light/outer_angle",
                                       "Cone half angle in degrees beyond which there is no light"),
                         light.outer_angle, {0.1f, 90.0f}, false, "\u00B0");
        // A number being typed passes through its first digits ("1" on the way to "10"): the inner
        // angle follows the outer one once the typing ends, not at every keystroke.
        const bool outer_typing = ImGui::TempInputIsActive(ImGui::GetItemID());
        // The outer angle counts as settled in two cases: it changed by dragging, or an edit of it
        // has just ended. With an inner angle of 30, typing "10" passes through 1 while the inner
        // stays 30; when the typing ends, the outer is 10 and the inner follows to 10.
        const bool outer_settled = (outer_changed && !outer_typing) || ImGui::IsItemDeactivatedAfterEdit();
        changed |= outer_changed;
        // While the outer angle is typed the inner one keeps its value, inside the range it had.
        FloatRange inner_range = spot_inner_angle_range(light);
        // With the outer at 1 in the middle of typing and the inner at 30, the upper bound is
        // lifted to 30, so the inner slider still has its value in range.
        if (outer_typing) inner_range.max = std::max(inner_range.max, light.inner_angle);
        changed |= field_slider(context_field(context, "Inner angle", "/light/inner_angle",
                                              "Cone half angle in degrees of full intensity"),
                                light.inner_angle, inner_range, false, "\u00B0");
        // Lowering the outer angle brings the inner one down with it; a stored
        // inner angle above the outer one is otherwise shown as it is.
        if (outer_settled && light.inner_angle > light.outer_angle) {
            // Typing can end in a pass in which the slider itself reports no new value, so the
            // changed flag is set here as well.
            light.inner_angle = light.outer_angle;
            changed = true;
        }
    }
    // Two-sided applies to the two kinds with a surface. The SameLine inside this block places
    // "Cast shadows" beside it; for the other kinds that checkbox starts its own row.
    if (area) {
        changed |= field_checkbox(
            context_field(context, "Two-sided", "/light/two_sided", "Also emit from the back (+Y) face"),
            light.two_sided);
        ImGui::SameLine();
    }
    changed |= field_checkbox(
        context_field(context, "Cast shadows", "/light/cast_shadows",
                      "Trace shadow rays toward this light. Disable only for cheap fill lights"),
        light.cast_shadows);
    colored_label(light.kind == LightKind::Point
                      ? "Emits in every direction; uses position, not rotation or scale"
                      : "Emits along local -Y; uses position and rotation, not scale",
                  kDim, 11.0f);
    return changed;
}

// Needs object.effect to be set. The effect refers to its template by id, while the path of the
// template is looked up for display only.
bool effect_body(Object& object, ComponentInspectorContext& context) {
    bool changed = false;
    ObjectEffect& effect = *object.effect;
    std::string shown;
    if (context_differs(context, "/effect/template")) {
        shown = std::string(kDiffers);
    } else {
        // Starts from the text for an unknown id and replaces it when a template matches. There is
        // no early exit, so if two templates share an id, the text of the later one is shown and
        // both entries appear as selected in the combo.
        shown = fmt::format("{} (not registered)", effect.template_id);
        for (const EffectTemplate& entry : context.effect_templates)
            if (entry.id == effect.template_id) shown = fmt::format("{} \u00B7 {}", entry.id, entry.path);
    }
    combo_box("##effect template", shown, 240.0f, [&] {
        for (const EffectTemplate& entry : context.effect_templates)
            changed |= choice_entry(fmt::format("{} \u00B7 {}", entry.id, entry.path),
                                    entry.id == effect.template_id, &context.recorder, "/effect/template",
                                    [&] { effect.template_id = entry.id; });
    });
    probe_item("/effect/template");
    changed |= field_checkbox(context_field(context, "Spawn on Play", "/effect/enabled"), effect.enabled);
    // The second argument is the right edge of the content area in screen coordinates: the window
    // position plus the window-relative edge. The seed shares the row with the checkbox when its
    // width fits before that edge, and otherwise takes a new row.
    same_line_if_room(ImGui::CalcItemWidth(), ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x);
    changed |= field_drag_u32(
        context_field(context, "##seed", "/effect/seed", "Random seed; 0 derives one from the entity ID"),
        effect.seed, 0.25f, "Seed ");
    // The vector rows take the recorder and their path directly instead of a Field, so the path
    // given here must name the member passed beside it.
    changed |= vector_field_row("Offset", effect.position, VectorRowKind::Position, &context.recorder,
                                "/effect/position");
    changed |= vector_field_row("Turn \u00B0", effect.rotation, VectorRowKind::Rotation, &context.recorder,
                                "/effect/rotation");
    changed |=
        vector_field_row("Size", effect.scale, VectorRowKind::Scale, &context.recorder, "/effect/scale");
    return changed;
}

// The velocity is a plain member of the object, so unlike the other bodies this one has no
// optional component that must be set.
bool physics_body(Object& object, ComponentInspectorContext& context) {
    colored_label("Gravity and ground-plane collision while playing", kDim);
    return vector_field_row("Velocity", object.velocity, VectorRowKind::Position, &context.recorder,
                            "/velocity");
}

// Needs object.animation to be set. The clip is stored as an index, not as a name, so the names
// are used for display and for choosing.
bool animation_body(Object& object, ComponentInspectorContext& context) {
    bool changed = false;
    AnimationState& animation = *object.animation;
    // With names at hand the clip is picked from a list. Without them, for instance when a shared
    // view has differing meshes, a plain number from 0 to 4095 is edited instead.
    if (!context.clip_names.empty()) {
        std::string shown;
        if (context_differs(context, "/animation/clip"))
            shown = std::string(kDiffers);
        else if (animation.clip < context.clip_names.size())
            shown = fmt::format("{} \u00B7 {}", animation.clip, context.clip_names[animation.clip]);
        else
            shown = fmt::format("{} (missing)", animation.clip);
        // A stored index past the end is kept: clip 3 on a mesh with two clips shows "3
        // (missing)", matches no entry, and changes only when another clip is picked.
        combo_box("##clip", shown, 240.0f, [&] {
            for (uint64_t i = 0; i < context.clip_names.size(); ++i)
                changed |=
                    choice_entry(fmt::format("{} \u00B7 {}", i, context.clip_names[i]), animation.clip == i,
                                 &context.recorder, "/animation/clip", [&] { animation.clip = i; });
        });
        probe_item("/animation/clip");
    } else {
        changed |= field_drag_u64(kept_field(context, "##clip", "/animation/clip"), animation.clip, 0.25f,
                                  4095, "Clip ");
    }
    changed |= field_drag(kept_field(context, "##time", "/animation/time"), animation.time, 0.01f,
                          FloatRange{0.0f, 86400.0f}, "Time ");
    same_line_if_room(ImGui::CalcItemWidth(), ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x);
    // The range goes down to -10, so a negative speed is a legal value here and is not clamped to
    // zero.
    changed |= field_drag(kept_field(context, "##speed", "/animation/speed"), animation.speed, 0.01f,
                          FloatRange{-10.0f, 10.0f}, "Speed ");
    changed |= field_checkbox(context_field(context, "Playing", "/animation/playing"), animation.playing);
    ImGui::SameLine();
    changed |= field_checkbox(context_field(context, "Loop clip", "/animation/looping"), animation.looping);
    return changed;
}

// Needs object.generator to be set; generator_sections checks that first. The section works on
// copies of the parameters, the seed and the inputs and leaves the object as it is. An edit goes
// out through request as patches for the nodes.
void node_section(Object& object, ComponentInspectorContext& context, const GeneratorNodeInfo& info,
                  std::optional<GeneratorAction>& request) {
    const Generator& generator = *object.generator;
    ImGui::Dummy(ImVec2(0.0f, 4.0f));
    ImGui::Separator();
    section_heading("GENERATOR");
    // Without a known op there is no list of parameters to draw, so the section ends after the
    // warning, before the seed and the action buttons.
    Result<const GeneratorOp*> op = find_generator_op(generator.op);
    if (!op.ok()) {
        colored_label(fmt::format("\u26A0 Unknown op {}", generator.op), kAmber);
        return;
    }
    // For a single entity the node is the object itself. In a shared view the ids come from the
    // selection, since the shared object stands for all of them.
    std::vector<uint32_t> nodes =
        context.selection_kind == kOneEntity ? std::vector<uint32_t>{object.id} : context.selection_ids;
    // Counted from the ids rather than taken from selection_kind, so a list with one id is treated
    // like a single node.
    const bool several = nodes.size() >= 2;
    // A shared view can hold frozen and unfrozen nodes at once. If one of two nodes is frozen, the
    // path differs: all_frozen is false and the parameters stay editable, while any_frozen further
    // down is true.
    const bool all_frozen = generator.frozen && !context_differs(context, "/generator/frozen");
    std::string line =
        several ? fmt::format("{} \u00B7 {} nodes", (*op)->label(), nodes.size())
                : fmt::format("{} \u00B7 {} output{}{}", (*op)->label(), info.output_count,
                              info.output_count == 1 ? "" : "s", all_frozen ? " \u00B7 frozen" : "");
    if (info.pending_patch) line += " \u00B7 evaluating\u2026";
    colored_label(line, kDim, 11.0f);
    tooltip_on_hover((*op)->doc());
    // The stale reason belongs to one node, so it is not shown for a group.
    if (info.stale_reason && !several)
        colored_label(fmt::format("\u26A0 {}", *info.stale_reason), kAmber, 11.0f);

    // A patch still being evaluated is laid over the stored values, so the rows show what was last
    // asked for. If a parameter is stored as 3 and the pending patch says 5, its editor starts
    // from 5 and the next edit builds on that. Parameters the patch does not mention keep their
    // stored value, and a patch part of an unexpected JSON kind is skipped.
    JsonMap params = generator.params;
    uint64_t seed = generator.seed;
    if (info.pending_patch && info.pending_patch->kind() == JsonValue::Kind::kObject) {
        const JsonMap& patch = info.pending_patch->as_object();
        if (const JsonValue* p = patch.find("params"); p && p->kind() == JsonValue::Kind::kObject)
            for (const JsonMember& member : p->as_object()) params.insert_or_assign(member.key, member.value);
        if (const JsonValue* s = patch.find("seed"); s && s->kind() == JsonValue::Kind::kUnsigned)
            seed = s->as_unsigned();
    }
    // Collects the names of what was edited in this pass. It travels with the full parameter set,
    // so the patches can be built from the edited names and not merely from the shown values,
    // which in a group may belong to one node.
    std::vector<std::string> edited;
    bool reseed_each = false;
    bool changed = false;
    std::map<std::string, uint32_t> inputs = generator.inputs;
    auto differs_at = [&context](std::string_view path) { return context_differs(context, path); };
    // Greys out the parameters and the seed when every node is frozen. The matching EndDisabled
    // comes before the actions row, which therefore stays usable on frozen nodes.
    ImGui::BeginDisabled(all_frozen);
    for (const ParamSpec& spec : (*op)->params()) {
        // A parameter missing from the stored map falls back to the default of its spec. The
        // default is written into the map only once the user edits that row.
        const JsonValue* found = params.find(spec.name);
        const JsonValue value = found ? *found : spec.default_value;
        ParamEditorContext editor{spec,
                                  value,
                                  context_differs(context, "/generator/params/" + spec.name),
                                  several,
                                  differs_at,
                                  object.id,
                                  inputs,
                                  info.entity_choices,
                                  info.editing_points,
                                  changed,
                                  request};
        if (std::optional<JsonValue> edited_value = generator_param_editor(editor)) {
            params.insert_or_assign(spec.name, std::move(*edited_value));
            edited.push_back(spec.name);
            changed = true;
        }
    }
    generator_seed_row(seed, context_differs(context, "/generator/seed"), edited, changed, several,
                       reseed_each);
    ImGui::EndDisabled();

    if (changed) {
        // The copies are moved into the edit, so params, inputs and edited must not be read after
        // this line. Assigning the patch replaces a request that a parameter editor may have left
        // in the same pass.
        NodeEdit edit{std::move(params), seed, std::move(inputs), std::move(edited), reseed_each};
        request = GeneratorAction{GeneratorAction::Patch{generator_node_patches(nodes, edit)}};
    }
    const bool any_frozen = generator.frozen || context_differs(context, "/generator/frozen");
    // Comes last with the same request, so an action from this row can still take the place of a
    // patch made above.
    generator_actions_row(any_frozen, all_frozen, several, nodes, info.override_count, request);
}

}  // namespace

// Draws the title row of a component and returns whether its remove button was clicked; the
// removal itself is left to the caller. The title is upper-cased for ASCII letters alone, so
// "Light" becomes "LIGHT" and other UTF-8 bytes pass through. The probe name is built from the
// upper-case text, here "LIGHT/remove".
bool component_header_row(std::string_view title) {
    std::string upper(title);
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    colored_label(upper, kDim, 11.0f);
    ImGui::SameLine(ImGui::GetContentRegionMax().x - 20.0f);
    // A transparent button background leaves just the cross visible. The pop must follow the
    // button, or the colour would leak into the widgets after it.
    ImGui::PushStyleColor(ImGuiCol_Button, IM_COL32(0, 0, 0, 0));
    bool clicked = ImGui::SmallButton("\u00D7");
    ImGui::PopStyleColor();
    probe_item(upper + "/remove");
    tooltip_on_hover("Remove component");
    return clicked;
}

// Call it only for a component the object has: every body except physics dereferences its optional
// without testing it.
bool component_section_body(ComponentKind kind, Object& object, ComponentInspectorContext& context) {
    switch (kind) {
        case ComponentKind::Script:
            return script_body(object, context);
        case ComponentKind::Audio:
            return audio_body(object, context);
        case ComponentKind::Light:
            return light_body(object, context);
        case ComponentKind::Effect:
            return effect_body(object, context);
        case ComponentKind::Physics:
            return physics_body(object, context);
        case ComponentKind::Animation:
            return animation_body(object, context);
    }
    // Reached for a kind without a case above; it draws nothing and reports no change.
    return false;
}

// Draws the rows of a generated entity inside a frame. The rows are put in a group first, because
// the size of the frame is known only after they have been laid out.
void generated_output_box(const GeneratedInfo& info, const Object& object,
                          std::optional<GeneratorAction>& request) {
    constexpr float kMargin = 6.0f;
    ImGui::Dummy(ImVec2(0.0f, kMargin));
    ImGui::Indent(kMargin);
    ImGui::BeginGroup();
    generated_entity_rows(info, object, request);
    ImGui::EndGroup();
    ImGui::Unindent(kMargin);
    // A frame with a 1-point lavender stroke around the box.
    ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
    // The rectangle read above is that of the group, since Unindent submits no item of its own. A
    // group from (10, 20) to (110, 60) gets a frame from (4, 14) to (116, 66). The indent and the
    // two spacers reserve these 6 points on the left, above and below.
    ImGui::GetWindowDrawList()->AddRect(ImVec2(min.x - kMargin, min.y - kMargin),
                                        ImVec2(max.x + kMargin, max.y + kMargin), IM_COL32(100, 83, 150, 153),
                                        0.0f, 0, 1.0f);
    ImGui::Dummy(ImVec2(0.0f, kMargin));
}

// Chooses the section by what the context holds: a baked generator gets a restore button, a live
// node its parameters, and any other alternative draws nothing.
void generator_sections(Object& object, ComponentInspectorContext& context,
                        std::optional<GeneratorAction>& request) {
    const GeneratorContext* generator = context.generator;
    // Two levels can be empty: the pointer, and the optional it points to. The hint about
    // different ops appears only when several entities are selected and the shared object carries
    // a generator.
    if (!generator || !*generator) {
        if (context.selection_kind != kOneEntity && object.generator)
            colored_label(
                "Generators of different ops: select nodes of one op to edit their parameters together.",
                kDim, 11.0f);
        return;
    }
    if (const BakedInfo* baked = std::get_if<BakedInfo>(&**generator)) {
        ImGui::Dummy(ImVec2(0.0f, 4.0f));
        ImGui::Separator();
        section_heading("BAKED GENERATOR");
        colored_label(fmt::format("{} \u00B7 {} output{} baked; the recipe is kept", baked->op,
                                  baked->output_count, baked->output_count == 1 ? "" : "s"),
                      kDim, 11.0f);
        if (ImGui::Button("Restore generator")) {
            // The click changes nothing here. It sends a batch with a single operation, "restore"
            // with the id of this entity, widened to the 64-bit integer that the JSON value is
            // built from.
            JsonMap operation;
            operation.insert_or_assign("op", JsonValue("restore"));
            operation.insert_or_assign("id", JsonValue(static_cast<uint64_t>(object.id)));
            request = GeneratorAction{GeneratorAction::Batch{JsonArray{JsonValue(std::move(operation))}}};
        }
        tooltip_on_hover(
            "Re-adopt the baked outputs by key and bring the recipe back; edits since the bake become "
            "overrides");
        return;
    }
    if (const GeneratorNodeInfo* node = std::get_if<GeneratorNodeInfo>(&**generator)) {
        // The node information alone is not enough, because node_section dereferences
        // object.generator.
        if (object.generator) node_section(object, context, *node, request);
    }
}

}  // namespace zerel::editor
