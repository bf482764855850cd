// The export job on small projects: the folder rules, staging and the final
// rename, the copied assets and manifests, and the shared routines.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "core/fs/read_file.h"
#include "core/fs/temp_file.h"
#include "core/model/model_files.h"
#include "core/scene/scene_file.h"
#include "script/engine_root.h"
#include "script/export/export.h"
#include "script/export/game_manifest.h"

namespace zerel {
namespace {

namespace fs = std::filesystem;

// Creates missing parent folders first, because ofstream does not. The stream is a temporary, so
// the file is flushed and closed by the end of the statement and the next line can read it. An
// existing file is truncated.
void write(const fs::path& path, std::string_view text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Reads at most 1 << 20 = 1048576 bytes, far above the size of the small files these tests use.
std::string read(const fs::path& path) { return read_file_limited(path, 1 << 20).value(); }

class ExportJob : public ::testing::Test {
protected:
    void SetUp() override {
        root = folder.path() / "proj";
        ProjectManifest manifest;
        manifest.name = "My Game";
        manifest.start_scene = "Scenes/main.zerel";
        fs::create_directories(root);
        ASSERT_TRUE(save_project_manifest(manifest, root).ok());
        Scene scene;
        scene.objects.resize(2);
        scene.objects[0].id = 1;
        scene.objects[1].id = 2;
        // Both objects name the same texture on purpose. The export log is expected to say 1
        // referenced assets, which holds only if repeated references are counted once.
        scene.objects[0].material.base_color_texture = "Textures/stone.png";
        scene.objects[1].material.base_color_texture = "Textures/stone.png";
        fs::create_directories(root / "Scenes");
        Status saved = save_scene_file(scene, root / "Scenes/main.zerel");
        ASSERT_TRUE(saved.ok()) << saved.error().one_line();
        write(root / "Textures/stone.png", "png");
        // No scene object refers to this file, so its absence from the export shows that textures
        // are copied by reference and not by folder. Fonts are the contrast: ui.ttf is
        // unreferenced too, yet it must be copied.
        write(root / "Textures/unused.png", "unused");
        write(root / "Fonts/ui.ttf", "font");
        // The player is a plain text file, since the export only has to copy it. Its known content
        // lets a test tell which version of the player reached the output.
        write(folder.path() / "player", "player program");
        // Defaults come from the saved manifest, so this must follow save_project_manifest. The
        // output is placed beside the project, not inside it, which lets entries(folder.path())
        // reveal leftovers from staging.
        options = default_export_options(root, host_export_target().value());
        options.output = folder.path() / "out";
        options.host_player = folder.path() / "player";
        options.dlss = false;
    }

    // Runs the export with the current options. The log is cleared first, so line indexes refer to
    // the latest run alone. A test can pass its own rename function to make a chosen move fail.
    Result<fs::path> run(const RenameFile& rename = rename_file) {
        lines.clear();
        return run_export(
            options, [&](const std::string& line) { lines.push_back(line); }, rename);
    }

    std::vector<std::string> entries(const fs::path& path) {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(path))
            names.push_back(entry.path().filename().string());
        // directory_iterator gives entries in no fixed order, so the names are sorted before tests
        // compare them with a literal list. Subfolders are listed by name but not entered.
        std::sort(names.begin(), names.end());
        return names;
    }

    TempDir folder = TempDir::create(fs::temp_directory_path(), {"zerel-export-test-"}).value();
    fs::path root;
    ExportOptions options;
    std::vector<std::string> lines;
};

TEST_F(ExportJob, WritesTheGameFolder) {
    Result<fs::path> player = run();
    ASSERT_TRUE(player.ok()) << player.error().one_line();
    const fs::path out = folder.path() / "out";
    EXPECT_EQ(player.value(), out / "My Game");
    EXPECT_EQ(read(out / "My Game"), "player program");
    EXPECT_EQ(read(out / "game/Textures/stone.png"), "png");
    EXPECT_FALSE(fs::exists(out / "game/Textures/unused.png"));
    EXPECT_EQ(read(out / "game/Fonts/ui.ttf"), "font");
    // The manifest is compared as exact text, so key order, indentation and the missing final
    // newline are all part of the check. Without a script backend, "scripts" is written as null
    // and not left out.
    EXPECT_EQ(read(out / "zerel-game.json"),
              "{\n  \"name\": \"My Game\",\n  \"scene\": \"Scenes/main.zerel\",\n  \"scripts\": null,\n"
              "  \"engine\": \"0.1.0\"\n}");
    auto game = read_game_manifest_in(out);
    // Two separate questions: whether the read succeeded, and whether a manifest was there at all.
    // The value is an optional inside the result, so both must hold before the double dereference
    // below.
    ASSERT_TRUE(game.ok() && game.value());
    EXPECT_EQ(game.value()->manifest.name, "My Game");
    EXPECT_FALSE(game.value()->manifest.scripts);
    auto manifest = load_project_manifest(out / "game");
    ASSERT_TRUE(manifest.ok() && manifest.value());
    EXPECT_EQ(manifest.value()->start_scene, "Scenes/main.zerel");
    // The log shows the canonical path, so the expected text is made canonical too; otherwise a
    // symbolic link in the temporary folder's path would break the comparison. The label expects a
    // Linux x64 host.
    EXPECT_EQ(lines.at(0),
              fmt::format("Exporting My Game for Linux x64 from {}", fs::canonical(root).string()));
    EXPECT_EQ(lines.at(1), "Copied Scenes/main.zerel and 1 referenced assets");
    EXPECT_EQ(lines.at(2), "Copied Fonts/ for authored game UI");
    EXPECT_EQ(lines.at(3), "No gameplay scripts found; exporting the scene only");
    // Only the output joins the two inputs. A staging folder left beside it would appear as a
    // fourth name.
    EXPECT_EQ(entries(folder.path()), (std::vector<std::string>{"out", "player", "proj"}));
}

// Each refusal must come with its exact message and leave the disk alone. The busy folder holds an
// unrelated file, while the fake one has the file names of an export but a manifest that does not
// parse.
TEST_F(ExportJob, RefusesBadInputsBeforeStaging) {
    write(folder.path() / "busy/notes.txt", "keep");
    write(folder.path() / "fake/zerel-game.json", "{ not json");
    fs::create_directories(folder.path() / "fake/game");
    // Each entry changes one option of an otherwise valid set, so the message can only come from
    // that change. The lambdas capture the fixture, because the paths depend on its temporary
    // folder.
    const struct {
        std::function<void(ExportOptions&)> change;
        std::string message;
    } cases[] = {
        {[&](ExportOptions& o) { o.output = folder.path(); },
         "The export folder must not contain the project"},
        {[&](ExportOptions& o) { o.output = "/"; }, "The export folder needs a parent folder"},
        {[&](ExportOptions& o) { o.output = folder.path() / "busy"; },
         (folder.path() / "busy").string() +
             " is not empty and is not an earlier export; choose another folder"},
        // A manifest that cannot be read is not an earlier export.
        {[&](ExportOptions& o) { o.output = folder.path() / "fake"; },
         (folder.path() / "fake").string() +
             " is not empty and is not an earlier export; choose another folder"},
        {[&](ExportOptions& o) { o.name = " . ."; }, "The game name needs at least one letter or digit"},
        {[&](ExportOptions& o) { o.scene = "../player"; }, "The start scene must be inside the project"},
        {[&](ExportOptions& o) { o.target = export_target_by_id("windows-x64").value(); },
         fmt::format("This ZEREL installation has no Windows x64 player ({}). Export from a source checkout "
                     "or pass a player built for that target.",
                     (find_engine_root() / "players/windows-x64/zerel-editor.exe").string())},
        {[&](ExportOptions& o) { o.player = folder.path(); },
         fmt::format("Player {} not found", folder.path().string())},
    };
    for (const auto& c : cases) {
        // The options are saved before the change and put back after the checks. Without this, a
        // bad output from one case would still be there in the next and could hide the message
        // under test.
        ExportOptions saved = options;
        c.change(options);
        Result<fs::path> result = run();
        ASSERT_FALSE(result.ok()) << c.message;
        EXPECT_EQ(result.error().message(), c.message);
        options = saved;
    }
    EXPECT_EQ(read(folder.path() / "busy/notes.txt"), "keep");
    // No out folder and no staging folder may exist after all the refusals, only the inputs and
    // the two folders made above.
    EXPECT_EQ(entries(folder.path()), (std::vector<std::string>{"busy", "fake", "player", "proj"}));
}

TEST_F(ExportJob, ReplacesAnEarlierExportOnlyWhole) {
    ASSERT_TRUE(run().ok());
    const fs::path out = folder.path() / "out";
    // A marker that no export writes. While it exists, the folder is still the earlier export;
    // once it is gone, the whole folder was replaced and not merged.
    write(out / "added.txt", "added");
    // A failure while staging leaves the earlier export as it was.
    write(root / "Textures/stone.png", "new");
    // options.host_player still points at this file, so the next run fails for lack of a player.
    // The changed texture must not show up in the output, which is why the old "png" is expected
    // below.
    fs::remove(folder.path() / "player");
    EXPECT_FALSE(run().ok());
    EXPECT_EQ(read(out / "added.txt"), "added");
    EXPECT_EQ(read(out / "game/Textures/stone.png"), "png");
    // So does a failed final move: the earlier export is put back.
    write(folder.path() / "player", "player 2");
    // Only the second call fails. The first call and any from the third on reach the real
    // rename_file, so the failure comes after one move has already happened and a later move that
    // restores the old folder can still succeed.
    int renames = 0;
    Result<fs::path> failed = run([&](const fs::path& from, const fs::path& to) -> Status {
        if (++renames == 2) return Error("disk gone");
        return rename_file(from, to);
    });
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().message(), "disk gone");
    EXPECT_EQ(read(out / "added.txt"), "added");
    // After the failed move neither the staged export nor a set-aside copy of the old one may
    // remain beside the output.
    EXPECT_EQ(entries(folder.path()), (std::vector<std::string>{"out", "player", "proj"}));
    // A successful export replaces it, added files included.
    ASSERT_TRUE(run().ok());
    EXPECT_FALSE(fs::exists(out / "added.txt"));
    EXPECT_EQ(read(out / "My Game"), "player 2");
    EXPECT_EQ(read(out / "game/Textures/stone.png"), "new");
    EXPECT_EQ(entries(folder.path()), (std::vector<std::string>{"out", "player", "proj"}));
}

TEST_F(ExportJob, NeverFollowsLinksOutOfTheProject) {
    // The target lies in the temporary folder but outside the project root, so a link to it leaves
    // the project while the link's own path looks like an ordinary asset.
    write(folder.path() / "secret.png", "secret");
    fs::remove(root / "Textures/stone.png");
    fs::create_symlink(folder.path() / "secret.png", root / "Textures/stone.png");
    Result<fs::path> result = run();
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().message(), "Scene references an asset outside the project: Textures/stone.png");
    // The link is removed before writing, because opening it for output would follow it and
    // overwrite secret.png instead of restoring the texture.
    fs::remove(root / "Textures/stone.png");
    write(root / "Textures/stone.png", "png");
    // The second route out of the project: no scene refers to this link, so it is met while the
    // Fonts folder is copied and not while scene references are checked.
    fs::create_symlink(folder.path() / "secret.png", root / "Fonts/leak.ttf");
    result = run();
    ASSERT_FALSE(result.ok());
    // Neither failed run may leave an output folder, even though the second one gets past the
    // scene's own assets.
    EXPECT_FALSE(fs::exists(folder.path() / "out"));
}

