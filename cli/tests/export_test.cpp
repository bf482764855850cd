// `zerel_cli export`: its option errors, and a whole export of a new Rust
// project through the real program, cargo and the editor as the player.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "cli/cli.h"
#include "cli/tests/captured_output.h"
#include "core/fs/atomic_write.h"
#include "core/fs/read_file.h"
#include "core/fs/temp_file.h"
#include "core/image/image.h"
#include "core/process/process.h"
#include "core/scene/scene_file.h"
#include "core/tests/scoped_env.h"
#include "editor/tests/xvfb_screen.h"
#include "game-ui/fonts.h"

namespace zerel::cli {
namespace {

namespace fs = std::filesystem;

TEST(ExportCommand, OptionErrors) {
    TempDir folder = TempDir::create(fs::temp_directory_path(), {"zerel-cli-export-"}).value();
    const std::string project = (folder.path() / "p").string();
    CapturedOutput created;
    ASSERT_EQ(run_cli({"init", project}, created), 0) << created.stderr_text;
    const struct {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"--output"}, "--output requires a value"},
        {{"stray"}, "Unknown export option stray"},
        {{"--scripts", "CSharp"}, "--scripts must be csharp or rust, not CSharp"},
        {{"--target", "win-x64"},
         "Unknown target win-x64. Choose one of: linux-x64, linux-arm64, windows-x64, windows-arm64"},
        // The earlier target is looked up first, even though a later one would win.
        {{"--target", "mac", "--target", "linux-x64"},
         "Unknown target mac. Choose one of: linux-x64, linux-arm64, windows-x64, windows-arm64"},
        // --no-dlss takes no value: what follows is the next option.
        {{"--no-dlss", "--bogus"}, "Unknown export option --bogus"},
        {{"--target", "aarch64-unknown-linux-gnu", "--output", (folder.path() / "out").string()},
         "This ZEREL installation has no Linux ARM64 player ("},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args{"export", project};
        args.insert(args.end(), c.args.begin(), c.args.end());
        CapturedOutput output;
        EXPECT_EQ(run_cli(args, output), 1) << c.message;
        EXPECT_THAT(output.stderr_text, ::testing::HasSubstr(c.message));
    }
    // Nothing was written by any of them.
    EXPECT_FALSE(fs::exists(folder.path() / "out"));
}

ProcessOutput run(std::vector<std::string> args,
                  std::vector<std::pair<std::string, std::optional<std::string>>> env = {},
                  std::string program = ZEREL_CLI_PATH) {
    ProcessRequest request;
    request.program = std::move(program);
    request.args = std::move(args);
    request.env_changes = std::move(env);
    request.timeout = std::chrono::minutes(10);
    auto output = run_process(request);
    EXPECT_TRUE(output.ok());
    return output.ok() ? std::move(output).value() : ProcessOutput{};
}

// A new project without gameplay at `folder`/p: its export builds nothing.
fs::path project_without_gameplay(const fs::path& folder) {
    const fs::path project = folder / "p";
    ProcessOutput init = run({"init", project.string(), "--empty"});
    EXPECT_EQ(init.exit_code, 0) << init.stderr_bytes;
    fs::remove_all(project / "Scripts");
    fs::remove(project / "zerel-project.json");
    return project;
}

