// What the inspector knows about one entity for the generator UI: a node's
// freshness, counts and input choices, an output's provenance, a baked
// group's recipe; and the object batch operations its buttons record.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "core/json/json_value.h"
#include "editor/command/app_forward.h"
#include "editor/ui/project/pick_lists.h"

namespace zerel {

struct Scene;

// An entity the generator's input pickers offer; marked when it is a generator node itself.
using EntityChoice = editor::PickEntry;

struct GeneratorNodeInfo {
    std::vector<EntityChoice> entity_choices;
    std::optional<std::string> stale_reason;
    std::optional<JsonValue> pending_patch;
    size_t override_count = 0;
    size_t output_count = 0;
    bool editing_points = false;
};

struct GeneratedInfo {
    std::string generator_name;  // empty when the node entity is gone
    std::string key;
    std::vector<std::string> overridden_fields;
    uint32_t node = 0;
};

struct BakedInfo {
    std::string op;
    size_t output_count = 0;
};

using GeneratorPanelInfo = std::variant<GeneratorNodeInfo, GeneratedInfo, BakedInfo>;

// None for an id not in the scene or an entity without generator data.
std::optional<GeneratorPanelInfo> generator_panel_info(const EditorApp& app, uint32_t id);

// Why node `id` is stale (lookup errors included); none when it is fresh.
// A frozen node is judged like any other.
std::optional<std::string> generator_stale_reason(const Scene& scene, uint32_t id);

// The operations the generator buttons record.
JsonValue regenerate_operation(uint32_t node);
JsonValue bake_operation(uint32_t node);
JsonValue freeze_operation(bool all_frozen, uint32_t node);
JsonValue reset_overrides_operation(uint32_t node);
JsonValue reset_override_operation(uint32_t node, const std::string& key);
JsonValue detach_operation(uint32_t output);

// One operation per selected node, in selection order.
JsonArray node_operations(std::span<const uint32_t> nodes, JsonValue (*build)(uint32_t));
JsonArray freeze_operations(std::span<const uint32_t> nodes, bool all_frozen);

// Which action-row buttons are enabled, from the selected nodes' flags.
struct GeneratorActionsState {
    bool regenerate = false;
    bool reset_overrides = false;
    std::string freeze_label;  // "Freeze" or "Unfreeze"
    std::string reset_label;   // "Reset overrides ({})" or "Reset overrides"
};
GeneratorActionsState generator_actions_state(bool any_frozen, bool all_frozen, bool multi,
                                              size_t override_count);

}  // namespace zerel