TEST_F(ExportJob, ModelAssetsBringTheirTextures) {
    // Replaces the fixture's scene with one mesh object that names the model file and no texture.
    Scene scene;
    scene.objects.resize(1);
    scene.objects[0].id = 1;
    scene.objects[0].primitive = PrimitiveKind::Mesh;
    scene.objects[0].mesh = MeshRef{"Models/tree.json", 0, 1, {0, 0, 0}, {1, 1, 1}};
    Status saved = save_scene_file(scene, root / "Scenes/main.zerel");
    ASSERT_TRUE(saved.ok()) << saved.error().one_line();
    ModelAsset tree;
    tree.name = "tree";
    // One part with three vertices and one index triple, a single triangle, so the model has real
    // geometry to save.
    tree.parts.resize(1);
    tree.parts[0].name = "trunk";
    tree.parts[0].vertices.resize(3);
    tree.parts[0].vertices[1].position = {1, 0, 0};
    tree.parts[0].vertices[2].position = {0, 1, 0};
    tree.parts[0].indices = {0, 1, 2};
    // Only the model names this texture. Finding it in the export therefore shows that the export
    // opens the model file and follows its references as well.
    tree.parts[0].material.base_color_texture = "Textures/bark.png";
    fs::create_directories(root / "Models");
    Status model = save_model_asset(tree, root / "Models/tree.json", false);
    ASSERT_TRUE(model.ok()) << model.error().one_line();
    write(root / "Textures/bark.png", "bark");
    Result<fs::path> result = run();
    ASSERT_TRUE(result.ok()) << result.error().one_line();
    EXPECT_EQ(read(folder.path() / "out/game/Textures/bark.png"), "bark");
}

