// zerel_editor: the editor, its headless mode, the game player and the MCP bridge.
#include <malloc.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

#include "core/process/process.h"
#include "core/thread/named_thread.h"
#include "editor/program/launch.h"
#include "render/lib/driver_shader_cache.h"

namespace {

// Writes everything, retrying short writes; a closed pipe ends the output quietly.
void write_all(int fd, std::string_view text) {
    while (!text.empty()) {
        ssize_t n = ::write(fd, text.data(), text.size());
        if (n <= 0) return;
        text.remove_prefix(static_cast<size_t>(n));
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Captures, read-backs and scene uploads free buffers of megabytes on many threads. By default
    // glibc raises its mmap threshold after each such free, so later ones land in per-thread arenas
    // that keep the freed memory (about 230 MB held free under an agent's edits and captures, more
    // with more threads). Large blocks are always mapped on their own and returned when freed.
    // Threads keep an arena each (glibc's own count): with a few shared ones, a compile thread of
    // lowered priority shared the window thread's arena, and preempted with its lock held on a busy
    // machine it held the window's every allocation for up to hundreds of milliseconds.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
    // Before any thread reads the environment and before the Vulkan instance.
    zerel::render::place_driver_shader_cache();
    std::signal(SIGPIPE, SIG_IGN);  // a closed pipe ends output, not the process
    // The lowered threads end after the driver's own exit handlers have joined their threads.
    return zerel::run_main_ending_lowered_threads([&] {
        std::vector<std::string> args(argv, argv + argc);
        zerel::editor::LaunchOutput output{[](std::string_view text) { write_all(STDOUT_FILENO, text); },
                                           [](std::string_view text) { write_all(STDERR_FILENO, text); }};
        const int status = zerel::editor::run_editor(args, output);
        // Builds and generator runs still going have no one left to wait for them.
        zerel::kill_waited_children();
        return status;
    });
}