// A start scene that only plays with gameplay code (a player spawn, a scripted object) in a project
// without scripts: the export refuses it before it writes anything, as Play refuses to start it.
TEST(ExportCommand, SceneThatNeedsScriptsInAProjectWithout) {
    TempDir folder = TempDir::create(fs::temp_directory_path(), {"zerel-cli-export-"}).value();
    const fs::path project = folder.path() / "p";
    ASSERT_EQ(run({"init", project.string()}).exit_code, 0);
    fs::remove_all(project / "Scripts");
    fs::remove(project / "zerel-project.json");
    const fs::path scene_file = project / "Scenes/first_person.zerel";
    const Scene courtyard = load_scene_file(scene_file).value();
    ASSERT_TRUE(courtyard.player_spawn);
    const struct {
        const char* what;
        std::function<void(Scene&)> edit;
        bool refused;
    } cases[] = {
        {"player spawn", [](Scene&) {}, true},
        {"scripted object",
         [](Scene& scene) {
             scene.player_spawn.reset();
             scene.objects.front().script = "Spin";
         },
         true},
        {"neither", [](Scene& scene) { scene.player_spawn.reset(); }, false},
    };
    for (const auto& c : cases) {
        Scene scene = courtyard.clone();
        c.edit(scene);
        ASSERT_TRUE(save_scene_file(scene, scene_file).ok());
        const fs::path out = folder.path() / c.what;
        ProcessOutput exported = run({"export", project.string(), "--no-dlss", "--output", out.string()},
                                     {{"XDG_CONFIG_HOME", (folder.path() / "config").string()}});
        if (!c.refused) {
            EXPECT_EQ(exported.exit_code, 0) << c.what << exported.stderr_bytes;
            continue;
        }
        EXPECT_EQ(exported.exit_code, 1) << c.what;
        EXPECT_THAT(
            exported.stderr_bytes,
            ::testing::HasSubstr("Scenes/first_person.zerel has a player spawn or scripted objects, "
                                 "which need gameplay scripts, and the project has none: the exported "
                                 "game could not play"))
            << c.what;
        EXPECT_FALSE(fs::exists(out)) << c.what;
        for (const auto& entry : fs::directory_iterator(folder.path()))
            EXPECT_FALSE(entry.path().filename().string().starts_with(".zerel-")) << entry.path();
    }
}