TEST_F(ExportJob, CsharpGameWithItsOwnRuntime) {
    // A stand-in dotnet: builds and publishes fixed files and restores a
    // runtime pack from a fake package cache.
    const fs::path bin = folder.path() / "bin";
    // The loop remembers the previous argument, so the word after -o becomes the output folder.
    // For restore, the first remaining argument is the project file, and the assets file is placed
    // in obj beside it. Publish writes the bridge library twice, at the top and in sub, to test
    // the copy filter at both depths.
    write(bin / "dotnet", R"(#!/bin/sh
cmd=$1; shift
out=
for arg in "$@"; do [ "$prev" = "-o" ] && out=$arg; prev=$arg; done
case $cmd in
build) mkdir -p "$out" && echo bridge > "$out/ZEREL.Managed.dll" ;;
publish) mkdir -p "$out/sub" && echo game > "$out/Game.dll" && echo bridge > "$out/ZEREL.Managed.dll" &&
  echo nested > "$out/sub/ZEREL.Managed.dll" ;;
restore) mkdir -p "$(dirname "$1")/obj" && cp "$ZEREL_TEST_ASSETS" "$(dirname "$1")/obj/project.assets.json" ;;
esac
)");
    // A file written through ofstream has no execute permission, and without it the shell script
    // could not be started as dotnet.
    fs::permissions(bin / "dotnet", fs::perms::owner_all);
    // The folder name is in lower case while the assets file below says LINUX-X64. On a
    // case-sensitive file system the pack is found only if the name is converted to lower case.
    const fs::path pack = folder.path() / "nuget/microsoft.netcore.app.runtime.linux-x64/10.0.1";
    write(pack / "runtimes/linux-x64/lib/net10.0/System.dll", "system");
    write(pack / "runtimes/linux-x64/native/libcoreclr.so", "coreclr");
    write(pack / "runtimes/linux-x64/native/libhostfxr.so", "hostfxr");
    write(pack / "LICENSE.TXT", "licence");
    // Doubled braces are how fmt writes a literal brace; the single {} takes the package folder.
    // The version is given as a range, "[10.0.1, 10.0.1]", from which the folder name 10.0.1 has
    // to be taken.
    write(
        folder.path() / "assets.json",
        fmt::format(
            R"({{"project": {{"frameworks": {{"net10.0": {{"downloadDependencies": [)"
            R"({{"name": "microsoft.netcore.app.runtime.LINUX-X64", "version": "[10.0.1, 10.0.1]"}}]}}}}}},)"
            R"( "packageFolders": {{"{}": {{}}}}}})",
            (folder.path() / "nuget").string()));
    setenv("ZEREL_TEST_ASSETS", (folder.path() / "assets.json").c_str(), 1);
    // Copied into a string because the pointer from getenv may become invalid once setenv changes
    // the variable.
    const std::string path = std::getenv("PATH");
    // The fake bin folder goes first, so its dotnet is found ahead of an installed one. The old
    // PATH stays behind it because the script needs mkdir, cp and dirname.
    setenv("PATH", (bin.string() + ":" + path).c_str(), 1);
    write(root / "Game.csproj", "<Project/>");
    // Loads the saved manifest and edits it, so the name and start scene from the fixture are kept
    // and only the script settings change.
    ProjectManifest manifest = load_project_manifest(root).value().value();
    manifest.script_backend = ScriptBackend::Csharp;
    manifest.csharp_project = "Game.csproj";
    ASSERT_TRUE(save_project_manifest(manifest, root).ok());

    Result<fs::path> result = run();
    // PATH is restored before the first assertion on the result, since a failing ASSERT returns
    // from the test at once and would leave the fake dotnet in place for later tests.
    setenv("PATH", path.c_str(), 1);
    ASSERT_TRUE(result.ok()) << result.error().one_line();
    const fs::path out = folder.path() / "out";
    // The bridge comes from the build step and the game from the publish step, each in its own
    // folder. The newline at the end comes from echo.
    EXPECT_EQ(read(out / "game/.zerel/managed/ZEREL.Managed.dll"), "bridge\n");
    EXPECT_EQ(read(out / "game/.zerel/scripts/Game.dll"), "game\n");
    // The bridge's second copy is left out at the top of the published folder only. A file of the
    // same name inside sub belongs to the game's own output and is kept.
    EXPECT_FALSE(fs::exists(out / "game/.zerel/scripts/ZEREL.Managed.dll"));
    EXPECT_EQ(read(out / "game/.zerel/scripts/sub/ZEREL.Managed.dll"), "nested\n");
    // Managed and native files come from two pack folders and are merged into one version folder.
    // libhostfxr.so is the exception: it goes under host/fxr with the same version and must not
    // appear twice.
    EXPECT_EQ(read(out / "dotnet/shared/Microsoft.NETCore.App/10.0.1/System.dll"), "system");
    EXPECT_EQ(read(out / "dotnet/shared/Microsoft.NETCore.App/10.0.1/libcoreclr.so"), "coreclr");
    EXPECT_FALSE(fs::exists(out / "dotnet/shared/Microsoft.NETCore.App/10.0.1/libhostfxr.so"));
    EXPECT_EQ(read(out / "dotnet/host/fxr/10.0.1/libhostfxr.so"), "hostfxr");
    EXPECT_EQ(read(out / "dotnet/LICENSE.TXT"), "licence");
    EXPECT_THAT(read(out / "zerel-game.json"), ::testing::HasSubstr("\"scripts\": \"csharp\""));
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Bundled .NET 10.0.1 (0 MB)"), lines.end());
}

