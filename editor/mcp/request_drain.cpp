// The request drain on the UI thread.
#include "editor/mcp/request_drain.h"

#include "editor/app/app_captures.h"
#include "editor/app/editor_app.h"
#include "editor/command/command_hosts.h"
#include "editor/command/command_table.h"
#include "editor/command/dispatch.h"
#include "editor/mcp/mcp_session.h"
#include "editor/play/play_results.h"
#include "editor/play/simulation.h"

namespace zerel::editor {

namespace {

// The game's newest state reaches the edit scene before any request of the pass reads it. Each
// publication is taken once: the logic pass and the UI pass of a frame may both see it.
void apply_play_results(EditorApp& app) {
    if (!app.playing || !app.pipeline.worker) return;
    std::shared_ptr<const PlayFrame> frame = app.pipeline.worker->latest_frame();
    if (!frame || frame == app.applied_play_frame) return;
    if (!apply_play_frame(app.scene, *frame, app.play_epoch)) return;
    app.applied_play_frame = std::move(frame);
    app.simulation_time = app.applied_play_frame->time;
}

// Tools the frame loop answers itself; this build has no frames to serve them.
Result<JsonValue> frame_loop_tool(std::string_view tool) {
    if (tool == "zerel_ui_input") return Error("Synthetic UI input needs the editor's UI frames");
    return Error("Viewport capture needs a rendered frame");
}

// What the user sees of an agent's call: the last activity and a Console line for a state-changing
// call or one of no known tool; a query leaves neither.
void record_agent_call(EditorApp& app, const std::string& tool, const EditorCommand* command,
                       const Result<JsonValue>& outcome) {
    if (command && command->effect == CommandEffect::ReadOnly) return;
    if (command)
        app.last_activity =
            LastActivity{fmt::format("Agent: {}{} (rev {})", mcp_tool_name(command->name),
                                     outcome.ok() ? "" : " failed", app.revision),
                         outcome.ok() ? ToastKind::Success : ToastKind::Information, app.clock()};
    // A failure names its reason, as the agent's answer does. The line is not an error entry: the agent
    // has the error in its answer, and error entries bring the Console to the front, which would take the
    // user's bottom tab away at every call an agent gets wrong.
    append_console_entry(
        app.console_log, app.console_sequence,
        ConsoleEntry{
            "MCP " + tool + (outcome.ok() ? ": completed" : ": failed: " + outcome.error().one_line()),
            {},
            false});
    // The change shows in the next pass.
    if (app.repaint) app.repaint();
}

void run_command(EditorApp& app, RemoteRequest request) {
    const EditorCommand* command = find_command_by_tool(request.tool);
    Result<JsonValue> outcome = Error("Unknown editor tool");
    const std::vector<uint32_t> selection_before = app.selection;
    if (command) outcome = dispatch_command(app, command->name, request.arguments);
    if (app.selection != selection_before) app.project_tree.asset_selection_active = false;
    record_agent_call(app, request.tool, command, outcome);
    RemoteRequest::respond(std::move(request), std::move(outcome));
}

}  // namespace

void process_remote_requests(EditorApp& app,
                             const std::function<std::chrono::steady_clock::time_point()>& now) {
    drain_remote_requests(
        app, [&app] { return mcp_request_queue(app); }, now);
}

void process_remote_requests_with_ui(EditorApp& app, const UiInputTaker& take_ui_input) {
    drain_remote_requests(
        app, [&app] { return mcp_request_queue(app); }, [] { return std::chrono::steady_clock::now(); },
        take_ui_input);
}

void drain_remote_requests(EditorApp& app, const RemoteQueueSource& queue,
                           const std::function<std::chrono::steady_clock::time_point()>& now,
                           const UiInputTaker& take_ui_input) {
    apply_play_results(app);
    const auto started = now();
    for (size_t taken = 0; taken < kDrainRequestLimit;) {
        auto current = now();
        if (current - started > kDrainTimeLimit) return;
        Receiver<RemoteRequest>* current_queue = queue();
        if (!current_queue) return;
        Received<RemoteRequest> received = current_queue->try_receive();
        if (!received) return;
        RemoteRequest request = std::move(*received);
        if (request.refused) {
            record_agent_call(app, request.tool, find_command_by_tool(request.tool), Error(*request.refused));
            continue;
        }
        // Expired calls cost nothing to answer and take no turn: after a stall that filled the
        // queue, they all leave in this pass and the fresh call behind them is served now.
        if (current >= request.deadline || request.cancelled->load()) {
            RemoteRequest::respond(std::move(request), Error("Request expired before execution"));
            continue;
        }
        ++taken;
        request.started->store(true);
        if (request.tool == "zerel_viewport_capture" && captures_available(app)) {
            accept_app_capture(app, std::move(request), current);
            continue;
        }
        if (request.tool == "zerel_ui_input" && take_ui_input) {
            take_ui_input(std::move(request));
            continue;
        }
        if (request.tool == "zerel_ui_input" || request.tool == "zerel_viewport_capture") {
            Result<JsonValue> answer = frame_loop_tool(request.tool);
            RemoteRequest::respond(std::move(request), std::move(answer));
            continue;
        }
        run_command(app, std::move(request));
    }
}

}  // namespace zerel::editor
