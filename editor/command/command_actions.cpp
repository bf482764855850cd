// Command actions, the palette collector and the Arrange entries.
#include "editor/command/command_actions.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <unordered_set>

#include "core/json/json_writer.h"
#include "editor/app/editor_app.h"
#include "editor/command/command_handlers.h"
#include "editor/command/command_helpers.h"
#include "editor/command/command_table.h"
#include "editor/command/dispatch.h"

namespace zerel {

namespace {

// Builds the menu and palette entries and the list they are shown from. An entry pairs a visible
// label with a key and a one-time runner that passes a command name and JSON arguments to
// run_named_command. The collector lets commands with a menu hook append their entries, notes
// which command added which, then fills in missing keys and sorts. Arrange entries take the same
// path: a preset becomes JSON arguments, the selected ids are added, and the key is built from the
// preset alone.
constexpr std::string_view kAxisNames[] = {"x", "y", "z"};
constexpr std::string_view kAxisLabels[] = {"X", "Y", "Z"};

// Clamping keeps the index inside the table: -1 gives "x" and 7 gives "z".
std::string_view axis_name(int axis) { return kAxisNames[std::clamp(axis, 0, 2)]; }

// The runner keeps the command name and arguments and hands them on the
// first time it is called; later calls do nothing.
std::function<void(EditorApp&)> command_runner(std::string_view command, JsonValue arguments) {
    // The name is copied into a string because the view may not outlive the call. The lambda is
    // mutable since it empties its own arguments, and a copy of the runner made before the first
    // call carries its own set.
    return [name = std::string(command),
            arguments = std::optional<JsonValue>(std::move(arguments))](EditorApp& app) mutable {
        if (!arguments) return;
        JsonValue taken = std::move(*arguments);
        // Moving out of the value leaves the optional engaged, so it is reset explicitly. This
        // happens before the command runs, so a nested call of the same runner also does nothing.
        arguments.reset();
        (void)run_named_command(app, name, std::move(taken));
    };
}

// A plain decimal: no exponent, no trailing zeros.
std::string plain_decimal(float value) {
    // 0.5 prints as "0.500000" and ends as "0.5". For 10 the text is "10.000000"; stripping stops
    // at the point, so the zero of the ten survives, and the point is then dropped to leave "10".
    std::string text = fmt::format("{:.6f}", value);
    while (!text.empty() && text.back() == '0') text.pop_back();
    if (!text.empty() && text.back() == '.') text.pop_back();
    return text;
}

}  // namespace

CommandAction CommandAction::make(std::string_view command, std::string_view group, std::string_view label,
                                  std::string_view shortcut, bool enabled, JsonValue arguments) {
    return make_owned(command, group, std::string(label), shortcut, enabled, std::move(arguments));
}

CommandAction CommandAction::make_owned(std::string_view command, std::string_view group, std::string label,
                                        std::string_view shortcut, bool enabled, JsonValue arguments) {
    CommandAction action;
    // A null value is not an empty object, so its text would still become part of the key.
    bool no_arguments = arguments.kind() == JsonValue::Kind::kObject && arguments.as_object().empty();
    // The key is built before the arguments are moved into the runner below.
    action.key =
        no_arguments ? std::string(command) : fmt::format("{} {}", command, json_to_compact_text(arguments));
    action.label = std::move(label);
    // Group and shortcut are stored as views, so their text must outlive the action; the label is
    // owned, which allows it to be formatted at run time.
    action.group = group;
    action.shortcut = shortcut;
    action.enabled = enabled;
    action.runner = command_runner(command, std::move(arguments));
    return action;
}

void finish_palette_actions(std::vector<CommandAction>& actions,
                            std::span<const std::string_view> command_of) {
    for (size_t i = 0; i < actions.size(); ++i) {
        // Entries that a hook built without a key get the command name and label, as in
        // "some.command Some label". `command_of` must therefore reach at least as far as the last
        // such entry.
        if (actions[i].key.empty()) actions[i].key = fmt::format("{} {}", command_of[i], actions[i].label);
    }
    // Group order is fixed before sorting, from the first appearance in the unsorted list. With
    // few groups a linear search is enough.
    std::vector<std::string_view> groups;
    for (const CommandAction& action : actions) {
        if (std::find(groups.begin(), groups.end(), action.group) == groups.end())
            groups.push_back(action.group);
    }
    auto rank = [&](const CommandAction& action) {
        // Compares group position first, then section, then order. The group is found in each
        // case, because the list was gathered from these same actions.
        return std::tuple(std::find(groups.begin(), groups.end(), action.group) - groups.begin(),
                          action.section, action.order);
    };
    // Stability keeps entries of equal rank in the order in which the hooks appended them.
    std::stable_sort(actions.begin(), actions.end(),
                     [&](const CommandAction& a, const CommandAction& b) { return rank(a) < rank(b); });
}

std::vector<CommandAction> collect_palette_actions(EditorApp& app, bool palette) {
    std::vector<CommandAction> actions;
    std::vector<std::string_view> command_of;
    for (const EditorCommand* command : all_commands()) {
        if (command->ui.kind != CommandUiHook::Kind::Menu) continue;
        command->ui.menu(app, actions, palette);
        // Resizing fills just the new slots with this command's name. If two entries exist and the
        // hook appends three, slots 2 to 4 receive it. This relies on hooks appending at the end
        // and not removing or reordering entries.
        command_of.resize(actions.size(), command->name);
    }
    finish_palette_actions(actions, command_of);
    return actions;
}

std::optional<CommandAction> find_menu_action(EditorApp& app, std::string_view key) {
    // The list is built afresh on each call, so the enabled state fits the present moment. It is a
    // temporary, which is why the match can be moved out; the first match in sorted order wins.
    for (CommandAction& action : collect_palette_actions(app, false))
        if (action.key == key) return std::move(action);
    return std::nullopt;
}

JsonValue arrange_action_arguments(const ArrangeAction& action) {
    JsonMap arguments;
    if (const auto* align = std::get_if<ArrangeAlign>(&action)) {
        arguments.insert_or_assign("action", "align");
        arguments.insert_or_assign("axis", axis_name(align->axis));
        // The mode's numeric value is the index, so the name table must follow the enum's order.
        arguments.insert_or_assign("mode", enum_name_tables::kArrangeMode[static_cast<size_t>(align->mode)]);
        arguments.insert_or_assign("to", align->to_selection ? "selection" : "primary");
    } else if (const auto* distribute = std::get_if<ArrangeDistribute>(&action)) {
        arguments.insert_or_assign("action", "distribute");
        arguments.insert_or_assign("axis", axis_name(distribute->axis));
    } else if (std::holds_alternative<ArrangeDropToGround>(action)) {
        arguments.insert_or_assign("action", "drop_to_ground");
    } else {
        // The other three alternatives are ruled out above, so this get cannot throw for a variant
        // that holds a value.
        float step = std::get<ArrangeSnapToGrid>(action).step;
        arguments.insert_or_assign("action", "snap_to_grid");
        // JSON has no number for infinity or NaN, so such a step is sent as null.
        arguments.insert_or_assign("step",
                                   std::isfinite(step) ? JsonValue(static_cast<double>(step)) : JsonValue());
    }
    return arguments;
}

void arrange_menu_action(std::span<const uint32_t> ids, std::vector<CommandAction>& actions,
                         std::string label, bool enabled, const ArrangeAction& action, uint8_t section) {
    JsonValue preset = arrange_action_arguments(action);
    // A copy, because the preset without ids is still needed for the key.
    JsonValue arguments = preset;
    arguments.as_object().insert_or_assign("ids", JsonArray(ids.begin(), ids.end()));
    CommandAction entry = CommandAction::make_owned("object.arrange", "Arrange", std::move(label), "",
                                                    enabled, std::move(arguments));
    // Replaces the key made from the full arguments. With the ids left out, the entry keeps its
    // identity in the recent list and in find_menu_action when the selection changes.
    entry.key = "object.arrange " + json_to_compact_text(preset);
    entry.section = section;
    actions.push_back(std::move(entry));
}

void append_arrange_actions(std::span<const uint32_t> ids, bool live, float move_snap,
                            std::vector<CommandAction>& actions) {
    // The position is also cast to ArrangeMode below, so these labels must stand in the enum's
    // order.
    constexpr std::string_view kModes[] = {"min", "center", "max"};
    // Three axes times three modes give nine entries. The axis doubles as the section, 0 to 2, and
    // the later entries use 3 and 4 to sort behind them.
    for (int axis = 0; axis < 3; ++axis) {
        for (int mode = 0; mode < 3; ++mode) {
            arrange_menu_action(
                ids, actions, fmt::format("Align {} {} to the primary", kAxisLabels[axis], kModes[mode]),
                live && ids.size() >= 2, ArrangeAlign{axis, static_cast<ArrangeMode>(mode), false},
                static_cast<uint8_t>(axis));
        }
    }
    // Distributing is enabled from three ids on, aligning from two.
    for (int axis = 0; axis < 3; ++axis) {
        arrange_menu_action(ids, actions, fmt::format("Distribute along {}", kAxisLabels[axis]),
                            live && ids.size() >= 3, ArrangeDistribute{axis}, 3);
    }
    arrange_menu_action(ids, actions, "Drop to ground (surface below)", live, ArrangeDropToGround{}, 4);
    arrange_menu_action(ids, actions,
                        fmt::format("Snap positions to the {} m grid", plain_decimal(move_snap)), live,
                        ArrangeSnapToGrid{move_snap}, 4);
}

void arrange_menu_actions(EditorApp& app, std::vector<CommandAction>& actions, bool) {
    std::vector<uint32_t> ids;
    for (uint32_t id : app.selection) {
        // The spawn marker shares the selection list but is not passed on as an object id.
        if (id != kPlayerSpawnMarker) ids.push_back(id);
    }
    std::unordered_set<uint32_t> existing;
    for (const Object& object : app.scene.objects) existing.insert(object.id);
    // One selected id that is present in the scene is enough; an empty selection gives false,
    // since any_of over nothing is false.
    bool live = !app.playing &&
                std::any_of(ids.begin(), ids.end(), [&](uint32_t id) { return existing.contains(id); });
    append_arrange_actions(ids, live, app.snap.move_step, actions);
}

}  // namespace zerel
