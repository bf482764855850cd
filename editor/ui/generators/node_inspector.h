// The generator section's editors: one row per op parameter by its kind, the
// seed row with the dice button, the action row, and the provenance rows of
// a generated output. They never write the scene: values go into the
// inspector's working copies and clicks into its pending-action slot.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/json_value.h"
#include "core/records/object.h"
#include "editor/app/generator_state.h"
#include "editor/ui/generators/panel_info.h"
#include "procgen/params/param_spec.h"

namespace zerel::editor {

// What `generator_param_editor` gets for one parameter.
struct ParamEditorContext {
    const ParamSpec& spec;
    const JsonValue& value;  // the working copy's entry, or the parameter's default
    bool differs = false;
    bool multi = false;
    std::function<bool(std::string_view path)> differs_at;  // per-component test of vec3
    uint32_t node = 0;
    std::map<std::string, uint32_t>& inputs;  // the inputs working copy
    const std::vector<EntityChoice>& entity_choices;
    bool editing_points = false;
    bool& changed;
    std::optional<GeneratorAction>& pending;
};

// Draws one parameter row; the new value, or none when nothing changed.
std::optional<JsonValue> generator_param_editor(const ParamEditorContext& context);

// The seed row: drag value and dice. `edited` gets "seed" on a change.
void generator_seed_row(uint64_t& seed, bool differs, std::vector<std::string>& edited, bool& changed,
                        bool multi, bool& reseed_each);

// Regenerate, Bake, Freeze or Unfreeze, Reset overrides.
void generator_actions_row(bool any_frozen, bool all_frozen, bool multi, std::span<const uint32_t> nodes,
                           size_t override_count, std::optional<GeneratorAction>& pending);

// The provenance lines of a generated output and its three buttons.
void generated_entity_rows(const GeneratedInfo& info, const Object& entity,
                           std::optional<GeneratorAction>& pending);

// The slider rules: logarithmic above 1000, decimals from the step.
bool param_slider_logarithmic(double max);
int float_param_decimals(double step);

// How each kind reads a stored value (never refused, read as the kind says).
int64_t read_int_param(const JsonValue& value, int64_t min);
double read_float_param(const JsonValue& value, double min);
std::array<double, 3> read_vec3_param(const JsonValue& value);
std::vector<uint64_t> read_entities_param(const JsonValue& value);

}  // namespace zerel::editor
