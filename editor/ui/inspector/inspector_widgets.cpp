// The inspector's field widgets over Dear ImGui.
#include "editor/ui/inspector/inspector_widgets.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>
#include <cstring>

#include "editor/ui/glyphs.h"
#include "editor/ui/menu_support.h"

namespace zerel::editor {

namespace {

// Wraps Dear ImGui controls so that a value's label, limits and mixed state are handled in one
// place. A field function takes a Field and a reference to the value, builds the label and any
// format text, lets ImGui edit the value in place, then calls after_field for the tooltip and the
// probe. Number formats go through value_format, which puts the dash in place of the number when
// Field::differs reports a disagreement. The probe is one static shared by all widgets. Edited
// values are not kept here: the caller owns them and acts on the returned bool.
WidgetProbe& probe_slot() {
    static WidgetProbe probe;
    return probe;
}

// No conversion is needed because rgb() already packs in ImGui's default order, alpha at the top,
// then blue, green and red: rgb(134, 141, 159) is 0xFF9F8D86.
ImU32 colour_u32(uint32_t colour) { return static_cast<ImU32>(colour); }

// Text for a format string: "%" doubled.
std::string literal(std::string_view text) {
    // ImGui reads the result as a printf format, so a lone percent sign in a prefix or suffix
    // would start a conversion.
    std::string out;
    for (char c : text) {
        out.push_back(c);
        if (c == '%') out.push_back('%');
    }
    return out;
}

// Returns a printf conversion rather than the number itself: 1 decimal gives "%.1f", and a
// negative count falls back to three decimals.
std::string number_format(float value, int decimals) {
    // Negative zero compares equal to zero, so only the sign bit tells them apart. The text
    // returned for it holds no conversion and is printed as it stands, for example "0.00" for two
    // decimals.
    if (value == 0.0f && std::signbit(value)) {
        // Negative zero is shown as zero.
        return decimals < 0 ? "0.000"
                            : (decimals == 0 ? "0" : "0." + std::string(static_cast<size_t>(decimals), '0'));
    }
    return decimals < 0 ? "%.3f" : "%." + std::to_string(decimals) + "f";
}

// Only prefix and suffix are escaped; the number must arrive as a live conversion. "Range ",
// "%.3f" and " m" give "Range %.3f m", or "Range — m" when the selection differs.
std::string value_format(bool differs, std::string_view prefix, std::string_view suffix, std::string number) {
    return literal(prefix) + (differs ? std::string(kDiffers) : std::move(number)) + literal(suffix);
}

// The field's label, with its path as the identity when the label is empty.
std::string widget_label(const Field& field) {
    if (!field.label.empty()) return display_text(field.label);
    // ImGui hashes the whole label as the identity but shows only what precedes "##", so
    // unlabelled fields in one ID scope stay apart as long as their paths do.
    return "##" + std::string(field.path);
}

// Has to run directly after the control is drawn, because the hover test looks at ImGui's last
// item.
void after_field(const Field& field) {
    if (!field.tooltip.empty()) tooltip_on_hover(field.tooltip);
    if (!field.path.empty()) probe_item(field.path);
    // Without "##", find gives npos and the whole label is kept; "##depth" leaves nothing, so such
    // a field is reported by its path alone.
    std::string_view label = field.label.substr(0, field.label.find("##"));
    if (!label.empty()) probe_item(label);
}

// A stored value outside the range (an agent's, a file's) is brought inside as it is drawn, and that is an
// edit like any other. A mixed selection shows no one value to bring inside.
bool keeps_stored(const Field& field) { return field.keeps_stored_in_range && !field.differs(); }

// Lets ImGui grow a std::string while the user types. UserData must be the same string whose
// buffer was handed to the text field.
int input_text_resize(ImGuiInputTextCallbackData* data) {
    if (data->EventFlag == ImGuiInputTextFlags_CallbackResize) {
        auto* text = static_cast<std::string*>(data->UserData);
        text->resize(static_cast<size_t>(data->BufTextLen));
        // Resizing may move the characters, so ImGui has to be given the new address before it
        // goes on writing.
        data->Buf = text->data();
    }
    return 0;
}

}  // namespace

void set_widget_probe(WidgetProbe probe) { probe_slot() = std::move(probe); }

void probe_item(std::string_view name) {
    // An empty std::function throws when called, so with no probe installed the report is dropped.
    if (probe_slot()) probe_slot()(name);
}

bool Field::differs() const {
    // A field without a recorder, without a set of differing paths or without a path counts as
    // agreeing, so plain single-value use needs no setup.
    return recorder && recorder->differing && !path.empty() &&
           selection_differs_at(*recorder->differing, path);
}

void section_heading(std::string_view title) {
    ImGui::Dummy(ImVec2(0.0f, 5.0f));
    ImGui::PushFont(text_face(TextFace::Bold));
    colored_label(title, kDim, 11.0f);
    ImGui::PopFont();
    note_item(title);
    ImGui::Dummy(ImVec2(0.0f, 4.0f));
}

void colored_label(std::string_view text, uint32_t colour, float size) {
    std::string shown = display_text(text);
    float base = ImGui::GetFontSize();
    bool scaled = size > 0.0f && base > 0.0f;
    // GetFontSize already includes the window's scale, so it is divided out first. With a 13 point
    // font at scale 1.5 the base is 19.5, 19.5 / 1.5 is 13, and a requested size of 11 gives a
    // scale of 11 / 13.
    if (scaled) ImGui::SetWindowFontScale(size / (base / ImGui::GetCurrentWindow()->FontWindowScale));
    ImGui::PushStyleColor(ImGuiCol_Text, colour_u32(colour));
    // Position 0 wraps at the window's right edge, so long notes break into lines instead of being
    // cut off.
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(shown.c_str());
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
    if (scaled) ImGui::SetWindowFontScale(1.0f);
    probe_item(text);
}

void tooltip_on_hover(std::string_view text) {
    // The text goes in as an argument, not as the format, so percent signs in it are shown
    // literally.
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", display_text(text).c_str());
}

bool field_checkbox(const Field& field, bool& value) {
    bool differs = field.differs();
    // The mixed flag changes only how the box is drawn; a click still toggles the value passed in.
    if (differs) ImGui::PushItemFlag(ImGuiItemFlags_MixedValue, true);
    bool changed = ImGui::Checkbox(widget_label(field).c_str(), &value);
    if (differs) ImGui::PopItemFlag();
    after_field(field);
    return changed;
}

bool field_drag(const Field& field, float& value, float speed, std::optional<FloatRange> range,
                std::string_view prefix, std::string_view suffix, int decimals) {
    // Kept so that a value brought inside the range by the code, with no user action, is still
    // reported as a change at the end.
    const float stored = value;
    if (range && keeps_stored(field)) value = clamp_to(value, *range);
    // Built after the range step, because number_format inspects the value that will be shown.
    std::string format = value_format(field.differs(), prefix, suffix, number_format(value, decimals));
    // Equal bounds of 0 tell ImGui that the drag is unlimited.
    float lo = range ? range->min : 0.0f, hi = range ? range->max : 0.0f;
    bool changed = ImGui::DragFloat(widget_label(field).c_str(), &value, speed, lo, hi, format.c_str());
    // ImGui does not limit a number typed after Ctrl+click by default, and it treats equal bounds
    // as no bounds, so the result is brought into the range here as well.
    if (changed && range) value = clamp_to(value, *range);
    after_field(field);
    return changed || value != stored;
}

bool field_drag_u32(const Field& field, uint32_t& value, float speed, std::string_view prefix) {
    std::string format = value_format(field.differs(), prefix, {}, "%u");
    // Bounds covering the whole type make a drag below 0 stop there instead of wrapping round to
    // the largest value.
    uint32_t lo = 0, hi = 4294967295u;
    bool changed = ImGui::DragScalar(widget_label(field).c_str(), ImGuiDataType_U32, &value, speed, &lo, &hi,
                                     format.c_str());
    after_field(field);
    return changed;
}

bool field_drag_i32(const Field& field, int32_t& value, float speed, int32_t min, int32_t max,
                    std::string_view prefix) {
    const int32_t stored = value;
    // Needs min <= max, as std::clamp has no defined result otherwise.
    if (keeps_stored(field)) value = std::clamp(value, min, max);
    std::string format = value_format(field.differs(), prefix, {}, "%d");
    bool changed = ImGui::DragScalar(widget_label(field).c_str(), ImGuiDataType_S32, &value, speed, &min,
                                     &max, format.c_str());
    if (changed) value = std::clamp(value, min, max);
    after_field(field);
    return changed || value != stored;
}

bool field_drag_u64(const Field& field, uint64_t& value, float speed, uint64_t max, std::string_view prefix) {
    const uint64_t stored = value;
    // Only the upper bound needs enforcing, since an unsigned value cannot fall below 0.
    if (keeps_stored(field)) value = std::min(value, max);
    std::string format = value_format(field.differs(), prefix, {}, "%llu");
    uint64_t lo = 0;
    bool changed = ImGui::DragScalar(widget_label(field).c_str(), ImGuiDataType_U64, &value, speed, &lo, &max,
                                     format.c_str());
    if (changed) value = std::min(value, max);
    after_field(field);
    return changed || value != stored;
}

bool field_slider(const Field& field, float& value, FloatRange range, bool logarithmic,
                  std::string_view suffix) {
    std::string format = value_format(field.differs(), {}, suffix, "%.3f");
    ImGuiSliderFlags flags = logarithmic ? ImGuiSliderFlags_Logarithmic : ImGuiSliderFlags_None;
    // A stored value outside the range (an agent's, a file's) is brought inside as it is drawn, and that is
    // an edit like any other. A mixed selection shows no one value to bring inside.
    const float stored = value;
    // With a range of 0 to 1 and a stored 1.5, the value becomes 1 here and the function returns
    // true even though the slider was not touched. Unlike the drags, this does not depend on
    // keeps_stored_in_range.
    if (!field.differs()) value = clamp_to(value, range);
    bool changed =
        ImGui::SliderFloat(widget_label(field).c_str(), &value, range.min, range.max, format.c_str(), flags);
    if (changed) value = clamp_to(value, range);
    after_field(field);
    return changed || value != stored;
}

bool field_slider_u32(const Field& field, uint32_t& value, uint32_t min, uint32_t max) {
    std::string format = value_format(field.differs(), {}, {}, "%u");
    const uint32_t stored = value;
    if (!field.differs()) value = std::clamp(value, min, max);
    bool changed = ImGui::SliderScalar(widget_label(field).c_str(), ImGuiDataType_U32, &value, &min, &max,
                                       format.c_str());
    if (changed) value = std::clamp(value, min, max);
    after_field(field);
    return changed || value != stored;
}

bool field_text(const Field& field, std::string& value, float width, std::string_view shown_hint) {
    // The hint is visible only while the text is empty, so a differing field shows the dash only
    // if the caller passes an empty value.
    std::string hint(field.differs() ? kDiffers : shown_hint);
    if (width != 0.0f) ImGui::SetNextItemWidth(width);
    // The buffer size is the capacity plus one for the terminating zero; longer input goes through
    // input_text_resize, which needs the string itself as user data.
    bool changed = ImGui::InputTextWithHint(widget_label(field).c_str(), hint.c_str(), value.data(),
                                            value.capacity() + 1, ImGuiInputTextFlags_CallbackResize,
                                            input_text_resize, &value);
    after_field(field);
    return changed;
}

bool color_field_with_mark(std::string_view id, Float3& colour, bool differs) {
    // ImGui edits a copy, and the caller's colour is written only on a change, so drawing alone
    // leaves the stored components untouched.
    float edited[3] = {colour[0], colour[1], colour[2]};
    std::string label = "##" + std::string(id);
    bool changed =
        ImGui::ColorEdit3(label.c_str(), edited, ImGuiColorEditFlags_NoInputs | ImGuiColorEditFlags_NoLabel);
    probe_item(id);
    if (changed) colour = {edited[0], edited[1], edited[2]};
    if (differs) {
        ImGui::SameLine();
        ImGui::PushStyleColor(ImGuiCol_Text, colour_u32(kDim));
        ImGui::TextUnformatted(std::string(kDiffers).c_str());
        ImGui::PopStyleColor();
        tooltip_on_hover(kDiffersHover);
    }
    return changed;
}

bool choice_entry(std::string_view label, bool is_current, FieldEditRecorder* recorder, std::string_view path,
                  const std::function<void()>& apply) {
    std::string shown = display_text(label);
    bool clicked = ImGui::Selectable(shown.c_str(), is_current);
    probe_item(label);
    if (!clicked) return false;
    bool changed = false;
    // Clicking the current entry does not call apply. If the selection differs, the click still
    // counts: with "A" shown here and "B" on another entity, choosing "A" records the path so that
    // it can reach the other one.
    if (!is_current) {
        apply();
        changed = true;
    }
    if (recorder && recorder->differing && selection_differs_at(*recorder->differing, path)) {
        record_edited_path(*recorder, path);
        changed = true;
    }
    return changed;
}

void combo_box(std::string_view id, std::string_view shown, float width, const std::function<void()>& body) {
    if (width > 0.0f) ImGui::SetNextItemWidth(width);
    std::string label = display_text(id);
    std::string preview = display_text(shown);
    bool open = ImGui::BeginCombo(label.c_str(), preview.c_str());
    // The probe gets the visible part of the id, or the whole id when nothing precedes "##", so a
    // hidden label can still be found.
    probe_item(id.substr(0, id.find("##")).empty() ? id : id.substr(0, id.find("##")));
    if (open) {
        body();
        ImGui::EndCombo();
    }
}

std::string vector_value_text(float value, VectorRowKind kind) {
    int decimals = kind == VectorRowKind::Rotation ? 1 : 2;
    // Negative zero passes the comparison and is overwritten with positive zero, which removes the
    // minus sign from the text.
    if (value == 0.0f) value = 0.0f;  // negative zero shown as zero
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, static_cast<double>(value));
    return buffer;
}

