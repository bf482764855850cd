// The real zerel_editor program in headless mode: it runs until SIGTERM and
// then writes its final profile document and exits cleanly.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <thread>

#include "core/fs/read_file.h"
#include "core/json/json_value.h"
#include "core/tests/scoped_env.h"
#include "core/tests/test_folder.h"
#include "tests/eventually.h"

extern char** environ;

namespace zerel::editor {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::optional<JsonValue> read_document(const fs::path& path) {
    Result<std::string> text = read_file_limited(path, 1 << 20);
    if (!text.ok()) return std::nullopt;
    Result<JsonValue> value = parse_json_text(*text);
    if (!value.ok()) return std::nullopt;
    return std::move(value).value();
}

TEST(HeadlessProgram, StopsCleanlyOnSigterm) {
    TempDir folder = test_folder();
    ScopedEnv env;
    env.set("XDG_CONFIG_HOME", (folder.path() / "config").c_str());
    fs::create_directories(folder.path() / "project" / "Scenes");
    const fs::path profile = folder.path() / "profile.json";
    const std::string program = std::string(ZEREL_BINARY_DIR) + "/editor/zerel_editor";
    const std::string stderr_path = (folder.path() / "stderr.txt").string();
    std::vector<std::string> args = {
        program,         "--headless", "--project", (folder.path() / "project").string(), "--profile-output",
        profile.string()};
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, stderr_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ASSERT_EQ(spawned, 0);

    // The first status document replaces the starting one at once.
    const bool ready = eventually(
        [&] {
            std::optional<JsonValue> document = read_document(profile);
            const JsonValue* status = document ? document->as_object().find("status") : nullptr;
            return status && *status == JsonValue("ready");
        },
        "the status document to say \"ready\"", 10ms);
    kill(pid, SIGTERM);
    int wait_status = 0;
    ASSERT_EQ(waitpid(pid, &wait_status, 0), pid);
    EXPECT_TRUE(ready);
    ASSERT_TRUE(WIFEXITED(wait_status));
    EXPECT_EQ(WEXITSTATUS(wait_status), 0);
    std::optional<JsonValue> last = read_document(profile);
    ASSERT_TRUE(last);
    EXPECT_EQ(*last->as_object().find("running"), JsonValue(false));
    // Silent with a Vulkan device; one line when the run falls back to drawing nothing.
    std::string err = *read_file_limited(stderr_path, 4096);
    // Without the NVIDIA runtime, start-up first says so on its own line.
    if (err.starts_with("NVIDIA NGX instance setup unavailable: ")) err.erase(0, err.find('\n') + 1);
    if (!err.empty()) {
        EXPECT_EQ(err.rfind("zerel_editor: no Vulkan device (", 0), 0u) << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    }
}

}  // namespace
}  // namespace zerel::editor
