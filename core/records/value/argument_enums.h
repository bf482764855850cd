// The enumerated arguments of editor commands, read from JSON values by the
// rule of every enumeration: the align mode of object.arrange and the action
// of play.control.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "core/json/json_value.h"
#include "core/records/enums.h"
#include "core/records/record_tables.h"
#include "core/result.h"

namespace zerel {

enum class ArrangeMode : uint8_t { Min, Center, Max };
enum class PlayAction : uint8_t { Play, Stop, Pause, Resume, Step };

namespace enum_name_tables {
inline constexpr std::array<std::string_view, 3> kArrangeMode{"min", "center", "max"};
inline constexpr std::array<std::string_view, 5> kPlayAction{"play", "stop", "pause", "resume", "step"};
}  // namespace enum_name_tables

constexpr NameList enum_names(ArrangeMode) { return enum_name_tables::kArrangeMode; }
constexpr NameList enum_names(PlayAction) { return enum_name_tables::kPlayAction; }

Result<ArrangeMode> read_arrange_mode_value(JsonValue value);
Result<PlayAction> read_play_action_value(JsonValue value);

// The argument record of play.control: `action` alone, required; any other
// key is refused.
struct PlayArgs {
    JsonValue action;
};
const RecordTable<PlayArgs>& record_table(TableOf<PlayArgs>);

// The action of play.control's arguments: the record read first, then its
// action by read_play_action_value; either failure is the cause of "Arguments
// do not fit the command".
Result<PlayAction> read_play_args_action(JsonValue arguments);

}  // namespace zerel
