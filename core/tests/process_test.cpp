// Child processes: argument vectors, captured streams with caps, standard
// input, environment and folder, exit codes and signals, and time-outs that
// kill and reap the child (and its group when asked).
#include "core/process/process.h"

#include "core/fs/temp_file.h"

#include <signal.h>
#include <sys/wait.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

namespace zerel {
namespace {

using namespace std::chrono_literals;

ProcessOutput run_ok(const ProcessRequest& request) {
    auto output = run_process(request);
    EXPECT_TRUE(output.ok()) << output.error().one_line();
    return output.ok() ? std::move(output).value() : ProcessOutput{};
}

// Gone, or a zombie waiting for a parent that is not us.
bool process_ended(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    if (!stat) return true;
    std::string line;
    std::getline(stat, line);
    auto close = line.rfind(')');
    return close != std::string::npos && line.size() > close + 2 && line[close + 2] == 'Z';
}

TEST(Process, ArgumentsReachTheProgramUntouched) {
    // Shell characters are plain bytes in an argument vector.
    auto output = run_ok({.program = "printf", .args = {"[%s]", "a b", "$HOME", "*", "'q'", ""}});
    EXPECT_EQ(output.stdout_bytes, "[a b][$HOME][*]['q'][]");
    EXPECT_EQ(output.exit_code, 0);
    EXPECT_TRUE(output.success());
}

TEST(Process, ExitStatusAndSignal) {
    struct Case {
        std::string script;
        std::optional<int> exit_code;
        std::optional<int> signal;
        std::string out;
        std::string err;
    };
    const Case cases[] = {
        {"echo out; echo err >&2; exit 3", 3, std::nullopt, "out\n", "err\n"},
        {"exit 0", 0, std::nullopt, "", ""},
        {"kill -TERM $$", std::nullopt, SIGTERM, "", ""},
        // The child gets default signal handling: SIGPIPE ends it.
        {"kill -PIPE $$", std::nullopt, SIGPIPE, "", ""},
        {"read line; echo \"[$line]\"", 0, std::nullopt, "[]\n", ""},  // empty standard input
    };
    for (const auto& c : cases) {
        auto output = run_ok({.program = "sh", .args = {"-c", c.script}});
        EXPECT_EQ(output.exit_code, c.exit_code) << c.script;
        EXPECT_EQ(output.term_signal, c.signal) << c.script;
        EXPECT_EQ(output.stdout_bytes, c.out) << c.script;
        EXPECT_EQ(output.stderr_bytes, c.err) << c.script;
        EXPECT_FALSE(output.timed_out);
    }
}

TEST(Process, OutputCapsAreReported) {
    // 3 MiB on each stream, read to the end even though little is kept.
    auto output =
        run_ok({.program = "sh",
                .args = {"-c", "head -c 3145728 /dev/zero; head -c 3145728 /dev/zero >&2; echo done >&2"},
                .stdout_cap = 1000,
                .stderr_cap = 0});
    EXPECT_EQ(output.exit_code, 0);
    EXPECT_EQ(output.stdout_bytes, std::string(1000, '\0'));
    EXPECT_TRUE(output.stdout_capped);
    EXPECT_EQ(output.stderr_bytes, "");
    EXPECT_TRUE(output.stderr_capped);

    auto exact = run_ok({.program = "printf", .args = {"12345"}, .stdout_cap = 5});
    EXPECT_EQ(exact.stdout_bytes, "12345");
    EXPECT_FALSE(exact.stdout_capped);
}

TEST(Process, StandardInputWhileOutputFlows) {
    // More than a pipe holds in both directions: needs input and output interleaved.
    std::string input;
    for (int i = 0; i < 200000; ++i) input += static_cast<char>('a' + i % 26);
    auto output = run_ok({.program = "cat", .stdin_bytes = input, .stdout_cap = 1 << 20});
    EXPECT_EQ(output.stdout_bytes, input);

    // A child that never reads its input does not hang or kill us.
    auto ignoring = run_ok({.program = "true", .stdin_bytes = input});
    EXPECT_EQ(ignoring.exit_code, 0);
}

TEST(Process, EnvironmentAndWorkingFolder) {
    ::setenv("ZEREL_PROCESS_TEST_REMOVED", "x", 1);
    auto output =
        run_ok({.program = "sh",
                .args = {"-c", "echo \"$ZEREL_A|${ZEREL_PROCESS_TEST_REMOVED-unset}|$(pwd)\""},
                .working_dir = "/",
                .env_changes = {
                    {"ZEREL_A", "one"}, {"ZEREL_A", "two"}, {"ZEREL_PROCESS_TEST_REMOVED", std::nullopt}}});
    EXPECT_EQ(output.stdout_bytes, "two|unset|/\n");

    auto cleared = run_ok({.program = "/usr/bin/env", .clear_env = true, .env_changes = {{"ONLY", "1"}}});
    EXPECT_EQ(cleared.stdout_bytes, "ONLY=1\n");
}

TEST(Process, StartFailuresAreErrors) {
    struct Case {
        ProcessRequest request;
        std::string message;
    };
    const Case cases[] = {
        {{.program = "zerel-no-such-program"},
         "Starting zerel-no-such-program: No such file or directory (os error 2)"},
        {{.program = "true", .working_dir = "/zerel/missing/folder"},
         "Starting true: No such file or directory (os error 2)"},
    };
    for (const auto& c : cases) {
        auto output = run_process(c.request);
        ASSERT_FALSE(output.ok()) << c.message;
        EXPECT_EQ(output.error().one_line(), c.message);
    }
}

// A fresh folder for a child's marker file: the child says what it has done by creating the file,
// so the test waits for that, not for a time the machine may not keep.
TempDir marker_folder() {
    Result<TempDir> folder = TempDir::create(::testing::TempDir(), {"zerel-process-test-", {}, 0666, true});
    EXPECT_TRUE(folder.ok()) << folder.error().one_line();
    return std::move(folder).value();
}

// Runs `script` (with the marker's path as $0) under ever longer time-outs until the child has
// created its marker before being killed: a busy machine may not run it at all within a short one.
ProcessOutput run_until_marked(const std::string& script, const std::filesystem::path& marker,
                               bool kill_process_group = false) {
    ProcessOutput output;
    for (std::chrono::milliseconds timeout : {300ms, 3000ms, 30000ms, 300000ms}) {
        output = run_ok({.program = "sh",
                         .args = {"-c", script, marker.string()},
                         .timeout = timeout,
                         .kill_process_group = kill_process_group});
        EXPECT_TRUE(output.timed_out) << script;
        if (std::filesystem::exists(marker)) return output;
    }
    ADD_FAILURE() << "the child never created " << marker << " before its time-out: " << script;
    return output;
}

TEST(Process, ChildThatOutlivesItsTimeOutIsKilledAndReaped) {
    // The child would sleep far longer than any test: its end is the kill. It tells its process id
    // first; the exec keeps it.
    auto output = run_ok({.program = "sh", .args = {"-c", "echo $$; exec sleep 3600"}, .timeout = 200ms});
    EXPECT_TRUE(output.timed_out);
    EXPECT_FALSE(output.success());
    EXPECT_EQ(output.term_signal, SIGKILL);
    const pid_t pid = std::stoi(output.stdout_bytes);
    // Reaped: no child of ours is left, zombie or not.
    EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
    EXPECT_FALSE(std::filesystem::exists("/proc/" + std::to_string(pid)));

    // A child that closes its outputs and then hangs is caught the same way. The shells here exec their
    // sleep: a sleep forked by the killed shell would outlive the test by an hour.
    auto silent = run_ok(
        {.program = "sh", .args = {"-c", "echo $$; exec >&- 2>&-; exec sleep 3600"}, .timeout = 200ms});
    EXPECT_TRUE(silent.timed_out);
    EXPECT_EQ(silent.term_signal, SIGKILL);
    EXPECT_EQ(::waitpid(std::stoi(silent.stdout_bytes), nullptr, WNOHANG), -1);

    // Output written before the time-out is kept.
    TempDir folder = marker_folder();
    auto partial = run_until_marked("echo started; : > \"$0\"; exec sleep 3600", folder.path() / "written");
    EXPECT_EQ(partial.stdout_bytes, "started\n");

    auto quick = run_ok({.program = "true", .timeout = 600s});
    EXPECT_FALSE(quick.timed_out);
    EXPECT_EQ(quick.exit_code, 0);
}

TEST(Process, TimeOutKillsTheWholeGroupWhenAsked) {
    // The grandchild writes its pid and would hold the output pipe open for an hour.
    TempDir folder = marker_folder();
    auto output = run_until_marked("sleep 3600 & echo $!; : > \"$0\"; wait", folder.path() / "started", true);
    ASSERT_FALSE(output.stdout_bytes.empty());
    pid_t grandchild = std::stoi(output.stdout_bytes);
    auto give_up = std::chrono::steady_clock::now() + 120s;
    while (!process_ended(grandchild) && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(5ms);
    EXPECT_TRUE(process_ended(grandchild))
        << "the grandchild " << grandchild << " still runs two minutes later";
}

TEST(Process, CancelFromAnotherThreadEndsTheChild) {
    TempDir folder = marker_folder();
    const std::filesystem::path marker = folder.path() / "started";
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    // Cancels once the child has written its line (or, should it never, after a generous wait, so
    // that the test ends and says so).
    std::thread canceller([cancel, marker] {
        auto give_up = std::chrono::steady_clock::now() + 300s;
        while (!std::filesystem::exists(marker) && std::chrono::steady_clock::now() < give_up)
            std::this_thread::sleep_for(5ms);
        cancel->store(true);
    });
    auto output =
        run_ok({.program = "sh",
                .args = {"-c", "echo started; echo $$ > \"$0.tmp\"; mv \"$0.tmp\" \"$0\"; sleep 3600",
                         marker.string()},
                .kill_process_group = true,
                .cancel = cancel});
    canceller.join();
    ASSERT_TRUE(std::filesystem::exists(marker)) << "the child did not start within five minutes";
    EXPECT_TRUE(output.cancelled);
    EXPECT_FALSE(output.timed_out);
    EXPECT_FALSE(output.success());
    EXPECT_EQ(output.stdout_bytes, "started\n");
    // The marker holds the shell's process id.
    pid_t shell = 0;
    std::ifstream(marker) >> shell;
    EXPECT_GT(shell, 0);
    EXPECT_EQ(::waitpid(shell, nullptr, WNOHANG), -1);
}

TEST(Process, RunnerInterface) {
    SystemProcessRunner system;
    ProcessRunner& runner = system;
    auto output = runner.run({.program = "echo", .args = {"hi"}});
    ASSERT_TRUE(output.ok());
    EXPECT_EQ(output->stdout_bytes, "hi\n");
}

}  // namespace
}  // namespace zerel
