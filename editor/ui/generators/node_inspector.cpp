// The generator section's parameter, seed and action rows and the rows of a
// generated output.
#include "editor/ui/generators/node_inspector.h"

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "editor/ui/glyphs.h"
#include "editor/ui/inspector/inspector_rules.h"
#include "editor/ui/inspector/inspector_widgets.h"
#include "editor/ui/project/pick_lists.h"
#include "editor/ui/row_flow.h"

namespace zerel::editor {

namespace {

// Draws the ImGui rows of the inspector for generator nodes and their outputs.
// generator_param_editor labels a row and hands it to the editor for the parameter's type, which
// reads the stored JSON tolerantly, draws a widget and returns a new value in the frame where the
// user changes it. Entity inputs go into the context's inputs map instead, and button clicks fill
// a pending GeneratorAction slot. The id, style and disabled stacks of ImGui are shared by all
// rows, so a push needs its pop on every path.
constexpr float kLabelSize = 12.0f;
constexpr float kCellWidth = 96.0f;
constexpr float kCellHeight = 28.0f;
constexpr float kSmallSize = 11.0f;
constexpr float kListHeight = 280.0f;
constexpr uint32_t kLavender = rgb(166, 139, 250);

// The 96 × 28 cell with the label, its hover text the doc.
void label_cell(std::string_view label, std::string_view doc) {
    // Both positions below start from this saved corner, so the label's width and offset do not
    // shift the widget: the label sits (28 - 12 - 2) / 2 = 7 pixels down and the widget begins 96
    // pixels to the right.
    const ImVec2 start = ImGui::GetCursorPos();
    ImGui::SetCursorPos(ImVec2(start.x, start.y + (kCellHeight - kLabelSize - 2.0f) / 2.0f));
    colored_label(label, kDim, kLabelSize);
    if (!doc.empty()) tooltip_on_hover(doc);
    ImGui::SameLine();
    ImGui::SetCursorPos(
        ImVec2(start.x + kCellWidth, start.y + (kCellHeight - ImGui::GetFrameHeight()) / 2.0f));
}

// An id that is not among the choices still gets a text, so a dangling reference stays visible: id
// 7 named Rock reads "Rock · 7", an unknown 9 reads "missing 9".
std::string choice_text(const std::vector<EntityChoice>& choices, uint64_t id) {
    for (const EntityChoice& choice : choices)
        if (choice.id == id) return fmt::format("{} \u00B7 {}", choice.name, choice.id);
    return fmt::format("missing {}", id);
}

// Opens a child window that the caller must close with EndChild. With 25-pixel rows, 4 rows give a
// height of 108, while 11 rows would give 283 and are capped at 280. The extra 8 pixels also keep
// an empty list above zero, which ImGui would take as "fill the remaining space".
void begin_list(size_t rows) {
    const float height =
        std::min(kListHeight, static_cast<float>(rows) * ImGui::GetFrameHeightWithSpacing() + 8.0f);
    ImGui::BeginChild("##list", ImVec2(0.0f, height), false);
}

// JSON has no number for NaN or infinity, so those become a default-constructed JsonValue.
JsonValue real(double value) { return std::isfinite(value) ? JsonValue(value) : JsonValue(); }

// Builds 5 from an unsigned and -3 from a signed integer, the same split by sign that
// read_int_param makes when reading.
JsonValue integer(int64_t value) { return value < 0 ? JsonValue(value) : JsonValue(uint64_t(value)); }

// A stored value outside the range is shown as it is and is brought into range only once the user
// moves the slider.
std::optional<JsonValue> int_editor(const ParamEditorContext& c, const std::string& id) {
    int64_t v = read_int_param(c.value, c.spec.kind.int_min);
    int64_t lo = c.spec.kind.int_min, hi = c.spec.kind.int_max;
    ImGuiSliderFlags flags = param_slider_logarithmic(double(hi)) ? ImGuiSliderFlags_Logarithmic : 0;
    ImGui::SetNextItemWidth(-1.0f);
    // When the nodes differ, the format is a bare dash with no conversion, so ImGui prints the
    // dash while the slider still works on v.
    const bool moved = ImGui::SliderScalar(id.c_str(), ImGuiDataType_S64, &v, &lo, &hi,
                                           c.differs ? "\u2014" : "%lld", flags);
    probe_item(c.spec.name);
    if (!moved) return std::nullopt;
    // Ctrl+click lets the user type a number past the slider's ends, so the result is clamped
    // here.
    return integer(std::clamp(v, lo, hi));
}

// Works like int_editor, with the decimals taken from the step and the result snapped to it.
std::optional<JsonValue> float_editor(const ParamEditorContext& c, const std::string& id) {
    const ParamKind& kind = c.spec.kind;
    double v = read_float_param(c.value, kind.min);
    double lo = kind.min, hi = kind.max;
    const std::string format =
        c.differs ? std::string("\u2014") : fmt::format("%.{}f", float_param_decimals(kind.step));
    ImGuiSliderFlags flags = param_slider_logarithmic(hi) ? ImGuiSliderFlags_Logarithmic : 0;
    ImGui::SetNextItemWidth(-1.0f);
    const bool moved =
        ImGui::SliderScalar(id.c_str(), ImGuiDataType_Double, &v, &lo, &hi, format.c_str(), flags);
    probe_item(c.spec.name);
    if (!moved) return std::nullopt;
    // The grid starts at the minimum, not at zero: with minimum 0.5 and step 0.25, 1.1 lies 2.4
    // steps up, rounds to 2 and becomes 1.0. A step of zero or less leaves the value unsnapped.
    if (kind.step > 0.0) v = lo + std::round((v - lo) / kind.step) * kind.step;
    // Snapping can overshoot the maximum, so the clamp comes last: with range 0 to 1 and step 0.6,
    // 1.0 rounds to 2 steps, 1.2, and is cut back to 1.0.
    return real(std::clamp(v, lo, hi));
}

std::optional<JsonValue> vec3_editor(const ParamEditorContext& c, const std::string& id) {
    std::array<double, 3> v = read_vec3_param(c.value);
    // All three components are written even if one moved, so a missing or non-numeric component is
    // stored as the 0 it was read as.
    auto written = [&] { return JsonValue(JsonArray{real(v[0]), real(v[1]), real(v[2])}); };
    // A range that lies within 0 to 1 is taken as a colour and gets one colour field; 0 to 10, for
    // example, gets three drag fields.
    if (c.spec.kind.min >= 0.0 && c.spec.kind.max <= 1.0) {
        Float3 colour{float(v[0]), float(v[1]), float(v[2])};
        if (!color_field_with_mark(c.spec.name, colour, c.differs)) return std::nullopt;
        for (size_t i = 0; i < 3; ++i) v[i] = colour[i];
        return written();
    }
    bool moved = false;
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(4.0f, 3.0f));
    for (int i = 0; i < 3; ++i) {
        if (i) ImGui::SameLine();
        // Each component is tested on its own path, such as "/generator/params/offset/1", so one
        // axis can show the dash while the others show numbers. Without a differs_at callback no
        // axis does.
        const std::string path = fmt::format("/generator/params/{}/{}", c.spec.name, i);
        const bool differs = c.differs_at && c.differs_at(path);
        // The widget edits a float copy, and v is overwritten only for a component that moved, so
        // the others keep their full double precision.
        float value = float(v[size_t(i)]);
        const float lo = float(c.spec.kind.min), hi = float(c.spec.kind.max);
        // The three fields share the label "##c"; the pushed index gives each its own ImGui id.
        ImGui::PushID(i);
        ImGui::SetNextItemWidth(52.0f);
        if (ImGui::DragFloat("##c", &value, 0.025f, lo, hi, differs ? "\u2014" : "%.3f")) {
            // Only the user's own edit is kept within the range.
            v[size_t(i)] = std::clamp(value, lo, hi);
            moved = true;
        }
        probe_item(fmt::format("{}/{}", c.spec.name, i));
        ImGui::PopID();
    }
    ImGui::PopStyleVar();
    return moved ? std::optional(written()) : std::nullopt;
}

// One selectable label per option; a click writes the option when it differs from the current
// one, or when the value differs between nodes, so the shown option makes them all equal.
std::optional<JsonValue> enum_option_list(const std::vector<std::string>& options, const std::string& current,
                                          bool differs) {
    std::optional<JsonValue> chosen;
    for (const std::string& option : options) {
        // Selectable stands first in the condition, so every option is drawn even when a click on
        // it would write nothing. display_text alters the drawn label only; the raw option is what
        // gets compared and stored.
        if (ImGui::Selectable(display_text(option).c_str(), option == current) &&
            (option != current || differs))
            chosen = JsonValue(option);
        probe_item(option);
    }
    return chosen;
}

std::optional<JsonValue> enum_editor(const ParamEditorContext& c, const std::string& id) {
    const std::vector<std::string>& options = c.spec.kind.options;
    // A value that is not a string shows the first option, or nothing when there are no options. A
    // string that matches no option is shown unchanged, and no row of the list is highlighted.
    std::string current = c.value.kind() == JsonValue::Kind::kString
                              ? c.value.as_string()
                              : (options.empty() ? "" : options.front());
    std::optional<JsonValue> chosen;
    // The lambda fills chosen by reference, which ties it to this call. The node id in the label
    // keeps the combo's id distinct from the same parameter on another node.
    combo_box(fmt::format("##{}{}", c.spec.name, c.node), c.differs ? std::string(kDiffers) : current, 0.0f,
              [&] { chosen = enum_option_list(options, current, c.differs); });
    (void)id;
    return chosen;
}

// The scroll area of the input's choices; picking another entity binds it.
void entity_choice_popup(const ParamEditorContext& c, std::optional<uint32_t> bound) {
    begin_list(c.entity_choices.size());
    // The list works on a copy, so the binding changes only when a pick is reported.
    std::optional<uint32_t> choice = bound;
    if (entity_choice_list(c.entity_choices, c.spec.name, choice)) {
        // The context is const, but inputs and changed are references, so these writes reach the
        // caller's working copy directly rather than through a return value.
        c.inputs[c.spec.name] = *choice;
        c.changed = true;
    }
    ImGui::EndChild();
}

// Shows "None" for an unbound input and "missing 12" for one bound to an entity that is no longer
// among the choices. The popup does the writing, so there is nothing to return.
void entity_editor(const ParamEditorContext& c) {
    const auto bound = c.inputs.find(c.spec.name);
    const std::string shown = bound == c.inputs.end() ? "None" : choice_text(c.entity_choices, bound->second);
    const std::optional<uint32_t> bound_id =
        bound == c.inputs.end() ? std::nullopt : std::optional<uint32_t>(bound->second);
    combo_box(fmt::format("##{}{}", c.spec.name, c.node), shown, 170.0f,
              [&] { entity_choice_popup(c, bound_id); });
}

void points_editor(const ParamEditorContext& c) {
    // A value that is not an array counts as 0 points.
    const size_t count = c.value.kind() == JsonValue::Kind::kArray ? c.value.as_array().size() : 0;
    colored_label(fmt::format("{} points", count), kDim, kSmallSize);
    ImGui::SameLine();
    // The push here and the pop below test the same flag, and a click only fills pending without
    // changing that flag, so the style stack stays balanced in the frame of the click.
    if (c.editing_points)
        ImGui::PushStyleColor(ImGuiCol_Button, ImGui::GetStyleColorVec4(ImGuiCol_ButtonActive));
    if (ImGui::Button("Edit in viewport"))
        c.pending = GeneratorAction{GeneratorAction::ToggleEditPoints{c.node}};
    if (c.editing_points) ImGui::PopStyleColor();
    probe_item("Edit in viewport");
    tooltip_on_hover(
        "Drag points; click empty space to add one after the active point; Del removes the active point");
}

// One listed id: its text and a button that asks to remove it.
bool entity_list_row(const std::vector<EntityChoice>& choices, uint64_t id) {
    colored_label(choice_text(choices, id), rgb(220, 223, 230), kSmallSize);
    ImGui::SameLine();
    const bool remove = ImGui::SmallButton("\u00D7");
    probe_item(fmt::format("remove {}", id));
    tooltip_on_hover("Remove");
    return remove;
}

// The scroll area of entities not yet listed; a click appends one id.
void entity_add_popup(const std::vector<EntityChoice>& choices, std::vector<uint64_t>& list) {
    begin_list(choices.size());
    // Entity ids are 32-bit; a larger stored id names no entity and hides none.
    std::vector<uint32_t> chosen;
    for (uint64_t id : list)
        if (id <= std::numeric_limits<uint32_t>::max()) chosen.push_back(static_cast<uint32_t>(id));
    // A pick is recognised by chosen having grown. Only its last id is then appended to list, so
    // ids too large for chosen keep their place there.
    const size_t before = chosen.size();
    entity_add_list(choices, chosen);
    if (chosen.size() > before) list.push_back(chosen.back());
    ImGui::EndChild();
}

// Handles removal and adding on a copy of the ids and returns a whole new array if the copy ends
// up different.
std::optional<JsonValue> entity_list_editor(const ParamEditorContext& c) {
    // Items that are not unsigned numbers are already dropped here. As both copies lack them, that
    // alone does not count as an edit; they leave the stored value with the next real one.
    const std::vector<uint64_t> read = read_entities_param(c.value);
    std::vector<uint64_t> list = read;
    // The group makes every following line start at the widget column instead of the window's left
    // edge.
    ImGui::BeginGroup();
    // The removal waits until the loop is done, because erasing inside it would shift the rows
    // still to be drawn. It goes by index, so of two equal ids just the clicked one is removed.
    std::optional<size_t> removed;
    for (size_t i = 0; i < list.size(); ++i) {
        // Every row's remove button has the same label, so the index must be on the id stack to
        // tell them apart.
        ImGui::PushID(int(i));
        if (entity_list_row(c.entity_choices, list[i])) removed = i;
        ImGui::PopID();
    }
    if (removed) list.erase(list.begin() + std::ptrdiff_t(*removed));
    combo_box(fmt::format("##add{}{}", c.spec.name, c.node), "+ Add", 120.0f,
              [&] { entity_add_popup(c.entity_choices, list); });
    probe_item("+ Add");
    ImGui::EndGroup();
    if (list == read) return std::nullopt;
    JsonArray out;
    for (uint64_t id : list) out.push_back(JsonValue(id));
    return JsonValue(std::move(out));
}

}  // namespace

