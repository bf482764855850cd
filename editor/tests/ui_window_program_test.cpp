// The real window under a virtual display: its title and size, a clean exit
// when it is asked to close, and no agent session file with --no-mcp.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "core/tests/test_folder.h"

namespace zerel::editor {
namespace {

std::string run_shell(const std::string& command) {
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return output;
    char buffer[512];
    while (fgets(buffer, sizeof buffer, pipe)) output += buffer;
    pclose(pipe);
    return output;
}

TEST(UiWindowProgram, OpensTitledWindowAndExitsCleanly) {
    if (system("command -v xvfb-run >/dev/null 2>&1 && command -v xwininfo >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "xvfb-run and xwininfo are not installed";
    TempDir folder = test_folder();
    std::filesystem::path project = folder.path() / "project";
    std::filesystem::path config = folder.path() / "config";
    std::filesystem::create_directories(project / "Scenes");
    std::string editor = std::string(ZEREL_BINARY_DIR) + "/editor/zerel_editor";
    // SIGTERM reaches the window as a quit request, as closing it does.
    std::string script = "XDG_CONFIG_HOME='" + config.string() + "' '" + editor + "' --project '" +
                         project.string() +
                         "' --no-mcp & pid=$!; for i in $(seq 150); do xwininfo -name 'ZEREL game engine' "
                         ">/dev/null 2>&1 && break; "
                         "sleep 0.2; done; sleep 1; xwininfo -name 'ZEREL game engine' | grep -E "
                         "'Width|Height'; kill -TERM $pid; "
                         "wait $pid; echo exit=$?";
    std::filesystem::path script_file = folder.path() / "run.sh";
    FILE* file = fopen(script_file.c_str(), "w");
    ASSERT_TRUE(file);
    fputs(script.c_str(), file);
    fclose(file);
    std::string output = run_shell("timeout 120 xvfb-run -a -s '-screen 0 1600x1000x24' sh '" +
                                   script_file.string() + "' 2>&1");
    EXPECT_NE(output.find("Width: 1500"), std::string::npos) << output;
    EXPECT_NE(output.find("Height: 940"), std::string::npos) << output;
    EXPECT_NE(output.find("exit=0"), std::string::npos) << output;
    std::filesystem::create_directories(config);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(config))
        EXPECT_EQ(entry.path().filename().string().find("session"), std::string::npos) << entry.path();
}

}  // namespace
}  // namespace zerel::editor