TEST(ExportTargets, LookupAndNames) {
    // A target can be named by its short id or by its Rust triple, and both must give an equal
    // target. Matching is exact, so a capital letter as in Linux-x64 makes the name unknown.
    EXPECT_EQ(export_target_by_id("x86_64-pc-windows-msvc").value(),
              export_target_by_id("windows-x64").value());
    for (std::string_view unknown : {"Linux-x64", "win-x64", ""})
        EXPECT_EQ(export_target_by_id(unknown).error().message(),
                  fmt::format(
                      "Unknown target {}. Choose one of: linux-x64, linux-arm64, windows-x64, windows-arm64",
                      unknown));
    EXPECT_EQ(player_file_name(export_target_by_id("windows-arm64").value(), "My Game"), "My Game.exe");
    EXPECT_EQ(player_file_name(export_target_by_id("linux-arm64").value(), "My Game"), "My Game");
    // Separators become underscores and leading dots go: "../a" turns into ".._a" and then "_a",
    // so a name cannot climb out of the export folder.
    EXPECT_EQ(sanitize_game_name("../a"), "_a");
    // The two bytes of the accented letter pass through unchanged, while the colon, slash and
    // backslash each become an underscore.
    EXPECT_EQ(sanitize_game_name("Caf\xC3\xA9: B/C\\D"), "Caf\xC3\xA9_ B_C_D");
    // Dots and spaces alone leave nothing. The export turns such an empty name into its "needs at
    // least one letter or digit" refusal.
    EXPECT_EQ(sanitize_game_name(" . ."), "");
}