bool vector_field_row(std::string_view label, Vec3& values, VectorRowKind kind, FieldEditRecorder* recorder,
                      std::string_view prefix) {
    static constexpr float kSpeeds[3] = {0.025f, 0.5f, 0.01f};
    static constexpr uint32_t kAxis[3] = {rgb(230, 119, 132), rgb(113, 218, 171), rgb(115, 166, 245)};
    static constexpr const char* kLetters[3] = {"X", "Y", "Z"};
    // The kind's numeric value picks the drag speed, so kSpeeds must keep the order position,
    // rotation, scale.
    const size_t k = static_cast<size_t>(kind);
    const Vec3 reset = kind == VectorRowKind::Scale ? Vec3{1.0f, 1.0f, 1.0f} : Vec3{0.0f, 0.0f, 0.0f};
    std::string paths[3];
    bool differs[3] = {false, false, false};
    for (int i = 0; i < 3; ++i) {
        if (!recorder) continue;
        paths[i] = std::string(prefix) + "/" + std::to_string(i);
        differs[i] = recorder->differing && selection_differs_at(*recorder->differing, paths[i]);
    }
    bool result = false;
    // From here to the matching pops there must be no early return, or ImGui's ID and style stacks
    // would be left unbalanced.
    ImGui::PushID(label.data(), label.data() + label.size());
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(4.0f, ImGui::GetStyle().ItemSpacing.y));
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(4.0f, 3.0f));
    ImVec2 start = ImGui::GetCursorPos();
    ImGui::AlignTextToFramePadding();
    colored_label(label, kDim, 12.0f);
    ImGui::SameLine(start.x + 62.0f);
    for (int i = 0; i < 3; ++i) {
        colored_label(kLetters[i], kAxis[i], 10.0f);
        ImGui::SameLine();
        ImGui::SetNextItemWidth(52.0f);
        std::string shown = differs[i] ? std::string(kDiffers) : literal(vector_value_text(values[i], kind));
        ImGui::PushID(i);
        bool changed = ImGui::DragFloat("##v", &values[i], kSpeeds[k], 0.0f, 0.0f, shown.c_str());
        ImGui::PopID();
        // Keeps a dragged or typed scale above zero; a stored scale outside these limits stays as
        // it is until that axis is edited.
        if (changed && kind == VectorRowKind::Scale) values[i] = clamp_to(values[i], {0.001f, 10000.0f});
        probe_item(std::string(label) + "/" + kLetters[i]);
        result |= changed;
        ImGui::SameLine();
    }
    // The reset button is also live when the shown values are already at their defaults but
    // another entity differs on some axis.
    bool enabled = differs[0] || differs[1] || differs[2];
    for (int i = 0; i < 3; ++i) enabled |= !(values[i] == reset[i]);
    ImGui::BeginDisabled(!enabled);
    ImGui::PushStyleColor(ImGuiCol_Button, IM_COL32(0, 0, 0, 0));
    bool reset_clicked = ImGui::SmallButton(display_text("\u27F2").c_str());
    ImGui::PopStyleColor();
    ImGui::EndDisabled();
    probe_item(std::string(label) + "/reset");
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetTooltip("Reset to %s", kind == VectorRowKind::Scale ? "1" : "0");
    if (reset_clicked) {
        values = reset;
        result = true;
        // An axis that already holds the reset value here does not change, so its path is recorded
        // explicitly to carry the reset to the entities that differ.
        if (recorder)
            for (int i = 0; i < 3; ++i)
                if (differs[i]) record_edited_path(*recorder, paths[i]);
    }
    ImGui::PopStyleVar(2);
    ImGui::PopID();
    return result;
}

