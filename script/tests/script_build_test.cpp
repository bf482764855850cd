// Gameplay builds with a stand-in process runner (the tools' arguments, exit
// codes and output), the engine root choice and the project backend.
#include "script/script_build.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>

#include "core/fs/read_file.h"
#include "core/tests/scoped_env.h"
#include "core/tests/test_folder.h"
#include "core/trust/trust_record.h"
#include "script/engine_root.h"

namespace zerel {
namespace {

namespace fs = std::filesystem;

// Stands in for the real process runner, so that no tool is started. `answer` must be set before a
// build runs, since calling an empty `std::function` throws.
struct FakeRunner final : ProcessRunner {
    std::vector<ProcessRequest> requests;
    std::function<Result<ProcessOutput>(const ProcessRequest&)> answer;

    Result<ProcessOutput> run(const ProcessRequest& request) override {
        // Recorded before answering, so an `answer` that looks at `requests` finds the current
        // call as the last element.
        requests.push_back(request);
        return answer(request);
    }
};

ProcessOutput exited(int code, std::string out, std::string err) {
    ProcessOutput output;
    output.exit_code = code;
    output.stdout_bytes = std::move(out);
    output.stderr_bytes = std::move(err);
    return output;
}

// Builds record what they install in a trust record of their own.
class ScriptBuild : public ::testing::Test {
protected:
    // Redirects the configuration folder, so that a build's trust entry lands in a temporary
    // folder and not in the configuration of whoever runs the tests.
    void SetUp() override { env_.set("XDG_CONFIG_HOME", config_.path().c_str()); }
    // A record that does not exist yet reads as empty text, so a search in it finds nothing.
    std::string trust_record() { return read_file_limited(*trust_record_path(), kMiB).value_or(""); }

    TempDir config_ = test_folder();
    TempDir project_ = test_folder();
    // Declared last and therefore destroyed first, while the folder its variable points to still
    // exists.
    ScopedEnv env_;
};

TEST_F(ScriptBuild, CsharpRunsBridgeThenGame) {
    const fs::path root = project_.path();
    write_text(root / "zerel-project.json",
               R"({"version": 1, "name": "G", "start_scene": "Scenes/a.zerel", "script_backend": "csharp",)"
               R"( "csharp_project": "Scripts/Game.csproj"})");
    write_text(root / "Scripts" / "Game.csproj", "<Project/>");

    struct Case {
        const char* label;
        std::vector<int> exit_codes;
        std::string error;  // empty: success
        size_t runs;
    };
    // Exit codes are listed per run. When the bridge fails, the second code goes unused because
    // the game is not built. The error carries the output of every run so far, standard output
    // before standard error: a failing game gives `out0err0` from the bridge, then `out1err1`.
    const std::vector<Case> cases = {
        {"both succeed", {0, 0}, "", 2},
        {"the bridge fails", {1, 0}, "C# build failed:\nout0err0", 1},
        {"the game fails", {0, 3}, "C# build failed:\nout0err0out1err1", 2},
    };
    for (const Case& c : cases) {
        FakeRunner runner;
        runner.answer = [&](const ProcessRequest&) -> Result<ProcessOutput> {
            // The runner has already stored this request, so the size less one is the index of the
            // current run: 0 for the bridge, 1 for the game.
            const size_t i = runner.requests.size() - 1;
            return exited(c.exit_codes[i], fmt::format("out{}", i), fmt::format("err{}", i));
        };
        auto build = build_csharp_gameplay("/engine", root, runner);
        // Must stop the test on a mismatch, as the checks below index into `requests`.
        ASSERT_EQ(runner.requests.size(), c.runs) << c.label;
        EXPECT_EQ(runner.requests[0].program, "dotnet");
        EXPECT_EQ(
            runner.requests[0].args,
            (std::vector<std::string>{"build", "/engine/managed/ZEREL.Managed/ZEREL.Managed.csproj", "-c",
                                      "Release", "--nologo", "-o", (root / ".zerel/managed").string()}))
            << c.label;
        if (c.runs > 1) {
            // Argument 0 is `build`, so argument 1 is the project file, here the one named by the
            // manifest.
            EXPECT_EQ(runner.requests[1].args[1], (root / "Scripts" / "Game.csproj").string()) << c.label;
        }
        if (c.error.empty()) {
            ASSERT_TRUE(build.ok()) << c.label << ": " << build.error().one_line();
            EXPECT_EQ(build->bridge_assembly, root / ".zerel/managed/ZEREL.Managed.dll");
            EXPECT_EQ(build->library, root / ".zerel/scripts/Game.dll");
            EXPECT_EQ(build->output, "out0err0out1err1");
            EXPECT_EQ(build->backend, ScriptBackend::Csharp);
        } else {
            ASSERT_FALSE(build.ok()) << c.label;
            EXPECT_EQ(build.error().one_line(), c.error) << c.label;
        }
    }
}

TEST_F(ScriptBuild, CsharpRefusals) {
    const fs::path root = project_.path();
    // The manifest names a project file that is not on disk, which gets the same message as having
    // none.
    write_text(
        root / "zerel-project.json",
        R"({"version": 1, "name": "G", "start_scene": "Scenes/a.zerel", "csharp_project": "Scripts/No.csproj"})");
    FakeRunner runner;
    runner.answer = [](const ProcessRequest&) -> Result<ProcessOutput> { return exited(0, "", ""); };
    auto missing = build_csharp_gameplay("/engine", root, runner);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().message(),
              "This project has no C# project file; set csharp_project in zerel-project.json");
    // The `.zerel` folder is made before the project file is looked for, so it remains after this
    // refusal, although no tool was run.
    EXPECT_TRUE(fs::is_directory(root / ".zerel"));
    EXPECT_TRUE(runner.requests.empty());

