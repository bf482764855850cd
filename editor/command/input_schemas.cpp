// Argument schemas of the two input commands: gameplay keys and look for
// the running game, synthetic UI events for the editor itself.
#include <algorithm>
#include <vector>

#include "editor/command/command_handlers.h"
#include "editor/command/schema_builders.h"
#include "gameplay/game_keys.h"

namespace zerel {

namespace {

// The legacy mask's names first (Shift, Ctrl and Alt among them), then every other key of the table.
std::vector<std::string_view> game_key_names() {
    std::vector<std::string_view> names;
    for (const LegacyMaskRow& row : kLegacyMaskRows) names.push_back(row.name);
    for (std::string_view key : kKeyNames)
        if (std::ranges::find(names, key) == names.end()) names.push_back(key);
    return names;
}

JsonValue point_schema() { return number_array_schema(2); }

}  // namespace

JsonValue game_input_schema() {
    return object_schema(schema_properties({
                             {"keys", array_schema(enum_schema(game_key_names()), std::nullopt, 32)},
                             {"look", array_schema(number_schema(-10000, 10000), 2, 2)},
                             {"jump", boolean_schema()},
                             {"duration_ms", integer_schema(0, 5000)},
                         }),
                         {});
}

JsonValue ui_input_schema() {
    JsonValue event =
        object_schema(schema_properties({
                          {"at", point_schema()},
                          {"button", enum_schema({"primary", "secondary", "middle"})},
                          {"click", point_schema()},
                          {"double", boolean_schema()},
                          {"drag", array_schema(point_schema(), 2, 2)},
                          {"key", string_schema(32)},
                          {"modifiers", array_schema(enum_schema({"ctrl", "shift", "alt"}), std::nullopt, 3)},
                          {"move", point_schema()},
                          {"scroll", point_schema()},
                          {"text", text_schema()},
                          {"wait", integer_schema(1, 240)},
                      }),
                      {});
    return object_schema(schema_properties({{"events", array_schema(std::move(event), 1, 200)}}), {"events"});
}

}  // namespace zerel
