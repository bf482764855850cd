// The command table of zerel_cli: the usage text and that every entry answers.
#include <gtest/gtest.h>

#include "cli/cli.h"
#include "cli/tests/captured_output.h"
#include "core/fs/atomic_write.h"
#include "core/fs/temp_file.h"
#include "core/process/process.h"

namespace zerel::cli {
namespace {

TEST(CliUsage, SizeAndShape) {
    auto text = usage_text();
    EXPECT_EQ(text.size(), 1818u);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 21);
    EXPECT_EQ(text.back(), '\n');
}

TEST(CliDispatch, Table) {
    struct Case {
        std::vector<std::string> args;
        int status;
        bool prints_usage;
        std::string stderr_text;
    };
    const Case cases[] = {
        {{}, 0, true, ""},
        {{"help"}, 0, true, ""},
        {{"-h"}, 0, true, ""},
        {{"--help", "ignored", "--also"}, 0, true, ""},
        // After a command it asks for the usage: init makes no folder named "--help".
        {{"init", "--help"}, 0, true, ""},
        {{"validate", "project", "-h"}, 0, true, ""},
        {{"generate", "--help"}, 0, true, ""},
        {{"HELP"}, 1, false, "Error: Unknown command: HELP\n"},
        {{"-help"}, 1, false, "Error: Unknown command: -help\n"},
        {{"validat"}, 1, false, "Error: Unknown command: validat\n"},
    };
    for (const auto& c : cases) {
        CapturedOutput output;
        int status = run_cli(c.args, output);
        std::string name = c.args.empty() ? "(none)" : c.args[0];
        EXPECT_EQ(status, c.status) << name;
        EXPECT_EQ(output.stdout_text, c.prints_usage ? std::string(usage_text()) : "") << name;
        EXPECT_EQ(output.stderr_text, c.stderr_text) << name;
    }
}

TEST(CliDispatch, EveryTableEntryAnswers) {
    for (const auto& command : command_table()) {
        if (command.name == "bench") continue;  // reads no project: it runs (see bench_test.cpp)
        if (command.name == "init") continue;   // creates the folder (see script_commands_test.cpp)
        CapturedOutput output;
        int status = run_cli({std::string(command.name), "/nonexistent-project"}, output);
        if (command.body == nullptr) {
            EXPECT_EQ(status, 0) << command.name;
        } else {
            EXPECT_EQ(status, 1) << command.name;
            EXPECT_EQ(output.stderr_text.rfind("Error: ", 0), 0u) << command.name;
        }
    }
}

// The commands that read the start scene, run in a folder without a project (as the working folder),
// say that no project is there rather than that its start scene cannot be read.
TEST(CliDispatch, NoProjectIsSaidToBeNone) {
    TempDir empty = TempDir::create(std::filesystem::temp_directory_path(), {"zerel-no-project-"}).value();
    const std::string expected =
        fmt::format("Error: {} is not a ZEREL project: it has no Scenes directory or zerel-project.json\n",
                    std::filesystem::canonical(empty.path()).string());
    // A model's import places it into the start scene, and an export starts with it: neither writes
    // anything into a folder that is no project.
    TempDir sources =
        TempDir::create(std::filesystem::temp_directory_path(), {"zerel-no-project-model-"}).value();
    const std::string model = (sources.path() / "tri.obj").string();
    ASSERT_TRUE(write_file_atomically(model, "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n", kSharedTempName).ok());
    for (const std::vector<std::string>& args : {std::vector<std::string>{"validate"},
                                                 {"fix-bounds", "."},
                                                 {"validate", empty.path().string()},
                                                 {"import", ".", model},
                                                 {"export"},
                                                 {"export", ".", "--name", "Game"}}) {
        ProcessRequest request;
        request.program = ZEREL_CLI_PATH;
        request.args = args;
        request.working_dir = empty.path();
        const ProcessOutput output = run_process(request).value();
        EXPECT_EQ(output.exit_code, 1) << args[0];
        EXPECT_EQ(output.stderr_bytes, expected) << args[0];
        EXPECT_TRUE(std::filesystem::is_empty(empty.path())) << args[0] << " wrote into the folder";
    }
}

// Results that cannot be written fail the run and say why; a reader that closes the pipe early does not.
TEST(CliDispatch, LostResultsFailTheRun) {
    const char* script = R"(import subprocess, sys
command = sys.argv[2:]
if sys.argv[1] == "full":
    run = subprocess.run(command, stdout=open("/dev/full", "w"), stderr=subprocess.PIPE)
    status, err = run.returncode, run.stderr
else:
    child = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    child.stdout.close()
    err = child.stderr.read()
    status = child.wait()
sys.stdout.write(f"{status}\n{err.decode()}")
)";
    const std::string lost =
        "1\nError: Writing the results to standard output\n\nCaused by:\n    No space left on device (os "
        "error "
        "28)\n";
    const struct {
        std::vector<std::string> args;
        std::string expected;  // status, then standard error
    } cases[] = {
        {{"full", ZEREL_CLI_PATH, "--help"}, lost},
        {{"full", ZEREL_CLI_PATH, "bench", "1"}, lost},
        {{"closed", ZEREL_CLI_PATH, "--help"}, "0\n"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args{"-c", script};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ProcessOutput output = run_process({.program = "python3", .args = args}).value();
        EXPECT_EQ(output.stdout_bytes, c.expected) << c.args[0] << " " << c.args[2] << output.stderr_bytes;
    }
}

}  // namespace
}  // namespace zerel::cli