// Exactly 1000 stays linear. The minimum plays no part, so a range of 2000 to 3000 is logarithmic
// too.
bool param_slider_logarithmic(double max) { return max > 1000.0; }

int float_param_decimals(double step) {
    // Written as a negation so that NaN is caught along with zero and negative steps.
    if (!(step > 0.0)) return 3;
    // A step of 0.05 gives 1.30, rounded up to 2 decimals; 10 gives -1, raised to 0; 0.00001 gives
    // 5, cut to 4. Subtracting 1e-9 keeps a tiny error in the logarithm from turning an exact 2
    // into 3.
    return std::clamp(int(std::ceil(-std::log10(step) - 1e-9)), 0, 4);
}

// Floats, other kinds and unsigned values beyond the int64_t maximum all yield min. The result is
// not limited to the parameter's range.
int64_t read_int_param(const JsonValue& value, int64_t min) {
    if (value.kind() == JsonValue::Kind::kNegative) return value.as_negative();
    if (value.kind() == JsonValue::Kind::kUnsigned &&
        value.as_unsigned() <= uint64_t(std::numeric_limits<int64_t>::max()))
        return int64_t(value.as_unsigned());
    return min;
}

// Accepts every number kind, so an integer 2 stored for a float parameter reads as 2.0. Integers
// beyond 2^53 may lose their low digits.
double read_float_param(const JsonValue& value, double min) {
    switch (value.kind()) {
        case JsonValue::Kind::kUnsigned:
            return double(value.as_unsigned());
        case JsonValue::Kind::kNegative:
            return double(value.as_negative());
        case JsonValue::Kind::kFloat:
            return value.as_float();
        default:
            return min;
    }
}

