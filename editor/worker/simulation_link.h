// The link between the frame-preparation worker and the simulation thread it
// starts: the simulation's frame notices and scene snapshots arrive in the
// worker's own inbox, its events in the editor's event queue.
#pragma once

#include "editor/worker/frame_worker.h"

namespace zerel {
class WorkerPool;
}

namespace zerel::editor::worker {

// The worker's inbox command for a message of the simulation.
PipelineCommand inbox_command(WorkerMessage message);
// The editor's event for an event of the simulation.
WorkerEvent editor_event(SimulationEvent event);

// Starts "zerel-simulation" for the worker's lifetime; `inbox` is a sender of
// the worker's own inbox. The thread ends when the worker state is dropped.
Status start_simulation(WorkerState& state, Sender<PipelineCommand> inbox, WorkerPool* pool,
                        bool rust_backend);

}  // namespace zerel::editor::worker
