// Menu and palette entries: each CommandAction runs one command of the table
// with fixed arguments. The menus and the palette collect them from the
// commands' menu hooks, in table order; this file also makes the Arrange
// menu's entries.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/json/json_value.h"
#include "core/records/value/argument_enums.h"
#include "editor/command/app_forward.h"

namespace zerel {

struct CommandAction {
    std::string label;
    std::string key;  // identity in the palette's recent list
    std::string_view group;
    std::string_view shortcut;
    std::function<void(EditorApp&)> runner;  // called at most once
    bool enabled = true;
    uint8_t section = 0;
    uint8_t order = 0;

    // Runs `command` with `arguments` through run_named_command; the key is
    // the command name, plus a space and the compact arguments unless they
    // are an empty object.
    static CommandAction make(std::string_view command, std::string_view group, std::string_view label,
                              std::string_view shortcut, bool enabled, JsonValue arguments);
    static CommandAction make_owned(std::string_view command, std::string_view group, std::string label,
                                    std::string_view shortcut, bool enabled, JsonValue arguments);
};

// Every entry of every command with a menu hook, sorted by group (in order of
// first appearance), then section, then order; stable otherwise.
std::vector<CommandAction> collect_palette_actions(EditorApp& app, bool palette);
// The menus' entry with this key as the table offers it now, if it does: a button or shortcut that
// does an entry's work runs the entry and follows its availability.
std::optional<CommandAction> find_menu_action(EditorApp& app, std::string_view key);
// The collector's sort and key filling, for a list already gathered:
// `command_of[i]` names the command that appended entry i.
void finish_palette_actions(std::vector<CommandAction>& actions,
                            std::span<const std::string_view> command_of);

struct ArrangeAlign {
    int axis = 0;
    ArrangeMode mode = ArrangeMode::Center;
    bool to_selection = false;
};
struct ArrangeDistribute {
    int axis = 0;
};
struct ArrangeDropToGround {};
struct ArrangeSnapToGrid {
    float step = 0.0f;
};
using ArrangeAction = std::variant<ArrangeAlign, ArrangeDistribute, ArrangeDropToGround, ArrangeSnapToGrid>;

JsonValue arrange_action_arguments(const ArrangeAction& action);
// Appends one Arrange entry running object.arrange over `ids`; its key names
// the preset without the ids.
void arrange_menu_action(std::span<const uint32_t> ids, std::vector<CommandAction>& actions,
                         std::string label, bool enabled, const ArrangeAction& action, uint8_t section);
// The fourteen Arrange entries for the selected entity ids; `live` is false
// in play mode or when none of them exists.
void append_arrange_actions(std::span<const uint32_t> ids, bool live, float move_snap,
                            std::vector<CommandAction>& actions);

// The move snap the Arrange menu offers until the viewport's snap setting exists.
inline constexpr float kDefaultMoveSnap = 0.5f;

}  // namespace zerel