std::array<double, 3> read_vec3_param(const JsonValue& value) {
    std::array<double, 3> v{0.0, 0.0, 0.0};
    if (value.kind() != JsonValue::Kind::kArray) return v;
    const JsonArray& items = value.as_array();
    // Short arrays are padded with zeros and extra items ignored: [1, 2] reads as 1, 2, 0 and
    // ["a", 5, 6, 7] as 0, 5, 6.
    for (size_t i = 0; i < 3 && i < items.size(); ++i)
        v[i] = items[i].is_number() ? read_float_param(items[i], 0.0) : 0.0;
    return v;
}

// Keeps order, duplicates and full 64-bit ids; items such as -1, 2.5 or "7" are skipped.
std::vector<uint64_t> read_entities_param(const JsonValue& value) {
    std::vector<uint64_t> ids;
    if (value.kind() != JsonValue::Kind::kArray) return ids;
    for (const JsonValue& item : value.as_array())
        if (item.kind() == JsonValue::Kind::kUnsigned) ids.push_back(item.as_unsigned());
    return ids;
}

// For Entity and Points the result is none even after a change: the first reports through inputs
// and changed, the second through pending.
std::optional<JsonValue> generator_param_editor(const ParamEditorContext& c) {
    ImGui::PushID(c.spec.name.c_str());
    label_cell(c.spec.label, c.spec.doc);
    const std::string id = "##" + c.spec.name;
    std::optional<JsonValue> result;
    const ParamType type = c.spec.kind.type;
    if (c.multi && (type == ParamType::Entity || type == ParamType::Points || type == ParamType::Entities)) {
        colored_label("per node", kDim, kSmallSize);
        tooltip_on_hover("Inputs and points differ per node; select one node to edit them");
        // This early return needs its own PopID, or the rows drawn afterwards would get wrong ids.
        ImGui::PopID();
        return std::nullopt;
    }
    switch (type) {
        case ParamType::Int:
            result = int_editor(c, id);
            break;
        case ParamType::Float:
            result = float_editor(c, id);
            break;
        case ParamType::Bool: {
            bool on = c.value.kind() == JsonValue::Kind::kBool && c.value.as_bool();
            // The flag makes the checkbox draw its mixed mark; a click still toggles the value
            // held in on.
            if (c.differs) ImGui::PushItemFlag(ImGuiItemFlags_MixedValue, true);
            if (ImGui::Checkbox(id.c_str(), &on)) result = JsonValue(on);
            if (c.differs) ImGui::PopItemFlag();
            probe_item(c.spec.name);
            break;
        }
        case ParamType::Vec3:
            result = vec3_editor(c, id);
            break;
        case ParamType::Enum:
            result = enum_editor(c, id);
            break;
        case ParamType::Entity:
            entity_editor(c);
            break;
        case ParamType::Points:
            points_editor(c);
            break;
        case ParamType::Seed: {
            // Anything but an unsigned number starts the drag at 0.
            uint64_t v = c.value.kind() == JsonValue::Kind::kUnsigned ? c.value.as_unsigned() : 0;
            uint64_t lo = 0, hi = std::numeric_limits<uint64_t>::max();
            if (ImGui::DragScalar(id.c_str(), ImGuiDataType_U64, &v, 1.0f, &lo, &hi,
                                  c.differs ? "\u2014" : "%llu"))
                result = JsonValue(v);
            probe_item(c.spec.name);
            break;
        }
        case ParamType::Entities:
            result = entity_list_editor(c);
            break;
    }
    ImGui::PopID();
    return result;
}

