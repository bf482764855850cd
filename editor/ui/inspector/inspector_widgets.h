// The inspector's field widgets over the UI toolkit: every field shows when
// the selected entities differ there ("—", an indeterminate checkbox, a
// differs mark), keeps edits within its range without rewriting a stored value
// that lies outside it, and reports whether the user changed it. Also the
// headings and notes, the labelled three-value row, the choice-list rule, the
// asset drop target and the hook through which tests find widgets.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/math/vec.h"
#include "core/records/float_arrays.h"
#include "editor/app/asset_kind.h"
#include "editor/edit/field_paths.h"
#include "editor/ui/asset_drag.h"
#include "editor/ui/inspector/inspector_rules.h"
#include "editor/ui/section_heading.h"

namespace zerel::editor {

// ---- Colours (RGB) --------------------------------------------------------------------
inline constexpr uint32_t rgb(uint8_t r, uint8_t g, uint8_t b) {
    return 0xFF000000u | (uint32_t(b) << 16) | (uint32_t(g) << 8) | uint32_t(r);
}
inline constexpr uint32_t kDim = rgb(134, 141, 159);
inline constexpr uint32_t kAccent = rgb(166, 139, 250);
inline constexpr uint32_t kAmber = rgb(240, 190, 90);
inline constexpr std::string_view kDiffers = "\u2014";
inline constexpr std::string_view kDiffersHover = "Differs between the selected entities";

// ---- Finding widgets -------------------------------------------------------------------
// Tests install a probe; every labelled widget reports its name (and its
// field path, when it has one) right after it is drawn.
using WidgetProbe = std::function<void(std::string_view name)>;
void set_widget_probe(WidgetProbe probe);
void probe_item(std::string_view name);

// ---- Text ----------------------------------------------------------------------------------
// A label in a colour at a size in points (0: the default size).
void colored_label(std::string_view text, uint32_t colour, float size = 0.0f);
void tooltip_on_hover(std::string_view text);

// ---- Fields --------------------------------------------------------------------------------
struct Field {
    std::string_view label;    // shown text or identity; "##" hides what follows
    std::string_view path;     // for the differs mark and the probe; may be empty
    std::string_view tooltip;  // empty: none
    const FieldEditRecorder* recorder = nullptr;
    // A drag value brings a stored value outside its range inside as it is drawn, as a slider does.
    bool keeps_stored_in_range = false;
    bool differs() const;
};

bool field_checkbox(const Field& field, bool& value);
// Drag value; `range` bounds the user's edits, and the stored value too when the field keeps it in range.
// `decimals` < 0: the default.
bool field_drag(const Field& field, float& value, float speed, std::optional<FloatRange> range,
                std::string_view prefix = {}, std::string_view suffix = {}, int decimals = -1);
bool field_drag_u32(const Field& field, uint32_t& value, float speed, std::string_view prefix = {});
bool field_drag_i32(const Field& field, int32_t& value, float speed, int32_t min, int32_t max,
                    std::string_view prefix = {});
bool field_drag_u64(const Field& field, uint64_t& value, float speed, uint64_t max,
                    std::string_view prefix = {});
bool field_slider(const Field& field, float& value, FloatRange range, bool logarithmic = false,
                  std::string_view suffix = {});
bool field_slider_u32(const Field& field, uint32_t& value, uint32_t min, uint32_t max);
// A single-line text field; the hint, shown while it is empty, is "—" when the field differs.
bool field_text(const Field& field, std::string& value, float width = -1.0f, std::string_view hint = {});
// The colour button (alpha 1) and, when `differs`, a dim "—" with its hover text.
bool color_field_with_mark(std::string_view id, Float3& colour, bool differs);

// One entry of an option list (the choice-list rule): clicking writes the
// entry's value through `apply`; while the field differs the path is
// recorded and the click reports a change even when the value stays.
bool choice_entry(std::string_view label, bool is_current, FieldEditRecorder* recorder, std::string_view path,
                  const std::function<void()>& apply);

// A combo box 240 points wide (0: the toolkit's width) that runs `body` as
// its popup; `shown` is the selected text.
void combo_box(std::string_view id, std::string_view shown, float width, const std::function<void()>& body);

// ---- Rows ------------------------------------------------------------------------------------
enum class VectorRowKind : uint8_t { Position = 0, Rotation = 1, Scale = 2 };
// A label, three axis-lettered drag values and a reset button. With a
// recorder, axis paths are `prefix`/i and a reset records the differing ones.
bool vector_field_row(std::string_view label, Vec3& values, VectorRowKind kind,
                      FieldEditRecorder* recorder = nullptr, std::string_view prefix = {});
// The text a vector row shows for one value.
std::string vector_value_text(float value, VectorRowKind kind);

// ---- Assets ------------------------------------------------------------------------------------
// On the widget just drawn: outlines it while an asset of `kind` hovers and
// answers the asset's path when it is released there.
std::optional<std::string> asset_drop_target(AssetKind kind);

}  // namespace zerel::editor