TEST(ExportGameplay, CargoCommandsAndHints) {
    const ExportTarget windows = export_target_by_id("windows-x64").value();
    ToolCommand command = cargo_build_command(windows);
    EXPECT_EQ(command.args, (std::vector<std::string>{"build", "--target", "x86_64-pc-windows-msvc"}));
    ASSERT_EQ(command.env.size(), 1u);
    // The variable name is derived from the triple: upper case, with dashes turned into
    // underscores, which is the form Cargo reads for per-target flags.
    EXPECT_EQ(command.env[0].first, "CARGO_TARGET_X86_64_PC_WINDOWS_MSVC_RUSTFLAGS");
    EXPECT_EQ(cargo_release_dir("t", windows), fs::path("t/x86_64-pc-windows-msvc/release"));
    const ExportTarget host = host_export_target().value();
    // For the host no --target is passed. Cargo then writes to release directly instead of a
    // folder named after the triple, so the command and cargo_release_dir must keep agreeing on
    // this.
    EXPECT_EQ(cargo_build_command(host).args, std::vector<std::string>{"build"});
    EXPECT_EQ(cargo_release_dir("t", host), fs::path("t/release"));
    EXPECT_EQ(cross_build_hint(host), "Building for Linux x64 failed");
    EXPECT_EQ(cross_build_hint(export_target_by_id("linux-arm64").value()),
              "Building for Linux ARM64 failed. Cross builds need `rustup target add "
              "aarch64-unknown-linux-gnu` and "
              "a linker for it (CARGO_TARGET_AARCH64_UNKNOWN_LINUX_GNU_LINKER). Alternatively export on that "
              "platform, or pass a player built for it.");
    // The lower bound of the range is the version used, whether the range is open-ended or a
    // single exact version. With no lower bound, as in "[, )", there is nothing to choose.
    EXPECT_EQ(version_from_range("[10.0.1, )"), "10.0.1");
    EXPECT_EQ(version_from_range("[10.0.3]"), "10.0.3");
    EXPECT_EQ(version_from_range("[, )"), std::nullopt);
}