// Dragging and the dice both change seed and record the edit; only the dice also sets reseed_each.
// That flag is not cleared here, so the caller has to start it at false.
void generator_seed_row(uint64_t& seed, bool differs, std::vector<std::string>& edited, bool& changed,
                        bool multi, bool& reseed_each) {
    ImGui::PushID("seed");
    label_cell("Seed", "Random streams per output derive from this seed");
    uint64_t lo = 0, hi = std::numeric_limits<uint64_t>::max();
    ImGui::SetNextItemWidth(140.0f);
    if (ImGui::DragScalar("##seed", ImGuiDataType_U64, &seed, 1.0f, &lo, &hi, differs ? "\u2014" : "%llu")) {
        edited.push_back("seed");
        changed = true;
    }
    probe_item("Seed");
    ImGui::SameLine();
    // The die emoji passes through display_text, which swaps it for a plain die symbol.
    if (ImGui::Button(display_text("\U0001F3B2").c_str())) {
        // The new seed is derived from the current one, which therefore has to be the value on
        // show.
        seed = next_random_seed(seed);
        edited.push_back("seed");
        changed = true;
        reseed_each = true;
    }
    probe_item("New random seed");
    tooltip_on_hover(multi ? "A new random seed for each node" : "New random seed");
    ImGui::PopID();
}