// An export onto a disk that fills up names the cause and leaves nothing there. The small disk is a
// tmpfs of 1 MiB mounted for the test; where mounting is not allowed the test skips.
TEST(ExportCommand, FullDiskNamesItsCause) {
    TempDir folder = TempDir::create(fs::temp_directory_path(), {"zerel-cli-export-"}).value();
    const fs::path disk = folder.path() / "disk";
    fs::create_directory(disk);
    if (::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=1m") != 0)
        GTEST_SKIP() << "cannot mount a small disk here: " << std::strerror(errno);
    struct Unmount {
        fs::path at;
        ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
    } unmount{disk};
    const fs::path project = project_without_gameplay(folder.path());
    const ProcessOutput output = run({"export", project.string(), "--output", (disk / "game").string()});
    EXPECT_EQ(output.exit_code, 1) << output.stdout_bytes;
    EXPECT_THAT(output.stderr_bytes, ::testing::HasSubstr("No space left on device"));
    EXPECT_THAT(output.stderr_bytes, ::testing::Not(::testing::HasSubstr("Input/output error")));
    EXPECT_TRUE(fs::is_empty(disk)) << "the failed export left files behind";
}

// An exported game draws its interface text with the fonts beside its player: with the system's
// folder left out, the painter's lookup from the game folder finds both built-in families.
TEST(ExportCommand, ExportedGameDrawsWithItsOwnFonts) {
    TempDir folder = TempDir::create(fs::temp_directory_path(), {"zerel-cli-export-"}).value();
    const fs::path project = project_without_gameplay(folder.path());
    const fs::path out = folder.path() / "game";
    ProcessOutput exported = run({"export", project.string(), "--no-dlss", "--output", out.string()},
                                 {{"XDG_CONFIG_HOME", (folder.path() / "config").string()}});
    ASSERT_EQ(exported.exit_code, 0) << exported.stdout_bytes << exported.stderr_bytes;
    for (const char* name : {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf", "DejaVuSansMono.ttf"})
        EXPECT_TRUE(fs::is_regular_file(out / "fonts" / name)) << name;
    std::vector<fs::path> folders = game_ui_font_folders(out);
    ASSERT_FALSE(folders.empty());
    EXPECT_EQ(folders.front(), out / "fonts");
    folders.erase(folders.begin() + 1, folders.end());  // the system's fonts hidden
    GameUiFonts fonts(kDefaultGlyphCacheCapacity, folders);
    for (const char* family : {"proportional", "monospace"}) {
        const GlyphBitmap* glyph = fonts.glyph(family, 16, 'M');
        ASSERT_TRUE(glyph) << family << " has no face";
        EXPECT_GT(glyph->advance_px, 0.0f) << family;
    }
}

// A player for another target: a project without gameplay needs no cross toolchain, so the export
// takes an installed engine's players/<target> quietly, prefers a prebuilt player under the engine's
// .zerel/players and says how old it is, and with neither stops before it writes anything.
TEST(ExportCommand, PlayersForAnotherTarget) {
    TempDir folder = TempDir::create(fs::temp_directory_path(), {"zerel-cli-export-"}).value();
    const fs::path project = project_without_gameplay(folder.path());
    const fs::path engine = folder.path() / "engine";
    const fs::path installed = engine / "players/windows-x64/zerel-editor.exe";
    const fs::path prebuilt = engine / ".zerel/players/windows-x64/zerel-editor.exe";
    auto export_to = [&](const std::string& name) {
        return run({"export", project.string(), "--target", "windows-x64", "--no-dlss", "--output",
                    (folder.path() / name).string()},
                   {{"ZEREL_ENGINE_ROOT", engine.string()},
                    {"XDG_CONFIG_HOME", (folder.path() / "config").string()}});
    };

    ProcessOutput none = export_to("none");
    EXPECT_EQ(none.exit_code, 1);
    EXPECT_THAT(none.stderr_bytes,
                ::testing::HasSubstr("This ZEREL installation has no Windows x64 player (" +
                                     installed.string() + ")"));
    EXPECT_FALSE(fs::exists(folder.path() / "none"));

    fs::create_directories(installed.parent_path());
    ASSERT_TRUE(write_file_atomically(installed, "installed player", kSharedTempName).ok());
    ProcessOutput from_install = export_to("installed");
    ASSERT_EQ(from_install.exit_code, 0) << from_install.stdout_bytes << from_install.stderr_bytes;
    EXPECT_EQ(read_file_limited(folder.path() / "installed/p.exe", 4096).value(), "installed player");
    EXPECT_THAT(from_install.stdout_bytes, ::testing::Not(::testing::HasSubstr("Using the")));

    fs::create_directories(prebuilt.parent_path());
    ASSERT_TRUE(write_file_atomically(prebuilt, "prebuilt player", kSharedTempName).ok());
    fs::last_write_time(prebuilt, fs::file_time_type::clock::now() - std::chrono::minutes(200));
    ProcessOutput from_prebuilt = export_to("prebuilt");
    ASSERT_EQ(from_prebuilt.exit_code, 0) << from_prebuilt.stdout_bytes << from_prebuilt.stderr_bytes;
    EXPECT_EQ(read_file_limited(folder.path() / "prebuilt/p.exe", 4096).value(), "prebuilt player");
    EXPECT_THAT(from_prebuilt.stdout_bytes,
                ::testing::HasSubstr("Using the Windows x64 player from tools/build-players (built 3 h ago); "
                                     "rerun it after engine changes\n"));
}

extern "C" char** environ;

// Starts `zerel_cli` with `args` and kills it with SIGKILL as soon as it creates a folder whose name
// starts with `prefix` in `folder`; true when it was killed there, false when it ended first.
bool kill_when_created(const std::vector<std::string>& args, const fs::path& folder,
                       std::string_view prefix) {
    const int watch = ::inotify_init1(IN_CLOEXEC);
    if (watch < 0 || ::inotify_add_watch(watch, folder.c_str(), IN_CREATE) < 0) return false;
    std::vector<std::string> argv_text{ZEREL_CLI_PATH};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : argv_text) argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, ZEREL_CLI_PATH, &quiet, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&quiet);
    if (spawned != 0) return false;
    bool killed = false;
    alignas(inotify_event) char buffer[4096];
    while (!killed) {
        const ssize_t got = ::read(watch, buffer, sizeof buffer);
        if (got <= 0) break;
        for (char* at = buffer; at < buffer + got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(at);
            if (event->len > 0 && std::string_view(event->name).starts_with(prefix)) {
                killed = ::kill(pid, SIGKILL) == 0;
                break;
            }
            at += sizeof(inotify_event) + event->len;
        }
    }
    ::close(watch);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return killed && WIFSIGNALED(status);
}

// Exports killed while they stage the game leave their staging folders; once those have rested, the
// next export removes them, and the folder ends up holding the output alone.
TEST(ExportCommand, NextExportSweepsWhatKilledExportsLeft) {
    TempDir folder = TempDir::create(fs::temp_directory_path(), {"zerel-cli-export-"}).value();
    const fs::path project = project_without_gameplay(folder.path());
    // A player large enough that copying it into the staging folder outlasts the kill.
    const fs::path engine = folder.path() / "engine";
    const fs::path player = engine / "players/windows-x64/zerel-editor.exe";
    fs::create_directories(player.parent_path());
    ASSERT_TRUE(write_file_atomically(player, std::string(64 << 20, 'p'), kSharedTempName).ok());
    const fs::path out = folder.path() / "out";
    fs::create_directories(out);
    ScopedEnv env;
    env.set("ZEREL_ENGINE_ROOT", engine.c_str());
    env.set("XDG_CONFIG_HOME", (folder.path() / "config").c_str());
    const std::vector<std::string> args{
        "export",   project.string(),       "--target", "windows-x64", "--no-dlss",
        "--output", (out / "game").string()};
    const auto left_over = [&] {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(out))
            if (entry.path().filename().string().starts_with(".zerel-"))
                names.push_back(entry.path().string());
        return names;
    };
    int killed = 0;
    for (int attempt = 0; attempt < 10 && killed < 3; ++attempt)
        killed += kill_when_created(args, out, ".zerel-export-");
    ASSERT_GT(killed, 0) << "no export was killed while staging";
    ASSERT_FALSE(left_over().empty());
    // A fresh left-over may be another export's, about to be locked: the age rule leaves it.
    ProcessOutput fresh = run(args);
    ASSERT_EQ(fresh.exit_code, 0) << fresh.stderr_bytes;
    EXPECT_EQ(left_over().size(), static_cast<size_t>(killed));
    for (const std::string& name : left_over())
        fs::last_write_time(name, fs::file_time_type::clock::now() - kStaleTempAge - std::chrono::minutes(1));
    ProcessOutput swept = run(args);
    ASSERT_EQ(swept.exit_code, 0) << swept.stderr_bytes;
    EXPECT_THAT(left_over(), ::testing::IsEmpty());
    EXPECT_EQ(read_file_limited(out / "game/p.exe", 128 << 20).value().size(), size_t(64) << 20);
}