    // No dotnet on this machine's PATH: the real runner cannot start it.
    write_text(root / "Scripts" / "No.csproj", "<Project/>");
    // With no runner passed, the build uses the real one.
    auto no_tool = build_csharp_gameplay("/engine", root);
    ASSERT_FALSE(no_tool.ok());
    EXPECT_EQ(no_tool.error().message(),
              "Could not start dotnet. Install the .NET 10 SDK and put dotnet on PATH");
    // The message tells the user what to install, while the system's own reason is kept as a
    // separate cause. The count is asserted first because the next line reads element 0.
    ASSERT_EQ(no_tool.error().causes().size(), 1u);
    EXPECT_NE(no_tool.error().causes()[0].find("No such file"), std::string::npos);
}

TEST_F(ScriptBuild, RustInstallsTheLibraryAndTrustsIt) {
    const fs::path root = project_.path();
    FakeRunner runner;
    runner.answer = [](const ProcessRequest&) -> Result<ProcessOutput> { return exited(0, "", ""); };
    auto no_manifest = build_rust_gameplay(root, runner);
    ASSERT_FALSE(no_manifest.ok());
    EXPECT_EQ(no_manifest.error().message(),
              "Missing RustScripts/Cargo.toml. Create a Rust game project or copy the sandbox RustScripts "
              "example.");

    write_text(root / "RustScripts" / "Cargo.toml", "[package]\n");
    // Cargo leaves its library deep in the target folder; the build then installs it at a separate
    // path directly under `.zerel/rust`.
    const fs::path built = root / ".zerel/rust/target/release/libzerel_gameplay.so";
    const fs::path installed = native_gameplay_library_path(root);
    struct Case {
        const char* label;
        int exit_code;
        std::string library_bytes;  // empty: the tool leaves no library
        std::string error;
        std::string installed_after;
    };
    // The order matters, because all cases share one project and each starts from what the one
    // before installed. The 20000-byte library is followed by one of 6 bytes, so a replacement
    // that left the old tail in place would be noticed. The last case finds no new library and
    // must leave `second` installed.
    const std::vector<Case> cases = {
        {"the tool fails", 101, "", "Rust script build failed:\ncompilingbroken", ""},
        {"no library", 0, "",
         R"(RustScripts must define [lib] name = "zerel_gameplay" and crate-type = ["cdylib"])", ""},
        {"first build", 0, std::string(20000, 'a'), "", std::string(20000, 'a')},
        {"second build replaces it", 0, "second", "", "second"},
        {"a later failure keeps it", 0, "",
         R"(RustScripts must define [lib] name = "zerel_gameplay" and crate-type = ["cdylib"])", "second"},
    };
    for (const Case& c : cases) {
        std::error_code ec;
        // Removes the previous case's library from the target folder. Otherwise the last case
        // would find `second` there and pass it off as the result of its own build.
        fs::remove(built, ec);
        runner.answer = [&](const ProcessRequest&) -> Result<ProcessOutput> {
            // Plays cargo's part: the library appears while the tool is running, not before the
            // build is called.
            if (!c.library_bytes.empty()) write_text(built, c.library_bytes);
            return exited(c.exit_code, "compiling", "broken");
        };
        auto build = build_rust_gameplay(root, runner);
        // The runner keeps the requests of earlier cases, hence `back()`. `--locked` makes cargo
        // fail instead of changing Cargo.lock.
        EXPECT_EQ(runner.requests.back().args,
                  (std::vector<std::string>{"build", "--release", "--locked", "--manifest-path",
                                            (root / "RustScripts/Cargo.toml").string(), "--target-dir",
                                            (root / ".zerel/rust/target").string()}));
        if (c.error.empty()) {
            ASSERT_TRUE(build.ok()) << c.label << ": " << build.error().one_line();
            EXPECT_EQ(build->library, installed);
            EXPECT_EQ(build->output, "compilingbroken");
            EXPECT_TRUE(build->bridge_assembly.empty());
            // The record pairs the hash of the installed file with its path, separated by a space.
            // Hashing the file now on disk shows that the second build's entry matches the new
            // content.
            EXPECT_NE(trust_record().find(*sha256_file_hex(installed) + " " + installed.string()),
                      std::string::npos)
                << c.label;
        } else {
            ASSERT_FALSE(build.ok()) << c.label;
            EXPECT_EQ(build.error().one_line(), c.error) << c.label;
        }
        // Checked after failures as well: nothing is installed until the first good build, and a
        // failed one leaves the earlier library alone.
        EXPECT_EQ(read_file_limited(installed, kMiB).value_or(""), c.installed_after) << c.label;
        // No temporary file may remain beside the library, whether the build succeeded or failed.
        // The iterator throws on a missing folder, so this also needs the folder to exist after
        // the first case, which installs nothing.
        for (const auto& entry : fs::directory_iterator(installed.parent_path()))
            EXPECT_FALSE(entry.path().filename().string().starts_with(".zerel-rust-build-")) << c.label;
    }
}

TEST_F(ScriptBuild, ToolsRunWithATimeLimitAndStopWhenCancelled) {
    const fs::path root = project_.path();
    write_text(root / "RustScripts" / "Cargo.toml", "[package]\n");
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    struct Case {
        bool timed_out, cancelled;
        std::string error;
    };
    const Case cases[] = {
        {true, false, "cargo did not finish within 30 minutes and was stopped"},
        {false, true, "The cargo build was cancelled"},
    };
    for (const Case& c : cases) {
        FakeRunner runner;
        runner.answer = [&](const ProcessRequest&) -> Result<ProcessOutput> {
            ProcessOutput output = exited(0, "", "");
            // A tool that was stopped has no exit code, so the build must go by the two flags and
            // not read an exit code.
            output.exit_code.reset();
            output.timed_out = c.timed_out;
            output.cancelled = c.cancelled;
            return output;
        };
        auto build = build_rust_gameplay(root, runner, cancel);
        ASSERT_FALSE(build.ok());
        EXPECT_EQ(build.error().one_line(), c.error);
        const ProcessRequest& request = runner.requests.back();
        EXPECT_EQ(request.timeout, std::chrono::minutes(30));
        EXPECT_TRUE(request.kill_process_group);  // rustc goes with cargo
        EXPECT_EQ(request.cancel, cancel);
        // A stopped build installs nothing.
        EXPECT_FALSE(fs::exists(native_gameplay_library_path(root)));
    }
}

TEST(EngineRoot, Choice) {
    TempDir dir = test_folder();
    const fs::path marked = dir.path() / "marked";
    write_text(marked / kManagedBridgeProject, "<Project/>");
    write_text(marked / "zerel_cli", "");
    const fs::path folder_marker = dir.path() / "folder";
    // A folder where the marker file should be, to show that the name alone does not mark an
    // engine root.
    fs::create_directories(folder_marker / kManagedBridgeProject);
    write_text(folder_marker / "zerel_cli", "");

    // An explicit choice is taken as it stands, without checking that it exists, even though a
    // marked folder is available.
    EXPECT_EQ(choose_engine_root(std::string("/does/not/exist"), marked / "zerel_cli", "/fallback"),
              fs::path("/does/not/exist"));
    // An empty string is still a choice and gives an empty path; only `nullopt` leads on to the
    // folder of the executable.
    EXPECT_EQ(choose_engine_root(std::string(), marked / "zerel_cli", "/fallback"), fs::path(""));
    // The result is the resolved folder, so the expected path is made canonical too, in case the
    // temporary folder lies behind a symbolic link.
    EXPECT_EQ(choose_engine_root(std::nullopt, marked / "zerel_cli", "/fallback"), fs::canonical(marked));
    EXPECT_EQ(choose_engine_root(std::nullopt, folder_marker / "zerel_cli", "/fallback"),
              fs::path("/fallback"));
    EXPECT_EQ(choose_engine_root(std::nullopt, dir.path() / "missing", "/fallback"), fs::path("/fallback"));
    // This test program has no marker beside it: the source tree it was built from.
    if (!std::getenv("ZEREL_ENGINE_ROOT")) {
        EXPECT_TRUE(fs::is_regular_file(find_engine_root() / kManagedBridgeProject));
    }
    EXPECT_EQ(native_gameplay_library_path("/p"), fs::path("/p/.zerel/rust/libzerel_gameplay.so"));
}

TEST(EngineRoot, ProjectBackend) {
    TempDir dir = test_folder();
    const fs::path root = dir.path();
    EXPECT_EQ(project_script_backend(root), std::nullopt);
    write_text(root / "zerel-project.json", "{ not json");
    write_text(root / "RustScripts" / "Cargo.toml", "");
    // A manifest that cannot be parsed is no obstacle: the backend is then told from
    // `RustScripts/Cargo.toml`, even an empty one.
    EXPECT_EQ(project_script_backend(root), ScriptBackend::Rust);
    write_text(root / "zerel-project.json",
               R"({"version": 1, "name": "G", "start_scene": "Scenes/a.zerel", "script_backend": "csharp"})");
    // The Cargo.toml is still there, so this shows that a readable manifest takes precedence over
    // the files found.
    EXPECT_EQ(project_script_backend(root), ScriptBackend::Csharp);
}

}  // namespace
}  // namespace zerel
