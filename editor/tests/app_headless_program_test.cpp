// The real zerel_editor program in headless mode: it runs until SIGTERM and
// then writes its final profile document and exits cleanly.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <thread>

#include "core/tests/editor_caches.h"
#include "core/fs/read_file.h"
#include "core/json/json_value.h"
#include "core/tests/scoped_env.h"
#include "core/tests/test_folder.h"
#include "tests/eventually.h"

// Starts the built editor program as a child process, waits for a sign of progress on disk, sends
// a stop signal and examines the exit status and the files left behind. The child inherits this
// process's environment through the variable declared here, so the folders set by each test must
// be in place before the spawn. Progress is seen by polling the profile document or the session
// files. The child is reaped before its final output is judged.
extern char** environ;

namespace zerel::editor {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Gives nothing for a missing, oversized or unparsable file alike, so a polling caller can treat
// each as not ready yet and try again.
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
    use_private_pipeline_cache(env, folder.path());
    fs::create_directories(folder.path() / "project" / "Scenes");
    const fs::path profile = folder.path() / "profile.json";
    const std::string program = std::string(ZEREL_BINARY_DIR) + "/editor/zerel_editor";
    const std::string stderr_path = (folder.path() / "stderr.txt").string();
    std::vector<std::string> args = {
        program,         "--headless", "--project", (folder.path() / "project").string(), "--profile-output",
        profile.string()};
    std::vector<char*> argv;
    // The pointers lead into the strings of args, so that vector must stay unchanged until the
    // spawn. The list ends with a null pointer, as posix_spawn requires.
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Descriptor 2 is the child's standard error; sending it to a file lets the test read it after
    // the exit.
    posix_spawn_file_actions_addopen(&actions, 2, stderr_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns the error number itself, so zero means the child was started.
    ASSERT_EQ(spawned, 0);

    // The first status document replaces the starting one at once.
    const bool ready = eventually(
        [&] {
            std::optional<JsonValue> document = read_document(profile);
            // The pointer leads into the document, which has to live until the comparison below.
            const JsonValue* status = document ? document->as_object().find("status") : nullptr;
            return status && *status == JsonValue("ready");
        },
        "the status document to say \"ready\"", 10ms);
    // The signal and the wait come before the check of ready, so a child that never got ready is
    // still stopped and reaped.
    kill(pid, SIGTERM);
    int wait_status = 0;
    ASSERT_EQ(waitpid(pid, &wait_status, 0), pid);
    EXPECT_TRUE(ready);
    // A normal exit rules out death by the signal: the program has to handle SIGTERM and return
    // zero.
    ASSERT_TRUE(WIFEXITED(wait_status));
    EXPECT_EQ(WEXITSTATUS(wait_status), 0);
    std::optional<JsonValue> last = read_document(profile);
    ASSERT_TRUE(last);
    EXPECT_EQ(*last->as_object().find("running"), JsonValue(false));
    // Silent with a Vulkan device; one line when the run falls back to drawing nothing.
    std::string err = *read_file_limited(stderr_path, 4096);
    // Without the NVIDIA runtime, start-up first says so on its own line.
    if (err.starts_with("NVIDIA NGX instance setup unavailable: ")) err.erase(0, err.find('\n') + 1);
    // The built-in scene of this bare project names textures it does not hold: each is said once.
    std::string kept;
    // Walks the text line by line, taking the end of the text when no newline is left. For
    // "ab\ncd" the ends are 2 and 5, giving "ab" and "cd", and start 6 ends the loop. Kept lines
    // get a newline each, so the count below also holds for an unfinished last line.
    for (size_t start = 0, end; start < err.size(); start = end + 1) {
        end = std::min(err.find('\n', start), err.size());
        const std::string line = err.substr(start, end - start);
        if (line.find(" Textures/") == std::string::npos) kept += line + "\n";
    }
    err = kept;
    if (!err.empty()) {
        EXPECT_EQ(err.rfind("zerel_editor: no Vulkan device (", 0), 0u) << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    }
}

// A stop signal at any moment of start-up ends the run, and no session file is left: not when it comes
// at once, not when it lands between publishing the session file and serving, not once serving.
TEST(HeadlessProgram, StopSignalsLeaveNoSessionFile) {
    TempDir folder = test_folder();
    ScopedEnv env;
    env.set("XDG_CONFIG_HOME", (folder.path() / "config").c_str());
    use_private_pipeline_cache(env, folder.path());
    const fs::path runtime = folder.path() / "run";
    fs::create_directories(runtime);
    // Session files then land in this folder, where the count sees no other program's files.
    env.set("XDG_RUNTIME_DIR", runtime.c_str());
    fs::create_directories(folder.path() / "project" / "Scenes");
    const std::string program = std::string(ZEREL_BINARY_DIR) + "/editor/zerel_editor";
    const auto session_files = [&] {
        size_t count = 0;
        for (const auto& entry : fs::directory_iterator(runtime))
            count += entry.path().filename().string().starts_with("zerel-mcp-");
        return count;
    };
    enum class Moment { AtOnce, Published, Serving };
    const struct {
        Moment moment;
        int signal;
    } cases[] = {{Moment::AtOnce, SIGTERM},
                 {Moment::Published, SIGTERM},
                 {Moment::Published, SIGINT},
                 {Moment::Serving, SIGTERM},
                 {Moment::Serving, SIGINT}};
    for (const auto& c : cases) {
        const fs::path profile = folder.path() / "profile.json";
        // The previous case's document could already say "ready" and end the wait before this
        // child is serving.
        fs::remove(profile);
        std::vector<std::string> args = {program,
                                         "--headless",
                                         "--project",
                                         (folder.path() / "project").string(),
                                         "--profile-output",
                                         profile.string()};
        std::vector<char*> argv;
        for (std::string& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        pid_t pid = 0;
        ASSERT_EQ(posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ), 0);
        // Polls up to 60000 times with a pause of 1 ms, so it gives up after a minute or somewhat
        // more and sends the signal anyway. AtOnce fails the condition on the first test and skips
        // the wait entirely.
        for (int attempt = 0; attempt < 60000 && c.moment != Moment::AtOnce; ++attempt) {
            if (c.moment == Moment::Published && session_files() > 0) break;
            std::optional<JsonValue> document = read_document(profile);
            const JsonValue* status = document ? document->as_object().find("status") : nullptr;
            if (c.moment == Moment::Serving && status && *status == JsonValue("ready")) break;
            std::this_thread::sleep_for(1ms);
        }
        kill(pid, c.signal);
        int wait_status = 0;
        ASSERT_EQ(waitpid(pid, &wait_status, 0), pid);
        const int moment = static_cast<int>(c.moment);
        // Once serving, only a clean exit will do. Earlier the signal may arrive before the
        // program handles it, so death by that same signal is accepted too.
        if (c.moment == Moment::Serving)
            EXPECT_TRUE(WIFEXITED(wait_status) && WEXITSTATUS(wait_status) == 0) << moment;
        else
            EXPECT_TRUE((WIFSIGNALED(wait_status) && WTERMSIG(wait_status) == c.signal) ||
                        (WIFEXITED(wait_status) && WEXITSTATUS(wait_status) == 0))
                << moment << " " << wait_status;
        // Counted after the child is gone, so it can no longer add or remove a file. Zero here
        // also means the next Published case cannot be ended by an old file.
        EXPECT_EQ(session_files(), 0u) << moment << " " << c.signal;
    }
}

}  // namespace
}  // namespace zerel::editor