// An exported game shows neither toasts nor the Console: what keeps it from playing reaches its standard
// error. Its folder damaged after the export: a gameplay library that does not load, and a start scene
// with a player spawn, which needs one.
TEST(ExportCommand, ExportedGameNamesWhyItDoesNotPlay) {
    if (system("command -v Xvfb >/dev/null 2>&1") != 0) GTEST_SKIP() << "Xvfb is not installed";
    TempDir folder = TempDir::create(fs::temp_directory_path(), {"zerel-cli-export-"}).value();
    const fs::path project = project_without_gameplay(folder.path());
    const fs::path out = folder.path() / "game";
    ProcessOutput exported =
        run({"export", project.string(), "--name", "G", "--no-dlss", "--output", out.string()},
            {{"XDG_CONFIG_HOME", (folder.path() / "config").string()}});
    ASSERT_EQ(exported.exit_code, 0) << exported.stdout_bytes << exported.stderr_bytes;
    ASSERT_TRUE(write_file_atomically(out / "zerel-game.json",
                                      "{\"name\": \"G\", \"scene\": \"Scenes/main.zerel\", \"scripts\": "
                                      "\"rust\", \"engine\": \"0.1.0\"}",
                                      kSharedTempName)
                    .ok());
    const fs::path library = out / "game/.zerel/rust/libzerel_gameplay.so";
    fs::create_directories(library.parent_path());
    ASSERT_TRUE(write_file_atomically(library, "not a library", kSharedTempName).ok());
    Scene scene = load_scene_file(out / "game/Scenes/main.zerel").value();
    scene.player_spawn = PlayerSpawn{};
    ASSERT_TRUE(save_scene_file(scene, out / "game/Scenes/main.zerel").ok());

    // Before the first Play line there are the game's start-up and its first frame: long on a loaded
    // machine, five minutes at most.
    const fs::path errors = folder.path() / "stderr.txt";
    const fs::path framebuffer = folder.path() / "fb";
    fs::create_directories(framebuffer);
    const std::string script =
        "export XDG_CONFIG_HOME='" + (folder.path() / "config").string() +
        "'\nenv -u LD_LIBRARY_PATH -u ZEREL_ENGINE_ROOT '" + (out / "G").string() + "' 2>'" +
        errors.string() + "' & pid=$!\nend=$(($(date +%s) + 300))\n" +
        editor::wait_while_running("grep -q 'Play: ' '" + errors.string() + "' || [ $(date +%s) -gt $end ]") +
        "kill -TERM $pid; wait $pid; echo exit=$?\n";
    const fs::path script_file = folder.path() / "play.sh";
    ASSERT_TRUE(write_file_atomically(script_file, script, kSharedTempName).ok());
    const std::string output = editor::run_shell(editor::virtual_display_command(framebuffer, script_file));
    EXPECT_THAT(output, ::testing::HasSubstr("exit=0"));
    const std::string lines = read_file_limited(errors, 1 << 20).value_or("");
    EXPECT_THAT(lines, ::testing::HasSubstr("zerel_editor: Gameplay initialization: Could not load " +
                                            library.string()));
    EXPECT_THAT(lines,
                ::testing::HasSubstr("zerel_editor: Play: Build gameplay before entering play mode\n"));
}

