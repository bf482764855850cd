// Command dispatch.
#include "editor/command/dispatch.h"

#include "editor/app/editor_app.h"
#include "editor/command/answers.h"
#include "editor/command/argument_validation.h"
#include "editor/command/command_table.h"
#include "editor/command/scene_commit.h"

namespace zerel {

// Looks a command up by name, checks its arguments and runs its handler under the rules of its
// class. A scene edit works on a clone that reaches the app only through commit_scene, and its
// answer is shaped after that commit so that it carries the new revision. run_named_command takes
// the same path for callers that want failures reported instead of returned, and
// install_command_runner hangs it on the app.
JsonValue shape_scene_edit_answer(const EditorApp& app, JsonValue value) {
    if (value.is_null()) return scene_summary_json(app);
    if (value.kind() == JsonValue::Kind::kObject)
        value.as_object().insert_or_assign("revision", app.revision);
    return value;
}

Result<JsonValue> dispatch_command(EditorApp& app, std::string_view name, const JsonValue& arguments) {
    const EditorCommand* command = find_command(name);
    if (command == nullptr) return make_error("Unknown command {}", name);
    // A command changes the scene through commits and the scene's own installers, which keep what a
    // comparison found up to date; one that may change it otherwise has it asked afresh.
    if (command->effect != CommandEffect::ReadOnly) app.note_scene_change();
    // Desktop-only commands skip the schema check, so their handlers receive the arguments just as
    // the caller built them.
    if (command->surface.kind != CommandSurface::Kind::DesktopOnly) {
        ZEREL_TRY(validate_tool_arguments(mcp_tool_name(name), arguments));
    } else if (app.injected_input) {
        // An agent reached a desktop-only command through the UI: keep a trace.
        app.push_notification(fmt::format("Agent action through ui.input: {}", name), false);
    }
    switch (command->command_class) {
        case CommandClass::Query:
        case CommandClass::Job:
        case CommandClass::UiState:
            return command->handler.app(app, arguments);
        case CommandClass::Lifecycle:
            // The pending edit is committed first so that the handler starts from a scene that
            // includes it; the three classes above leave it pending.
            commit_pending_edit(app);
            return command->handler.app(app, arguments);
        case CommandClass::SceneEdit: {
            // Checked before the pending edit is committed, so a refused command leaves that edit
            // as it was.
            ZEREL_TRY(check_scene_edit(app, arguments));
            commit_pending_edit(app);
            // An error from the handler returns early and drops this clone with whatever was
            // changed in it.
            Scene working = app.scene.clone();
            JsonValue value = ZEREL_TRY(command->handler.scene_edit(app, working, arguments));
            ZEREL_TRY(commit_scene(app, std::move(working)));
            return shape_scene_edit_answer(app, std::move(value));
        }
        case CommandClass::FrameLoop:
            break;
    }
    return make_error("{} is answered by the MCP request loop", mcp_tool_name(name));
}

std::optional<JsonValue> run_named_command(EditorApp& app, std::string_view name, JsonValue arguments) {
    Result<JsonValue> result = dispatch_command(app, name, arguments);
    if (result) return std::move(result).value();
    app.report_error_owned(result.error().one_line());
    return std::nullopt;
}

void install_command_runner(EditorApp& app) {
    app.run_named_command = [](EditorApp& target, std::string_view name, JsonValue arguments) {
        (void)run_named_command(target, name, std::move(arguments));
    };
}

}  // namespace zerel