void generator_actions_row(bool any_frozen, bool all_frozen, bool multi, std::span<const uint32_t> nodes,
                           size_t override_count, std::optional<GeneratorAction>& pending) {
    // One call decides labels and enabled states, so the buttons and their hints below follow the
    // same rules.
    const GeneratorActionsState state =
        generator_actions_state(any_frozen, all_frozen, multi, override_count);
    // All buttons write the same slot, so a click replaces whatever action was pending before.
    auto batch = [&](JsonArray operations) {
        pending = GeneratorAction{GeneratorAction::Batch{std::move(operations)}};
    };
    ImGui::BeginDisabled(!state.regenerate);
    if (ImGui::Button("Regenerate")) batch(node_operations(nodes, regenerate_operation));
    ImGui::EndDisabled();
    probe_item("Regenerate");
    // A disabled item normally reports no hover; without this flag the "Unfreeze first" hint,
    // needed just then, would not appear.
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetTooltip("%s", state.regenerate
                                    ? "Evaluate again; hand edits of outputs are kept as overrides"
                                    : "Unfreeze first");
    same_line_if_fits("Bake");
    if (ImGui::Button("Bake")) batch(node_operations(nodes, bake_operation));
    probe_item("Bake");
    tooltip_on_hover("Keep the outputs as a plain group and drop the recipe");
    same_line_if_fits(state.freeze_label.c_str());
    // With a mix of frozen and unfrozen nodes all_frozen is false, so the button freezes every
    // selected node.
    if (ImGui::Button(state.freeze_label.c_str())) batch(freeze_operations(nodes, all_frozen));
    probe_item(state.freeze_label);
    tooltip_on_hover("Freeze keeps the recipe but stops regenerating");
    same_line_if_fits(state.reset_label.c_str());
    ImGui::BeginDisabled(!state.reset_overrides);
    if (ImGui::Button(state.reset_label.c_str())) batch(node_operations(nodes, reset_overrides_operation));
    ImGui::EndDisabled();
    // The probe name is fixed although the visible label may carry a count.
    probe_item("Reset overrides");
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetTooltip("Restore every edited or deleted output (detached ones stay hand-owned)");
}

