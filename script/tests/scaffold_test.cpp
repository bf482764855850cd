// Project scaffolding: names, the refusals (which write nothing), the files
// written and the starter textures.
#include "script/scaffold.h"

#include <gtest/gtest.h>

#include <fstream>

#include "core/fs/read_file.h"
#include "core/scene/scene_file.h"
#include "script/starter_textures.h"
#include "script/tests/test_folder.h"

namespace zerel {
namespace {

namespace fs = std::filesystem;

// Passed as the engine root in every scaffolding call here but one; the Rust test expects the
// generated Cargo.toml to name the SDK crate at `crates/zerel-game` below it.
const fs::path kEngineRoot = ZEREL_SOURCE_DIR;

// Every path below the folder, relative, sorted.
std::vector<std::string> listing(const fs::path& folder) {
    std::vector<std::string> paths;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        paths.push_back(entry.path().lexically_relative(folder).string());
    // Directory iteration has no specified order, so without the sort two listings of an unchanged
    // folder could compare unequal.
    std::sort(paths.begin(), paths.end());
    return paths;
}

TEST(Scaffold, PackageSlugAndSceneFiles) {
    // The rows fix the slug's edge cases. Letters become lower case and other characters a dash,
    // so `My_Game` gives `my-game`. Neighbouring dashes are not merged (`a--b`), but dashes at the
    // ends go (`_x_` gives `x`). The two UTF-8 bytes of `ü` yield a single dash, and a stem with
    // nothing usable left falls back to `zerel`.
    const std::vector<std::pair<std::string, std::string>> slugs = {
        {"My_Game", "my-game"}, {"My_Game2", "my-game2"}, {"ÄÖ", "zerel"}, {"a--B", "a--b"},
        {"_x_", "x"},           {"Tür", "t-r"},
    };
    for (const auto& [stem, slug] : slugs) EXPECT_EQ(package_slug(stem), slug) << stem;

    struct Case {
        std::vector<std::string> entries;  // a trailing "/" makes a folder
        bool scene;
    };
    // The extension decides, and its case matters: `a.ZEREL` is no scene. `.zerel` has a leading
    // dot and no extension, so it does not count, while a folder named `b.zerel` does. In the last
    // row `x.zerel.bak` is passed over and `c.zerel` gives the answer.
    const std::vector<Case> cases = {
        {{}, false},
        {{"notes.txt"}, false},
        {{".zerel"}, false},
        {{"a.ZEREL"}, false},
        {{"a.prail"}, true},
        {{"b.zerel/"}, true},
        {{"x.zerel.bak", "c.zerel"}, true},
    };
    for (const Case& c : cases) {
        TempDir dir = test_folder();
        for (const std::string& entry : c.entries) {
            if (entry.ends_with('/'))
                fs::create_directories(dir.path() / entry);
            else
                write_text(dir.path() / entry, "");
        }
        // The label is the last entry; the guard is needed because `back()` on an empty vector is
        // undefined, and the first case has no entries.
        EXPECT_EQ(has_scene_file(dir.path()), c.scene) << (c.entries.empty() ? "" : c.entries.back());
    }
    // A folder that cannot be listed reports no scene instead of throwing.
    EXPECT_FALSE(has_scene_file("/no/such/folder"));
}

TEST(Scaffold, RefusesExistingFilesBeforeWriting) {
    struct Case {
        const char* existing;  // a trailing "/" makes a folder
        bool rust;
        bool empty;
        std::string message;  // "{root}" stands for the project folder
    };
    // Each row plants one obstacle and picks the backend and template that would write there: the
    // texture needs the non-empty template, `RustScripts` the Rust backend, the two `Scripts`
    // files the C# one. The first row plants a folder, so any entry of the manifest's name is
    // enough to refuse.
    const std::vector<Case> cases = {
        {"zerel-project.json/", false, false,
         "{root}/zerel-project.json already exists; refusing to overwrite it"},
        {"Scenes/old.prail", true, true, "Project already has a scene; refusing to overwrite it"},
        {"Textures/metal_normal.png", true, false,
         "Texture metal_normal.png already exists; refusing to overwrite it"},
        {"RustScripts/", true, true, "RustScripts already exists; refusing to overwrite it"},
        {"Scripts/My_Game.csproj", false, true,
         "Scripts/My_Game.csproj already exists; refusing to overwrite it"},
        {"Scripts/FirstPersonController.cs", false, true,
         "Scripts/FirstPersonController.cs already exists; refusing to overwrite it"},
    };
    for (const Case& c : cases) {
        TempDir dir = test_folder();
        const fs::path root = dir.path();
        const std::string existing = c.existing;
        if (existing.ends_with('/'))
            fs::create_directories(root / existing);
        else
            write_text(root / existing, "mine");
        // Taken after the obstacle is planted, so that it belongs to the expected state.
        const auto before = listing(root);
        auto result = scaffold_project({.root = root, .name = "My Game!", .empty = c.empty, .rust = c.rust},
                                       kEngineRoot);
        ASSERT_FALSE(result.ok()) << c.existing;
        std::string expected = c.message;
        // The temporary folder's path is known only at run time. `{root}` is six characters long,
        // so `substr(6)` keeps the message from the slash on.
        if (expected.starts_with("{root}")) expected = root.string() + expected.substr(6);
        EXPECT_EQ(result.error().one_line(), expected) << c.existing;
        // The listing holds paths, so an added folder shows up as well as an added file.
        EXPECT_EQ(listing(root), before) << c.existing << ": a refusal writes nothing";
    }
}

TEST(Scaffold, AcceptsOtherContent) {
    struct Case {
        const char* existing;
        bool rust;
        bool empty;
    };
    // Each row plants something close to what scaffolding refuses, but outside what the chosen
    // backend and template write. `Scenes/.zerel` is accepted for the reason `has_scene_file`
    // gives false for it: the name has no extension.
    const std::vector<Case> cases = {
        {"Textures/brick_albedo.png", true, true},  // the empty template writes no textures
        {"Scripts/Other.cs", true, true},           // Rust ignores Scripts
        {"RustScripts/Cargo.toml", false, true},    // C# ignores RustScripts
        {"Scenes/notes.txt", false, true},         {"Scenes/.zerel", true, true},
    };
    for (const Case& c : cases) {
        TempDir dir = test_folder();
        write_text(dir.path() / c.existing, "mine");
        auto result = scaffold_project(
            {.root = dir.path(), .name = std::nullopt, .empty = c.empty, .rust = c.rust}, kEngineRoot);
        ASSERT_TRUE(result.ok()) << c.existing << ": " << result.error().one_line();
        // The user's file must keep its content. An unreadable file becomes an empty string here
        // and so fails the comparison too.
        EXPECT_EQ(read_file_limited(dir.path() / c.existing, kMiB).value_or(""), "mine") << c.existing;
    }
}

TEST(Scaffold, CsharpProjectWithTextures) {
    TempDir dir = test_folder();
    // Neither `games` nor `demo` exists yet, so scaffolding has to create the parents as well.
    const fs::path root = dir.path() / "games" / "demo";
    // The outer spaces are trimmed for the manifest and scene name, `My Game!`, while the project
    // file's name is reduced further to `My_Game`.
    auto manifest =
        scaffold_project({.root = root, .name = "  My Game! ", .empty = false, .rust = false}, kEngineRoot);
    ASSERT_TRUE(manifest.ok()) << manifest.error().one_line();
    EXPECT_EQ(manifest->name, "My Game!");
    EXPECT_EQ(manifest->start_scene, "Scenes/first_person.zerel");
    EXPECT_EQ(manifest->script_backend, ScriptBackend::Csharp);
    EXPECT_EQ(manifest->csharp_project, "Scripts/My_Game.csproj");

    auto stored = load_project_manifest(root);
    // Loading yields a result holding an optional, so both layers are checked before `**stored`
    // opens them.
    ASSERT_TRUE(stored.ok() && stored->has_value());
    EXPECT_EQ(**stored, *manifest);
    auto scene = load_scene_file(root / "Scenes/first_person.zerel");
    ASSERT_TRUE(scene.ok()) << scene.error().one_line();
    EXPECT_EQ(scene->name, "My Game!");
    EXPECT_TRUE(scene->player_spawn.has_value());
    EXPECT_TRUE(fs::is_regular_file(root / "Scripts/My_Game.csproj"));
    EXPECT_TRUE(fs::is_regular_file(root / "Scripts/FirstPersonController.cs"));

    // Each texture is a 1254 by 1254 PNG of 8-bit RGB: the signature, then IHDR.
    for (std::string_view name : kStarterTextureNames) {
        // The limit is far above the 1 MiB used for text files: 1254 * 1254 * 3 bytes is about 4.5
        // MiB of pixels before compression.
        const std::string png = read_file_limited(root / "Textures" / name, 64 * kMiB).value_or("");
        // 33 bytes are the 8-byte signature plus the whole IHDR chunk: 4 for the length, 4 for the
        // type, 13 of data and 4 of checksum. Stopping here keeps the fixed offsets below inside
        // the string.
        ASSERT_GT(png.size(), 33u) << name;
        EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n") << name;
        EXPECT_EQ(png.substr(12, 4), "IHDR") << name;
        // PNG stores integers with the high byte first. Each char goes through `uint8_t` because a
        // signed char would extend its sign: 1254 is stored as 00 00 04 E6, and E6 must add 230,
        // not a negative number.
        auto be32 = [&](size_t at) {
            return uint32_t(uint8_t(png[at])) << 24 | uint32_t(uint8_t(png[at + 1])) << 16 |
                   uint32_t(uint8_t(png[at + 2])) << 8 | uint32_t(uint8_t(png[at + 3]));
        };
        EXPECT_EQ(be32(16), 1254u) << name;
        EXPECT_EQ(be32(20), 1254u) << name;
        EXPECT_EQ(png[24], 8) << name;  // bit depth
        EXPECT_EQ(png[25], 2) << name;  // RGB
    }
}

TEST(Scaffold, RustProjectNamesAndMissingSdk) {
    TempDir dir = test_folder();
    const fs::path root = dir.path() / "demo";
    // A name of blanks counts as none, so the project takes its folder's name, `demo`.
    auto manifest = scaffold_project({.root = root, .name = "   ", .empty = true, .rust = true}, kEngineRoot);
    ASSERT_TRUE(manifest.ok()) << manifest.error().one_line();
    EXPECT_EQ(manifest->name, "demo");
    EXPECT_EQ(manifest->start_scene, "Scenes/main.zerel");
    EXPECT_EQ(manifest->csharp_project, std::nullopt);
    const std::string toml = read_file_limited(root / "RustScripts/Cargo.toml", kMiB).value_or("");
    EXPECT_NE(toml.find("name = \"demo-game\"\n"), std::string::npos);
    // The dependency is written as a resolved absolute path, so the expected text is built from
    // the canonical form of the crate's folder.
    EXPECT_NE(toml.find(fmt::format("zerel-game = {{ path = \"{}\" }}",
                                    fs::canonical(kEngineRoot / "crates/zerel-game").string())),
              std::string::npos);
    auto scene = load_scene_file(root / "Scenes/main.zerel");
    ASSERT_TRUE(scene.ok());
    EXPECT_TRUE(scene->objects.empty());
    EXPECT_FALSE(scene->player_spawn.has_value());
    EXPECT_FALSE(fs::exists(root / "Textures"));

    // The SDK name itself is never the game's package name.
    EXPECT_NE(cargo_lock_text("zerel-project-game").find("name = \"zerel-project-game\""), std::string::npos);
    // `Zerel` has the slug `zerel`, and the usual `-game` suffix would make it `zerel-game`, the
    // name of the dependency itself. The package is called `zerel-project-game` instead.
    const fs::path clash = dir.path() / "clash";
    ASSERT_TRUE(
        scaffold_project({.root = clash, .name = "Zerel", .empty = true, .rust = true}, kEngineRoot).ok());
    EXPECT_NE(read_file_limited(clash / "RustScripts/Cargo.toml", kMiB)
                  .value_or("")
                  .find("name = \"zerel-project-game\""),
              std::string::npos);

    // Without the SDK the scene and textures are written, the manifest is not.
    const fs::path broken = dir.path() / "broken";
    // The temporary folder serves as the engine root and holds no `crates/zerel-game`, which makes
    // the Rust step fail after the refusal checks have passed.
    auto failed =
        scaffold_project({.root = broken, .name = std::nullopt, .empty = false, .rust = true}, dir.path());
    ASSERT_FALSE(failed.ok());
    EXPECT_TRUE(fs::is_directory(broken / "Scenes"));
    EXPECT_TRUE(fs::is_regular_file(broken / "Textures/brick_albedo.png"));
    EXPECT_FALSE(fs::exists(broken / "zerel-project.json"));
}

}  // namespace
}  // namespace zerel
