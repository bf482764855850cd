// A benchmark that starts an editor as bench/editor_program.h does, for the test of make bench's
// runner: the "editor" (sleep) runs in a process group of its own, watched for the signal handler
// that stops such groups, writes its id to $ZEREL_FAKE_BENCH_PIDS/<this file's name>, and the
// benchmark then waits until a signal stops it. Named *_stuck_*, its editor ignores SIGTERM.
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "bench/editor_groups.h"
#include "core/process/process.h"

int main(int, char** argv) {
    namespace fs = std::filesystem;
    const char* folder = std::getenv("ZEREL_FAKE_BENCH_PIDS");
    if (!folder) return 2;
    const std::string name = fs::path(argv[0]).filename().string();
    const fs::path pid_file = fs::path(folder) / name;
    const std::string ignore = name.find("_stuck_") != std::string::npos ? "trap '' TERM; " : "";
    zerel::ProcessRequest request{
        .program = "sh",
        .args = {"-c", ignore + "echo $$ > \"$0\"; exec sleep 600", pid_file.string()},
        .kill_process_group = true};
    std::thread([request] { (void)zerel::run_process(request); }).detach();
    for (;;) {
        std::ifstream in(pid_file);
        pid_t pid = 0;
        if (in >> pid && pid > 1) {
            zerel::bench::watch_editor_group(::getpgid(pid));
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
}