#ifdef ZEREL_CARGO

// The exported player under a virtual display, with nothing of the build in
// its environment and an empty trust record: it plays its start scene with
// the game's own library mapped, its window has the logo as its icon, and its
// screen is kept as an artifact.
void play_exported_game(const fs::path& work, const fs::path& out, const fs::path& player) {
    if (system("command -v Xvfb >/dev/null 2>&1") != 0) {
        ADD_FAILURE() << "Xvfb is not installed";
        return;
    }
    const fs::path profile = work / "profile.json";
    const fs::path framebuffer = work / "fb";
    fs::create_directories(framebuffer);
    const std::string script =
        "env -u LD_LIBRARY_PATH -u ZEREL_ENGINE_ROOT '" + player.string() + "' --profile-output '" +
        profile.string() + "' & pid=$!\n" +
        editor::wait_while_running("grep -q '\"playing\":true' '" + profile.string() + "'") +
        // A stop signal before the run loop serves ends start-up by the signal itself: wait for the
        // game's first frame (beside the crosshair), which only the serving loop presents.
        editor::wait_for_rendered_frame(framebuffer / "Xvfb_screen0", 60) +
        "echo game-library-mappings=$(grep -c '/game/.zerel/rust/' /proc/$pid/maps)\n"
        "xprop -name 'Court Yard' -notype 32c _NET_WM_ICON | cut -c1-40\n"
        "cp '" +
        (framebuffer / "Xvfb_screen0").string() + "' '" + (work / "screen.xwd").string() +
        "'\n"
        "kill -TERM $pid; wait $pid; echo exit=$?\n";
    const fs::path script_file = work / "play.sh";
    ASSERT_TRUE(write_file_atomically(script_file, script, kSharedTempName).ok());
    const std::string output = editor::run_shell(editor::virtual_display_command(framebuffer, script_file));
    EXPECT_THAT(output, ::testing::HasSubstr("exit=0"));
    EXPECT_THAT(output, ::testing::ContainsRegex("game-library-mappings=[1-9]")) << output;
    // The player's window carries the engine's logo as its icon, as the editor's does.
    EXPECT_THAT(output, ::testing::HasSubstr("_NET_WM_ICON = 128, 128, ")) << output;
    // The final status: the start scene of the game folder, playing.
    const std::string status = read_file_limited(profile, 1 << 22).value_or("");
    EXPECT_THAT(status, ::testing::HasSubstr("\"playing\":true"));
    EXPECT_THAT(status, ::testing::HasSubstr("\"scene\":\"" +
                                             (out / "game/Scenes/first_person.zerel").string() + "\""));
    std::optional<Image> screen = editor::read_xvfb_screen(work / "screen.xwd");
    ASSERT_TRUE(screen) << output;
    const fs::path artifacts = fs::path(ZEREL_BINARY_DIR) / "test-artifacts";
    fs::create_directories(artifacts);
    Result<std::string> png = encode_png(*screen);
    ASSERT_TRUE(png.ok());
    EXPECT_TRUE(write_file_atomically(artifacts / "exported-game.png", *png, kSharedTempName).ok());
}

// A fresh folder for a Rust project's export: cargo on PATH, offline, and a per-user folder of its own.
TempDir rust_export_folder() {
    TempDir folder = TempDir::create(fs::temp_directory_path(), {"zerel-cli-export-"}).value();
    const char* path = std::getenv("PATH");
    setenv("PATH", (fs::path(ZEREL_CARGO).parent_path().string() + ":" + (path ? path : "")).c_str(), 1);
    setenv("XDG_CONFIG_HOME", (folder.path() / "config").c_str(), 1);
    setenv("CARGO_NET_OFFLINE", "true", 1);
    return folder;
}