namespace {

// Reset override, Detach and Select generator of one generated output.
void generated_entity_actions(const GeneratedInfo& info, const Object& entity,
                              std::optional<GeneratorAction>& pending) {
    // An output without overridden fields has nothing to reset, so the button is greyed out. The
    // reset addresses the output by node and key, while Detach below uses the entity's own id.
    ImGui::BeginDisabled(info.overridden_fields.empty());
    if (ImGui::SmallButton("Reset override"))
        pending =
            GeneratorAction{GeneratorAction::Batch{JsonArray{reset_override_operation(info.node, info.key)}}};
    ImGui::EndDisabled();
    probe_item("Reset override");
    same_line_if_fits("Detach");
    if (ImGui::SmallButton("Detach"))
        pending = GeneratorAction{GeneratorAction::Batch{JsonArray{detach_operation(entity.id)}}};
    probe_item("Detach");
    tooltip_on_hover("Make this entity hand-owned; the generator stops producing it");
    same_line_if_fits("Select generator");
    if (ImGui::SmallButton("Select generator")) pending = GeneratorAction{GeneratorAction::Select{info.node}};
    probe_item("Select generator");
}

}  // namespace

void generated_entity_rows(const GeneratedInfo& info, const Object& entity,
                           std::optional<GeneratorAction>& pending) {
    ImGui::Dummy(ImVec2(0.0f, 2.0f));
    // The name is empty once the generator node is gone; the key still identifies the output.
    colored_label(fmt::format("Generated by {} \u00B7 key {} \u00B7 edits are kept as overrides",
                              info.generator_name, info.key),
                  kLavender, kSmallSize);
    if (!info.overridden_fields.empty()) {
        std::string fields;
        // The separator goes before every field but the first, giving for example "position,
        // scale".
        for (size_t i = 0; i < info.overridden_fields.size(); ++i)
            fields += (i ? ", " : "") + info.overridden_fields[i];
        colored_label("\u23FA Overridden: " + fields, kAmber, kSmallSize);
    }
    generated_entity_actions(info, entity, pending);
}

}  // namespace zerel::editor
