// The worker's link to the simulation thread: see simulation_link.h.
#include "editor/worker/simulation_link.h"

namespace zerel::editor::worker {

// A frame notice carries nothing but its kind: the worker adopts the waiting play frame when it
// handles the command.
PipelineCommand inbox_command(WorkerMessage message) {
    if (message.kind == WorkerMessage::Kind::FrameReady) return {.kind = PipelineCommand::Kind::FrameReady};
    // The session travels as play_epoch and the generation as value. The worker ignores a snapshot
    // whose epoch is not its current one, and sends both numbers back in its answer.
    return {.kind = PipelineCommand::Kind::SceneSnapshot,
            .scene = std::move(message.scene),
            .play_epoch = message.session,
            .value = message.generation};
}

WorkerEvent editor_event(SimulationEvent event) {
    using Kind = SimulationEvent::Kind;
    // The number in the editor's event depends on the kind: reload and log events carry their flag
    // as 1 or 0, play events carry their session.
    switch (event.kind) {
        case Kind::ReloadSucceeded:
            return {WorkerEvent::Kind::ReloadSucceeded, std::move(event.text), event.flag ? 1u : 0u};
        case Kind::ReloadFailed:
            return {WorkerEvent::Kind::ReloadFailed, std::move(event.text), event.flag ? 1u : 0u};
        case Kind::Log:
            return {WorkerEvent::Kind::Log, std::move(event.text), event.flag ? 1u : 0u};
        case Kind::PlayFailed:
            return {WorkerEvent::Kind::PlayFailed, std::move(event.text), event.session};
        case Kind::SimulationPaused:
            return {WorkerEvent::Kind::SimulationPaused, std::move(event.text), event.session};
    }
    // Reached only by a kind outside the cases above; its text is still logged, with the flag at
    // 0.
    return {WorkerEvent::Kind::Log, std::move(event.text), 0};
}

Status start_simulation(WorkerState& state, Sender<PipelineCommand> inbox, WorkerPool* pool,
                        bool rust_backend) {
    auto [commands, receiver] = make_unbounded_channel<SimulationCommand>();
    SimulationShared& shared = state.shared.simulation;
    // The shared record is filled in before the thread starts, so the simulation finds the pool
    // and the repaint callback in place.
    shared.worker_pool = pool;
    if (state.request_repaint) shared.repaint = state.request_repaint;
    Sender<WorkerEvent> events = state.events;
    // Both outlets own copies of their senders and convert on the calling thread. A failed send is
    // ignored, which drops that message.
    SimulationStart start{
        Outlet<SimulationEvent>(std::function<void(SimulationEvent)>(
            [events](SimulationEvent event) mutable { (void)events.send(editor_event(std::move(event))); })),
        Outlet<WorkerMessage>(std::function<void(WorkerMessage)>(
            [inbox](WorkerMessage message) mutable { (void)inbox.send(inbox_command(std::move(message))); })),
        std::move(receiver),
        state.project_root,
        state.render_scene ? state.render_scene->clone() : Scene{},
        shared,
        rust_backend};
    // The worker keeps a copy of the command sender; this must precede the move into the owner on
    // the next line.
    state.simulation = commands;
    state.simulation_owner = ZEREL_TRY(SimulationOwner::start(std::move(start), std::move(commands)));
    return ok_status();
}

}  // namespace zerel::editor::worker
