// The effect editor's drag-value rows.
#include "editor/ui/inspector/effect_rows.h"

#include <imgui.h>

#include <algorithm>
#include <string>

#include "editor/ui/inspector/inspector_widgets.h"

namespace zerel::editor {

namespace {

// Lays out a label and one to four drag values per row and writes the edits straight into the
// caller's floats. The public row functions differ in count and ranges and share one drawing
// routine.
constexpr float kSpeed = 0.01f;
constexpr float kValueColumn = 190.0f;
constexpr float kRowValueWidth = 62.0f;

void drags(std::string_view label, float* values, size_t count, const FloatRange* ranges) {
    std::string text(label);
    ImGui::PushID(text.c_str());
    effect_row_label(label);
    for (size_t i = 0; i < count; ++i) {
        if (i > 0) ImGui::SameLine();
        ImGui::PushID(static_cast<int>(i));
        ImGui::SetNextItemWidth(kRowValueWidth);
        // Without ranges both limits are 0, which ImGui's DragFloat treats as unlimited.
        float lo = ranges ? ranges[i].min : 0.0f, hi = ranges ? ranges[i].max : 0.0f;
        // DragFloat limits dragging, but a typed number can land outside the range, so it is
        // clamped afterwards.
        if (ImGui::DragFloat("##v", &values[i], kSpeed, lo, hi) && ranges)
            values[i] = clamp_to(values[i], ranges[i]);
        probe_item(text + "/" + std::to_string(i));
        ImGui::PopID();
    }
    ImGui::PopID();
}

}  // namespace

void effect_row_label(std::string_view label) {
    ImGui::TextUnformatted(label.data(), label.data() + label.size());
    // Turns the screen position into the window-relative offset SameLine expects. A label ending
    // at 150 puts the values at 190; one ending at 200 with a spacing of 8 puts them at 208.
    const float label_end = ImGui::GetItemRectMax().x - ImGui::GetWindowPos().x + ImGui::GetScrollX();
    ImGui::SameLine(std::max(kValueColumn, label_end + ImGui::GetStyle().ItemSpacing.x));
}

void effect_color_row_body(std::string_view label, Float4& colour) {
    const FloatRange ranges[4] = {
        {0.0f, kLargestHalf}, {0.0f, kLargestHalf}, {0.0f, kLargestHalf}, {0.0f, 1.0f}};
    drags(label, colour.data(), 4, ranges);
}

void effect_scalar_row_body(std::string_view label, float& value, FloatRange range) {
    drags(label, &value, 1, &range);
}

void effect_vec3_row_body(std::string_view label, Float3& vector) { drags(label, vector.data(), 3, nullptr); }

}  // namespace zerel::editor
