// The signal a headless run sleeps on: a repaint deadline and a wake flag
// under one mutex, and a quit flag that other threads (the standard-input
// bridge, SIGINT and SIGTERM) raise. The window's loop takes the stop signals
// through it too, and every stop ends the process through the bound here.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "core/result.h"

namespace zerel::editor {

struct HeadlessSignal {
    using Instant = std::chrono::steady_clock::time_point;

    std::mutex mutex;
    std::optional<Instant> repaint_deadline;  // guarded by mutex
    bool wake = false;                        // guarded by mutex
    std::condition_variable changed;          // always notified to all
    std::atomic<bool> quit = false;           // set without the mutex
    // The run holds the editor, whose loop will see the quit flag: a stop then ends the run in
    // order, with its saves. Before it (start-up, which may wait on compiles or locks, with nothing
    // to save and nothing served), a stop ends the process at once.
    std::atomic<bool> serving = false;
    // Also called when the quit flag is raised, for a loop that waits elsewhere (the window's
    // event queue); set before `serving`.
    std::function<void()> on_quit;
    // After a stop signal the run may take kStopGrace to end in order. A window closes as its close
    // button does, which may wait for the user's answer about unsaved changes: it clears this, and
    // only a second signal ends it early.
    std::atomic<bool> ends_after_grace = true;
    // The program's own run (set by raise_quit_on_stop_signals): its stops end the process within
    // their bounds. A run inside a test process ends its loop and no more.
    std::atomic<bool> ends_process = false;
};

// Asks for a frame after the delay; an earlier stored deadline stays. A delay
// that overflows the clock asks for nothing.
void request_headless_repaint(HeadlessSignal& signal, uint64_t seconds, uint32_t nanos);
// The same with a non-negative delay.
void request_headless_repaint(HeadlessSignal& signal, std::chrono::nanoseconds delay);
// Asks for one logic pass.
void wake_headless_logic(HeadlessSignal& signal);
// Ends the run at its next wake-up.
void raise_headless_quit(HeadlessSignal& signal);

// A stop from outside the run (a stop signal, the end of standard input): while the run serves it
// raises the quit flag; before, the process ends at once with status 0, its session files deleted.
void request_stop(HeadlessSignal& signal);

// How long the teardown after a stop's saves may take. What it does then (joining the frame worker
// and the compile threads, releasing the GPU) can be dropped, and a thread held inside the driver by
// a first-use compile or a traced frame would hold the exit for minutes.
inline constexpr std::chrono::milliseconds kTeardownBound{500};

// How long a stop of a run that may end unasked (headless) takes at most: when its UI thread is
// still held then (waiting in the driver for a queue busy with a compile), the saves that can be
// made from any thread are made and the process ends with status 0.
inline constexpr std::chrono::milliseconds kStopBound{2500};

// A save for that case (the profile output's final document), made from the stop's own thread. Kept
// until the process ends.
void add_save_on_held_stop(std::function<void()> save);

// Called once a stop's saves are done (the session file deleted, the final profile document
// written, the window's memory kept): a process still there kTeardownBound later ends with
// status 0 without waiting for the rest. With `queue_held` (a shader the driver compiles at its
// first use holds the GPU queue, for minutes on a CPU device) the teardown would only wait for it:
// the process ends at once.
void end_process_after_teardown_bound(const HeadlessSignal& signal, bool queue_held = false);

// How long a run stopped by a signal may take to end in order.
inline constexpr std::chrono::seconds kStopGrace{10};

// Blocks SIGINT and SIGTERM in the calling thread (and the threads it starts
// later) and starts a thread that takes them: the first one is a stop
// (request_stop), and while the run serves the process ends by the signal when
// a second one comes or the run has not ended after kStopGrace (unless
// `ends_after_grace` was cleared). Call before any other thread exists.
Status raise_quit_on_stop_signals(std::shared_ptr<HeadlessSignal> signal);

// Files that live only while this process serves (MCP session files): when a
// stop signal ends the process without the orderly stop that deletes them,
// they are deleted first. `create` makes the file and returns its path; a
// stop signal meanwhile waits for it, so the file is never left behind.
Result<std::filesystem::path> create_removed_on_stop(
    const std::function<Result<std::filesystem::path>()>& create);
// The file was deleted in order (or is to be kept).
void forget_removed_on_stop(const std::filesystem::path& file);

}  // namespace zerel::editor