TEST(ExportRoutines, ToolsAndCopies) {
    // Three ways a tool can fail: it cannot be started, it exits with a non-zero code, or it runs
    // past its timeout. Each must come back as an error, and the second argument is the step name
    // used in the message.
    Status missing = run_tool(ToolCommand{"zerel-no-such-tool"}, "Rust gameplay build");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().message(),
              "Could not start zerel-no-such-tool for the Rust gameplay build. Is it installed and on PATH?");
    // Output from both streams belongs in the message, since build tools may report errors on
    // either one.
    Status failed = run_tool(ToolCommand{"sh", {"-c", "echo out; echo err >&2; exit 1"}}, "Player build");
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().message(), "Player build failed:\nout\nerr\n");
    ToolCommand slow{"sleep", {"5"}};
    // The command would sleep for 5 seconds, so a limit of 100 ms is certain to run out first.
    slow.timeout = std::chrono::milliseconds(100);
    EXPECT_FALSE(run_tool(slow, "Player build").ok());

    TempDir folder = TempDir::create(fs::temp_directory_path(), {"zerel-export-test-"}).value();
    write(folder.path() / "src/ZEREL.Managed.dll", "bridge");
    write(folder.path() / "src/Game.dll", "game");
    write(folder.path() / "src/sub/ZEREL.Managed.dll", "nested");
    // The filter returns true for names to keep. It applies to the top folder only, so
    // sub/ZEREL.Managed.dll is copied. The missing parents a and b must be created on the way.
    ASSERT_TRUE(copy_folder(folder.path() / "src", folder.path() / "a/b/dst", [](std::string_view name) {
                    return !name.starts_with("ZEREL.Managed.");
                }).ok());
    EXPECT_FALSE(fs::exists(folder.path() / "a/b/dst/ZEREL.Managed.dll"));
    EXPECT_EQ(read(folder.path() / "a/b/dst/sub/ZEREL.Managed.dll"), "nested");
    // "game" is 4 bytes and "nested" is 6, so the total is 10 and files in subfolders count. The
    // skipped "bridge" would have made it 16.
    EXPECT_EQ(folder_size(folder.path() / "a/b/dst"), 10u);
}

TEST(ExportPlayer, LibrariesBeyondTheBaseSystem) {
    // Only libfmt qualifies. The first and last lines have no arrow and so no resolved path,
    // libstdc++ and libc are taken as part of the base system, and a library reported as not found
    // has no file to copy.
    const std::string ldd =
        "\tlinux-vdso.so.1 (0x00007ffd)\n"
        "\tlibfmt.so.9 => /lib/x86_64-linux-gnu/libfmt.so.9 (0x00007f)\n"
        "\tlibstdc++.so.6 => /lib/x86_64-linux-gnu/libstdc++.so.6 (0x00007f)\n"
        "\tlibc.so.6 => /lib/x86_64-linux-gnu/libc.so.6 (0x00007f)\n"
        "\tlibmissing.so.1 => not found\n"
        "\t/lib64/ld-linux-x86-64.so.2 (0x00007f)\n";
    EXPECT_EQ(libraries_to_bundle(ldd), std::vector<fs::path>{"/lib/x86_64-linux-gnu/libfmt.so.9"});
}

