// Running other programs: an argument vector handed to posix_spawn (never a
// shell), optional working folder, environment changes and standard input,
// standard output and error captured up to a cap, and a time-out that kills
// the child. The child is always reaped before run() returns.
#pragma once

#include <sys/types.h>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/result.h"

namespace zerel {

struct ProcessRequest {
    // Looked up on PATH when it holds no "/".
    std::string program{};
    // Arguments after the program name.
    std::vector<std::string> args{};
    std::optional<std::filesystem::path> working_dir{};
    // Start from an empty environment instead of this process's one.
    bool clear_env = false;
    // Applied in order: a value sets the variable, nothing removes it.
    std::vector<std::pair<std::string, std::optional<std::string>>> env_changes{};
    // Bytes for standard input; without them standard input is empty.
    std::optional<std::string> stdin_bytes{};
    // Bytes kept of each output stream; the rest is read and dropped.
    size_t stdout_cap = 16 * 1024 * 1024;
    size_t stderr_cap = 1024 * 1024;
    // After this long the child is killed with SIGKILL.
    std::optional<std::chrono::milliseconds> timeout{};
    // Start the child in a process group of its own and kill the whole group
    // on a time-out, so its own children do not outlive it.
    bool kill_process_group = false;
    // Set by another thread to end the child early (killed as on a time-out).
    std::shared_ptr<const std::atomic<bool>> cancel{};
};

struct ProcessOutput {
    std::optional<int> exit_code;    // set when the child exited
    std::optional<int> term_signal;  // set when a signal ended it
    bool timed_out = false;
    bool cancelled = false;
    std::string stdout_bytes;
    std::string stderr_bytes;
    bool stdout_capped = false;  // more was written than stdout_cap
    bool stderr_capped = false;

    bool success() const { return exit_code == 0 && !timed_out && !cancelled; }
};

// What later subsystems call to run cargo, zenity or the editor as a
// generator child; tests can stand in their own.
class ProcessRunner {
public:
    virtual ~ProcessRunner() = default;
    // An error only when the child could not be started or watched; a child
    // that fails, is killed or times out is a ProcessOutput.
    virtual Result<ProcessOutput> run(const ProcessRequest& request) = 0;
};

// Runs requests as real child processes.
class SystemProcessRunner final : public ProcessRunner {
public:
    Result<ProcessOutput> run(const ProcessRequest& request) override;
};

Result<ProcessOutput> run_process(const ProcessRequest& request);

// Kills every child a run is waiting for, with its group when it has one: what
// the end of the process calls, as nothing is left then to read their output,
// hold them to their limits or end them.
void kill_waited_children();

// Ends the process by `number` as its default action would, a handler or a blocked mask notwithstanding.
[[noreturn]] void end_by_default_signal(int number);

// Blocks SIGINT, SIGTERM and SIGHUP (those not ignored) in the calling thread
// and the threads it starts later, and starts a thread that takes them: the
// waited children are killed, then the signal ends the process. Children run
// in groups of their own, which a terminal's Ctrl+C does not reach. Call
// before any other thread exists.
Status kill_waited_children_on_stop_signals();

}  // namespace zerel
