// The effect editor's numeric rows: a label and four, one or three drag
// values edited in place; they record nothing and report nothing.
#pragma once

#include <string_view>

#include "core/records/float_arrays.h"
#include "editor/ui/inspector/inspector_rules.h"

namespace zerel::editor {

// Red, green and blue up to 65504 (the largest half float), alpha up to 1.
inline constexpr float kLargestHalf = 65504.0f;

// A row's label; its values start in one column, or after a label wider than it.
void effect_row_label(std::string_view label);

void effect_color_row_body(std::string_view label, Float4& colour);
void effect_scalar_row_body(std::string_view label, float& value, FloatRange range);
void effect_vec3_row_body(std::string_view label, Float3& vector);

}  // namespace zerel::editor