TEST(ExportPlayer, FontsBesideThePlayer) {
    TempDir folder = TempDir::create(fs::temp_directory_path(), {"zerel-export-test-"}).value();
    // Each font file holds its own name as content, so reading a copy shows which source it came
    // from. One font is left out to take the missing-font path.
    for (const char* name : kPlayerFontFiles)
        if (std::string_view(name) != "DejaVuSansMono-Oblique.ttf") write(folder.path() / name, name);
    std::vector<std::string> lines;
    auto progress = [&](const std::string& line) { lines.push_back(line); };
    ASSERT_TRUE(bundle_player_fonts(folder.path(), folder.path() / "out", progress).ok());
    EXPECT_EQ(read(folder.path() / "out" / kBundledInterfaceFont), "DejaVuSans.ttf");
    EXPECT_EQ(read(folder.path() / "out/fonts/DejaVuSansMono.ttf"), "DejaVuSansMono.ttf");
    // A system without a font exports anyway and says what the game draws with.
    EXPECT_FALSE(fs::exists(folder.path() / "out/fonts/DejaVuSansMono-Oblique.ttf"));
    // Exactly one line means that fonts which are found are copied silently and only the missing
    // one is reported.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_THAT(lines[0],
                ::testing::EndsWith(
                    "DejaVuSansMono-Oblique.ttf not found; the game draws its text with the built-in font"));
}