std::optional<std::string> asset_drop_target(AssetKind kind) {
    const ImGuiPayload* current = ImGui::GetDragDropPayload();
    // The kind is checked before a target is opened, so an asset of another kind gets no outline,
    // and returning here needs no EndDragDropTarget.
    if (!asset_payload_path(current) || asset_payload_kind(*current) != kind) return std::nullopt;
    if (!ImGui::BeginDragDropTarget()) return std::nullopt;
    std::optional<std::string> dropped;
    // Accepting before delivery yields the payload while it merely hovers, which is what lets the
    // outline be drawn; a path is returned only on the release.
    const ImGuiPayload* payload =
        ImGui::AcceptDragDropPayload(kAssetPayloadType, ImGuiDragDropFlags_AcceptBeforeDelivery |
                                                            ImGuiDragDropFlags_AcceptNoDrawDefaultRect);
    if (payload) {
        ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
        ImGui::GetWindowDrawList()->AddRect(ImVec2(min.x - 1.0f, min.y - 1.0f),
                                            ImVec2(max.x + 1.0f, max.y + 1.0f), colour_u32(kAccent), 3.0f, 0,
                                            1.5f);
        if (payload->IsDelivery()) {
            const char* data = static_cast<const char*>(payload->Data);
            // The path is what follows the first payload byte, with its length taken from
            // DataSize, so no terminating zero is relied on.
            dropped = std::string(data + 1, static_cast<size_t>(payload->DataSize - 1));
        }
    }
    ImGui::EndDragDropTarget();
    return dropped;
}

}  // namespace zerel::editor