TEST(ExportCommand, RustProjectBecomesAGameFolder) {
    TempDir folder = rust_export_folder();
    const fs::path project = folder.path() / "p";
    ProcessOutput init = run({"init", project.string(), "--rust"});
    ASSERT_EQ(init.exit_code, 0) << init.stderr_bytes;
    ProcessOutput exported =
        run({"export", project.string(), "--target", "linux-x64", "--name", "Court Yard"});
    ASSERT_EQ(exported.exit_code, 0) << exported.stdout_bytes << exported.stderr_bytes;
    const fs::path out = project / "Builds/Court Yard-linux-x64";
    EXPECT_THAT(exported.stdout_bytes, ::testing::StartsWith("Exporting Court Yard for Linux x64 from "));
    EXPECT_THAT(exported.stdout_bytes,
                ::testing::HasSubstr("Copy the whole folder to the target PC and run Court Yard.\n"));
    EXPECT_TRUE(fs::is_regular_file(out / "Court Yard"));
    EXPECT_TRUE(fs::is_regular_file(out / "game/.zerel/rust/libzerel_gameplay.so"));
    EXPECT_TRUE(fs::is_regular_file(out / "game/Scenes/first_person.zerel"));
    EXPECT_TRUE(fs::is_regular_file(out / "game/zerel-project.json"));
    EXPECT_EQ(read_file_limited(out / "zerel-game.json", 4096).value(),
              "{\n  \"name\": \"Court Yard\",\n  \"scene\": \"Scenes/first_person.zerel\",\n  \"scripts\": "
              "\"rust\",\n"
              "  \"engine\": \"0.1.0\"\n}");
    // The player starts from the folder alone, as a game: its libraries are
    // beside it and it takes only the options games accept.
    ProcessOutput player =
        run({"--project", "/"}, {{"LD_LIBRARY_PATH", std::nullopt}, {"ZEREL_ENGINE_ROOT", std::nullopt}},
            (out / "Court Yard").string());
    EXPECT_THAT(player.stderr_bytes + player.stdout_bytes, ::testing::HasSubstr("Games accept -h, --help"));
    EXPECT_EQ(player.exit_code, 1) << "an option the game does not take runs nothing";
    ProcessOutput help = run({"--help"}, {{"LD_LIBRARY_PATH", std::nullopt}}, (out / "Court Yard").string());
    EXPECT_EQ(help.exit_code, 0) << help.stderr_bytes;
    EXPECT_TRUE(fs::is_regular_file(out / "fonts/DejaVuSans.ttf") ||
                !fs::exists("/usr/share/fonts/truetype/dejavu"));
    play_exported_game(folder.path(), out, out / "Court Yard");
}

// A crate that no longer builds the gameplay library fails the export, though
// an earlier build's library is still in the cargo target folder.
TEST(ExportCommand, RenamedRustLibraryIsNotShippedStale) {
    TempDir folder = rust_export_folder();
    const fs::path project = folder.path() / "p";
    ASSERT_EQ(run({"init", project.string(), "--rust"}).exit_code, 0);
    ProcessOutput first = run({"export", project.string(), "--target", "linux-x64", "--name", "G"});
    ASSERT_EQ(first.exit_code, 0) << first.stdout_bytes << first.stderr_bytes;
    const fs::path manifest = project / "RustScripts/Cargo.toml";
    std::string cargo_toml = read_file_limited(manifest, 1 << 20).value();
    const std::string name = "name = \"zerel_gameplay\"";
    ASSERT_NE(cargo_toml.find(name), std::string::npos);
    cargo_toml.replace(cargo_toml.find(name), name.size(), "name = \"other_name\"");
    ASSERT_TRUE(write_file_atomically(manifest, cargo_toml, kSharedTempName).ok());
    ProcessOutput second = run({"export", project.string(), "--target", "linux-x64", "--name", "G"});
    EXPECT_EQ(second.exit_code, 1) << second.stdout_bytes;
    EXPECT_THAT(second.stderr_bytes + second.stdout_bytes,
                ::testing::HasSubstr(
                    R"(RustScripts must define [lib] name = "zerel_gameplay" and crate-type = ["cdylib"])"));
}

#endif

}  // namespace
}  // namespace zerel::cli