// The --player option, then a prebuilt player for another target, then the
// installed engine's: the running program for this platform, players/<id>/ for others.
TEST(ExportPlayer, PlayerLookupOrder) {
    TempDir folder = TempDir::create(fs::temp_directory_path(), {"zerel-export-test-"}).value();
    const fs::path engine = folder.path() / "engine";
    const fs::path own = folder.path() / "own-player";
    const fs::path given = folder.path() / "given";
    // The two candidates differ only in the .zerel folder: a prebuilt player lies below it, an
    // installed one directly under players.
    const fs::path prebuilt = engine / ".zerel/players/windows-x64/zerel-editor.exe";
    const fs::path installed = engine / "players/windows-x64/zerel-editor.exe";
    const fs::path host_prebuilt = engine / ".zerel/players/linux-x64/zerel-editor";
    // Each case lists the files that exist before the lookup. Removing the winner from one case to
    // the next shows which candidate comes after it.
    const struct {
        std::string target;
        bool option;
        std::vector<fs::path> present;
        fs::path expected;  // empty: the lookup fails
        bool announces_prebuilt;
    } cases[] = {
        {"windows-x64", true, {given, prebuilt, installed}, given, false},
        {"windows-x64", false, {prebuilt, installed}, prebuilt, true},
        {"windows-x64", false, {installed}, installed, false},
        {"windows-x64", false, {own}, {}, false},
        // This platform's prebuilt folder is not looked at: the running program is its player.
        {"linux-x64", false, {host_prebuilt, own}, own, false},
        {"linux-x64", false, {host_prebuilt}, {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target + " " + c.expected.string());
        // Clears what the previous case wrote. Removing engine takes the prebuilt and installed
        // players with it, and remove_all accepts paths that do not exist.
        for (const fs::path& file : {engine, own, given}) fs::remove_all(file);
        for (const fs::path& file : c.present) write(file, "player");
        ExportOptions options;
        options.target = export_target_by_id(c.target).value();
        options.host_player = own;
        if (c.option) options.player = given;
        std::vector<std::string> lines;
        Result<fs::path> found =
            find_player_program(options, engine, [&](const std::string& line) { lines.push_back(line); });
        // Before a build only another target's player is looked for: this platform's is the program itself.
        if (c.target != "linux-x64") {
            // The early check and the real lookup must agree, so that an export which passes the
            // check does not fail later for want of a player.
            EXPECT_EQ(check_player_available(options, engine).ok(), found.ok());
        }
        if (c.expected.empty()) {
            ASSERT_FALSE(found.ok());
            // The message names the last place looked: the running program for this platform, the
            // installed path for others. The prebuilt path is never mentioned.
            const fs::path candidate = c.target == "linux-x64" ? own : installed;
            EXPECT_EQ(found.error().message(),
                      fmt::format("This ZEREL installation has no {} player ({}). Export from a source "
                                  "checkout or pass a player built for that target.",
                                  options.target.label, candidate.string()));
            continue;
        }
        ASSERT_TRUE(found.ok()) << found.error().message();
        EXPECT_EQ(*found, c.expected);
        // The age is 0 h because the file was written moments ago. A player from the option or the
        // installation is used without a log line.
        if (c.announces_prebuilt)
            EXPECT_THAT(lines, ::testing::ElementsAre(
                                   "Using the Windows x64 player from tools/build-players (built 0 h ago); "
                                   "rerun it after engine changes"));
        else
            EXPECT_TRUE(lines.empty());
    }
}

TEST(ExportPlayer, AgeOfAPrebuiltPlayer) {
    using namespace std::chrono_literals;
    // The current time is taken once and passed in, so the ages are exact and do not depend on how
    // long the test runs.
    const fs::file_time_type now = fs::file_time_type::clock::now();
    // Ages are cut down to whole hours: 59 minutes is 0 and 49 hours 59 minutes is 49, with no
    // change to days. A file dated in the future gets no text instead of a negative age.
    const struct {
        fs::file_time_type written;
        std::string text;
    } cases[] = {
        {now, " (built 0 h ago)"},
        {now - 59min, " (built 0 h ago)"},
        {now - 60min, " (built 1 h ago)"},
        {now - 49h - 59min, " (built 49 h ago)"},
        {now + 1min, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(player_age_text(c.written, now), c.text);
}

TEST(ExportPlayer, DlssRuntimeFromAFakeSdk) {
    TempDir folder = TempDir::create(fs::temp_directory_path(), {"zerel-export-test-"}).value();
    const fs::path sdk = folder.path() / "sdk";
    write(sdk / "lib/Linux_aarch64/rel/libnvidia-ngx-dlssd.so.310.2.1", "two");
    write(sdk / "lib/Linux_aarch64/rel/libnvidia-ngx-dlssd.so.310.10.0", "ten");
    write(sdk / "LICENSE.txt", "licence");
    // The SDK is found through this variable, which affects the whole process, so it is removed
    // again at the end of the test.
    setenv("ZEREL_DLSS_SDK", sdk.c_str(), 1);
    std::vector<std::string> lines;
    auto progress = [&](const std::string& line) { lines.push_back(line); };
    const fs::path out = folder.path() / "out/nvidia-dlss";
    ASSERT_TRUE(
        bundle_dlss_runtime(folder.path(), export_target_by_id("linux-arm64").value(), out, progress).ok());
    // The version suffix is dropped from the copied library's name, so the file has the same name
    // whichever SDK version supplied it.
    EXPECT_EQ(read(out / "libnvidia-ngx-dlssd.so"), "two");
    EXPECT_EQ(read(out / "LICENSE.txt"), "licence");
    // Only the length of the generated README is checked, so a wording change that alters its size
    // means updating this number.
    EXPECT_EQ(read(out / "README.txt").size(), 288u);
    EXPECT_EQ(lines, std::vector<std::string>{"Bundled NVIDIA Ray Reconstruction runtime"});
    // Windows has no runtime in this SDK: not found, nothing written, no error.
    const fs::path none = folder.path() / "none";
    // A missing runtime counts as success, because the game can run with its own denoiser. The
    // reason is only logged, and lines.back() is used since the first call's line is still in the
    // list.
    ASSERT_TRUE(
        bundle_dlss_runtime(folder.path(), export_target_by_id("windows-x64").value(), none, progress).ok());
    EXPECT_FALSE(fs::exists(none));
    EXPECT_EQ(
        lines.back(),
        "NVIDIA Ray Reconstruction runtime not found (set ZEREL_DLSS_SDK to the NVIDIA DLSS SDK folder to "
        "bundle it); the game uses the portable "
        "denoiser");
    unsetenv("ZEREL_DLSS_SDK");
}

}  // namespace
}  // namespace zerel
