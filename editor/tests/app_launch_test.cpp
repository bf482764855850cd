// The command line of zerel_editor: usage, options, exit statuses and the
// entry point's helpers.
#include <gtest/gtest.h>

#include "core/tests/editor_caches.h"
#include "core/tests/scoped_env.h"
#include "core/tests/test_folder.h"
#include "editor/program/launch.h"
#include "editor/program/launch_helpers.h"
#include "editor/program/launch_options.h"

namespace zerel::editor {
namespace {

namespace fs = std::filesystem;

// The exact size and line count make a change to the usage text show up here, so both numbers have
// to be updated along with it.
TEST(Usage, SevenLinesOf1179Bytes) {
    std::string_view text = editor_usage_text();
    EXPECT_EQ(text.size(), 1179u);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 7);
    EXPECT_TRUE(text.starts_with("ZEREL game engine: --project <directory> --scene <scene-file> "));
    EXPECT_TRUE(text.ends_with("Use --no-vsync for uncapped rendering where supported.\n"));
}

struct RunResult {
    int status;
    std::string out;
    std::string err;
};

// Puts the program name in front, as in a real argument vector, and gathers both streams through
// callbacks. They write into the local result by reference, so they are valid only during this
// call.
RunResult run(std::vector<std::string> args) {
    args.insert(args.begin(), "zerel_editor");
    RunResult result{};
    LaunchOutput output{[&](std::string_view t) { result.out += t; },
                        [&](std::string_view t) { result.err += t; }};
    result.status = run_editor(args, output);
    return result;
}

TEST(RunEditor, ExitStatusesAndMessages) {
    TempDir folder = test_folder();
    ScopedEnv env;
    // Settings and the pipeline cache go into the test folder, so the result does not depend on
    // what the user's own folders hold.
    env.set("XDG_CONFIG_HOME", (folder.path() / "config").c_str());
    use_private_pipeline_cache(env, folder.path());
    // No display: the window cannot open.
    env.set("DISPLAY", nullptr);
    env.set("WAYLAND_DISPLAY", nullptr);
    // Naming the X11 driver keeps SDL from choosing another one that could start without a
    // display.
    env.set("SDL_VIDEODRIVER", "x11");
    // An empty Scenes folder is enough for the plain --project case to get as far as opening the
    // window, which is where it has to fail.
    fs::create_directories(folder.path() / "p" / "Scenes");
    const std::string project = (folder.path() / "p").string();
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string err;  // the start of standard error
    };
    // Options are read from left to right and the first bad one ends the run, so a wrong
    // --frame-latency wins over a --help that comes after it. The last two cases give the same
    // message whether --lib is absent or present without a value.
    const Case cases[] = {
        {{"--frame-latency", "9", "--help"}, 1, "Error: --frame-latency requires 1, 2 or 3\n"},
        {{"--bogus"}, 1, "Unknown option: --bogus\n"},
        {{"plain"}, 1, "Unknown option: plain\n"},
        {{"--project"}, 1, "Error: --project requires a directory\n"},
        {{"--workers", "many"},
         1,
         "Error: --workers requires a number (1..64; others are limited to that range)\n"},
        {{"--snapshot", "--mcp-stdio"}, 1, "Error: --snapshot requires --profile\n"},
        {{"--mcp-stdio", "--headless", "--no-mcp"},
         1,
         "Error: --mcp-stdio cannot be combined with --no-mcp\n"},
        {{"--project", project, "--scene", "Scenes/missing.zerel", "--headless"}, 1, "Error: "},
        {{"--project", project}, 1, "Error: No window system"},
        {{"--generate", "--request", "r.json"}, 1, "--generate needs --lib and --request\n"},
        {{"--generate", "--request", "r.json", "--lib"}, 1, "--generate needs --lib and --request\n"},
    };
    for (const Case& c : cases) {
        RunResult result = run(c.args);
        // Without the NVIDIA runtime, start-up first says so on its own line.
        if (result.err.starts_with("NVIDIA NGX instance setup unavailable: "))
            result.err.erase(0, result.err.find('\n') + 1);
        EXPECT_EQ(result.status, c.status) << c.args[0];
        // Only the start is compared, because some messages go on with text that depends on the
        // path or the system.
        EXPECT_TRUE(result.err.starts_with(c.err)) << result.err;
        EXPECT_EQ(result.out, "");
    }
    // The reverse of the first case above: --help comes first, so the bad --frame-latency after it
    // is not reported and the status is 0.
    RunResult help = run({"--help", "--frame-latency", "9"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out, editor_usage_text());
    EXPECT_EQ(help.err, "");
}

// Reduces the three possible outcomes to options or an error. ZEREL_TRY hands a parse error
// straight back with its message, while a request for help or an unknown option becomes the fixed
// text "not options".
Result<LaunchOptions> parse(std::vector<std::string> args, bool player = false) {
    LaunchParse parsed = ZEREL_TRY(parse_launch_options(args, LaunchOptions{}, player));
    if (!std::holds_alternative<LaunchOptions>(parsed)) return Error("not options");
    return std::get<LaunchOptions>(std::move(parsed));
}

TEST(LaunchOptions, ValuesAndTheirLimits) {
    struct Case {
        std::vector<std::string> args;
        std::string error;  // empty: accepted
    };
    const std::string size_message = "--size requires <width>x<height> in points, for example 1920x1080";
    // The values sit on both sides of each limit. 320x240 passes and 319x240 fails by one;
    // 4294967296 is 2^32, one more than 32 bits can hold. The x in a size must be lower case, and
    // a leading plus sign is allowed in numbers. The last --workers cases pass although 0 and 500
    // are outside 1..64, since the parser keeps the number as given.
    const Case cases[] = {
        {{"--size", "320x240"}, ""},
        {{"--size", "8192x8192"}, ""},
        {{"--size", "319x240"}, size_message},
        {{"--size", "1920X1080"}, size_message},
        {{"--size", "1920x"}, size_message},
        {{"--frame-latency", "+2"}, ""},
        {{"--frame-latency", "0"}, "--frame-latency requires 1, 2 or 3"},
        {{"--frame-latency", "4"}, "--frame-latency requires 1, 2 or 3"},
        {{"--max-fps", "1000"}, ""},
        {{"--max-fps", "0"}, "--max-fps requires 1..1000"},
        {{"--session", "0"}, "--session requires an editor process ID"},
        {{"--session", "4294967296"}, "--session requires an editor process ID"},
        {{"--scripts", "Rust"}, "--scripts requires rust or csharp"},
        {{"--scene"}, "--scene requires a scene path relative to the project, or an absolute path"},
        {{"--profile-output"}, "--profile-output requires a JSON file path"},
        {{"--registry"}, "--registry requires a directory"},
        {{"--profile"}, "--profile requires a JSON file written by --profile-output"},
        {{"--workers"}, "--workers requires a number (1..64; others are limited to that range)"},
        {{"--workers", "0"}, ""},
        {{"--workers", "+500"}, ""},
        {{"--scene", "--headless"}, ""},  // a value may begin with two hyphens
    };
    for (const Case& c : cases) {
        Result<LaunchOptions> options = parse(c.args);
        // GoogleTest evaluates the streamed text only when the expectation fails, so error() is
        // not called on an accepted result. In the other branch the check of ok() comes first for
        // the same reason.
        if (c.error.empty())
            EXPECT_TRUE(options.ok()) << c.args[0] << " " << options.error().message();
        else
            EXPECT_TRUE(!options.ok() && options.error().message() == c.error) << c.args[0];
    }
}

// Checks the stored values, not just acceptance. When two options contradict each other the later
// one wins, which is why the last line repeats the vsync pair in the opposite order.
TEST(LaunchOptions, Effects) {
    LaunchOptions options =
        *parse({"--vsync", "--no-vsync", "--size", "800x600", "--frame-latency", "+3", "--workers", "500",
                "--scripts", "rust", "--scene", "--headless", "--session", "7", "--no-mcp"});
    EXPECT_FALSE(options.vsync);
    EXPECT_EQ(options.width, 800u);
    EXPECT_EQ(options.height, 600u);
    EXPECT_EQ(options.frame_latency, 3u);
    EXPECT_EQ(options.workers, 500u);  // limited where the pool is built
    EXPECT_EQ(options.script_backend, ScriptBackend::Rust);
    // --scene takes the next argument whatever it looks like, so "--headless" becomes the scene
    // path and the headless flag stays off.
    EXPECT_EQ(options.scene, "--headless");
    EXPECT_FALSE(options.headless);
    EXPECT_EQ(options.session, 7u);
    EXPECT_FALSE(options.mcp_enabled);
    EXPECT_TRUE(parse({"--no-vsync", "--vsync"})->vsync);
}

TEST(LaunchOptions, PlayerModeAcceptsSevenOptions) {
    EXPECT_TRUE(
        parse({"--workers", "4", "--no-vsync", "--frame-latency", "1", "--profile-output", "p.json"}, true)
            .ok());
    // An option that only the editor knows is no parse error here: the result is ok and holds an
    // UnknownOption, so the caller can tell it from a bad value.
    LaunchParse parsed = *parse_launch_options({"--headless"}, LaunchOptions{}, true);
    ASSERT_TRUE(std::holds_alternative<UnknownOption>(parsed));
    // The line is complete with its newline, and it lists what a game does accept.
    EXPECT_EQ(std::get<UnknownOption>(parsed).line,
              "Unknown option: --headless. Games accept -h, --help, --workers <1..64>, --no-vsync, --vsync, "
              "--frame-latency <1..3> and --profile-output <file.json>.\n");
    EXPECT_TRUE(std::holds_alternative<ShowUsage>(*parse_launch_options({"-h"}, LaunchOptions{}, true)));
}

TEST(LaunchOptions, ProjectFolderChoice) {
    TempDir folder = test_folder();
    const fs::path with_scenes = folder.path() / "with";
    const fs::path without = folder.path() / "without";
    const fs::path engine = folder.path() / "engine";
    fs::create_directories(with_scenes / "Scenes");
    fs::create_directories(without);
    // No project was named on the command line, so the folder is picked from the candidates passed
    // in.
    LaunchOptions implicit;
    // The engine folder has no sandbox yet, so the first candidate is used although it has no
    // Scenes folder; the second is used when the first is absent.
    EXPECT_EQ(resolve_project_folder(implicit, without, with_scenes, engine), without);
    EXPECT_EQ(resolve_project_folder(implicit, std::nullopt, with_scenes, engine), with_scenes);
    // Once the sandbox exists it is preferred to a first candidate without a Scenes folder. This
    // must come after the two checks above, which rely on its absence.
    fs::create_directories(engine / "examples" / "sandbox" / "Scenes");
    EXPECT_EQ(resolve_project_folder(implicit, without, with_scenes, engine),
              engine / "examples" / "sandbox");
    // A folder named by the user is taken even though it has no Scenes folder and the other
    // candidates do. The trailing "." is normalised away, as the comparison with the plain path
    // shows.
    LaunchOptions explicit_project;
    explicit_project.project = without / ".";
    explicit_project.project_explicit = true;
    EXPECT_EQ(resolve_project_folder(explicit_project, with_scenes, with_scenes, engine), without);
}

TEST(LaunchHelpers, ValueAfterOption) {
    const std::vector<std::string> args = {"zerel_editor", "--generate", "--lib", "--request", "file.json"};
    // The argument after the option is returned even when it is itself an option. Each lookup
    // scans the list afresh, so --request is still found afterwards with its own value.
    EXPECT_EQ(value_after_option(args, "--lib"), fs::path("--request"));
    EXPECT_EQ(value_after_option(args, "--request"), fs::path("file.json"));
    // The name must match exactly: another case or the --lib=a form is not found. The first of two
    // occurrences wins, and an option at the very end has no value to give.
    EXPECT_EQ(value_after_option(args, "--LIB"), std::nullopt);
    EXPECT_EQ(value_after_option({"x", "--lib=a"}, "--lib"), std::nullopt);
    EXPECT_EQ(value_after_option({"x", "--lib", "a", "--lib", "b"}, "--lib"), fs::path("a"));
    EXPECT_EQ(value_after_option({"x", "--lib"}, "--lib"), std::nullopt);
}

TEST(LaunchHelpers, JoinAndErrors) {
    EXPECT_EQ(join_path("/p", "Scenes/a.zerel"), fs::path("/p/Scenes/a.zerel"));
    // A separator is added only where one is needed; an absolute second path replaces the first,
    // and an empty first path leaves the second relative.
    EXPECT_EQ(join_path("/p/", "a"), fs::path("/p/a"));
    EXPECT_EQ(join_path("/p", "/abs/a.zerel"), fs::path("/abs/a.zerel"));
    EXPECT_EQ(join_path("", "a"), fs::path("a"));

    // The context becomes the outer message and the GPU layer text its cause, so message() alone
    // would lose the reason.
    Error run_error =
        Error("GPU layer: no adapter").context("A Vulkan / DirectX 12 / Metal compatible GPU is required");
    // Folding joins the chain as "outer: inner" and leaves no causes, so printing only the message
    // still shows everything. An error without causes comes back with its text unchanged.
    Error folded = headless_error(run_error);
    EXPECT_EQ(folded.message(),
              "A Vulkan / DirectX 12 / Metal compatible GPU is required: GPU layer: no adapter");
    EXPECT_TRUE(folded.causes().empty());
    EXPECT_EQ(headless_error(Error("alone")).message(), "alone");
    EXPECT_EQ(spawn_error(Error("Resource temporarily unavailable")).message(),
              "Resource temporarily unavailable");
}

}  // namespace
}  // namespace zerel::editor
