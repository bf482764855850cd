// The project manifest, start-scene discovery and the shared path rules.
#include <gtest/gtest.h>

#include <fstream>

#include "core/fs/read_file.h"
#include "core/fs/temp_file.h"
#include "core/scene/project_manifest.h"
#include "core/tests/scene_test_support.h"

namespace zerel {
namespace {

using testing::message_of;

// Gives each test its own new project root, so manifests, scenes and links left by one test cannot
// change what another one finds.
class ManifestTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_.emplace(TempDir::create(::testing::TempDir(), {"zerel-project-test-"}).value());
    }
    std::filesystem::path root() const { return dir_->path(); }
    // Creates the missing parent folders and replaces a file that exists. Binary mode keeps
    // newlines and invalid UTF-8 bytes exactly as given. The stream is a temporary, so it is
    // flushed and closed by the end of the statement, before the loader opens the file.
    void write(const std::string& relative, const std::string& text) {
        const std::filesystem::path path = root() / relative;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }
    // A failed read gives an empty text, so a missing file shows up as a mismatch in the
    // comparison that follows instead of ending the test here.
    std::string read(const std::string& relative) const {
        return read_file_limited(root() / relative, kMiB).value_or("");
    }

private:
    // Optional because the folder is made in SetUp, after the fixture has been constructed.
    std::optional<TempDir> dir_;
};

TEST_F(ManifestTest, LoadingAndItsErrors) {
    // The Result tells whether loading failed and the optional inside it whether there is a
    // manifest. No file is a success without a value, and so is a folder that bears the manifest's
    // name.
    EXPECT_FALSE(load_project_manifest(root()).value().has_value());
    std::filesystem::create_directory(root() / kManifestFileName);
    EXPECT_FALSE(load_project_manifest(root()).value().has_value());
    // The folder has to go first, or the file of the same name could not be written.
    std::filesystem::remove(root() / kManifestFileName);

    write(kManifestFileName, R"({"name": "Demo", "start_scene": "Scenes/main.zerel", "other": 1})");
    // Only the name and the start scene are required. An absent version counts as 1, absent asset
    // folders become the default list, and the unknown key `other` is skipped.
    const ProjectManifest minimal = load_project_manifest(root()).value().value();
    EXPECT_EQ(minimal.version, 1u);
    EXPECT_FALSE(minimal.script_backend.has_value());
    EXPECT_EQ(minimal.asset_folders, default_asset_folders());
    EXPECT_FALSE(minimal.csharp_project.has_value());

    // Errors found while parsing carry this prefix and a line and column. Rules checked on the
    // finished record start with the bare manifest name and have no position, and invalid UTF-8 is
    // reported with the full path but without "Reading".
    const std::string reading = "Reading " + (root() / kManifestFileName).string() + ": ";
    struct Case {
        std::string text;
        std::string message;
    };
    // A name of blanks counts as empty. The project extension is compared by case, so `G.CSPROJ`
    // is refused. `[1, "D"]` reports length 2 because start_scene, at index 2, is the first
    // required element it lacks.
    const Case cases[] = {
        {R"({"version": 2, "name": "D", "start_scene": "s.zerel"})",
         "zerel-project.json: unsupported version 2"},
        {R"({"name": "   ", "start_scene": "s.zerel"})", "zerel-project.json: name is empty"},
        {R"({"name": "D", "name": "E", "start_scene": "s.zerel"})",
         reading + "duplicate field `name` at line 1 column 20"},
        {R"({"name": "D"})", reading + "missing field `start_scene` at line 1 column 13"},
        {R"([1, "D"])",
         reading + "invalid length 2, expected struct ProjectManifest with 6 elements at line 1 column 8"},
        {R"({"name": "D", "start_scene": "s.zerel", "script_backend": "python"})",
         reading + "unknown variant `python`, expected `csharp` or `rust` at line 1 column 66"},
        {R"({"name": "D", "start_scene": "s.zerel", "csharp_project": "Scripts/G.CSPROJ"})",
         "zerel-project.json: csharp_project must name a .csproj file"},
        {R"({"name": "D", "start_scene": "s.zerel", "csharp_project": "../G.csproj"})",
         "zerel-project.json: csharp_project must be a project-relative path without '..'"},
        {R"({"name": "D", "start_scene": "/abs.zerel"})",
         "zerel-project.json: start_scene must be a project-relative path without '..'"},
        {R"({"name": "D", "start_scene": "s.zerel", "asset_folders": ["A", ""]})",
         "zerel-project.json: asset_folders must be a project-relative path without '..'"},
        {"{\"name\": \"\xff\", \"start_scene\": \"s\"}",
         (root() / kManifestFileName).string() + " is not valid UTF-8"},
    };
    for (const Case& c : cases) {
        write(kManifestFileName, c.text);
        EXPECT_EQ(message_of(load_project_manifest(root())), c.message) << c.text;
    }
}

TEST_F(ManifestTest, SavingWritesTheWrittenForm) {
    ProjectManifest manifest;
    manifest.name = "Demo";
    manifest.start_scene = "Scenes/main.zerel";
    // An empty list must still be written. If its key were left out, loading would put the default
    // folders in its place and the round trip would fail.
    manifest.asset_folders = {};
    ASSERT_TRUE(save_project_manifest(manifest, root()).ok());
    // Unset optional fields are omitted instead of written as null, and the file ends with a
    // newline.
    EXPECT_EQ(read(kManifestFileName),
              "{\n  \"version\": 1,\n  \"name\": \"Demo\",\n  \"start_scene\": \"Scenes/main.zerel\",\n"
              "  \"asset_folders\": []\n}\n");
    EXPECT_EQ(load_project_manifest(root()).value(), manifest);

    manifest.script_backend = ScriptBackend::Csharp;
    manifest.csharp_project = "Scripts/Game.csproj";
    ASSERT_TRUE(save_project_manifest(manifest, root()).ok());
    EXPECT_NE(read(kManifestFileName).find("  \"script_backend\": \"csharp\",\n"), std::string::npos);
    EXPECT_EQ(load_project_manifest(root()).value(), manifest);
    // The assembly takes its name from the project file, so `Scripts/Game.csproj` gives `Game.dll`
    // under `.zerel/scripts`. It is computed without a build having made it.
    EXPECT_EQ(manifest.scripts_assembly_path(root()), root() / ".zerel" / "scripts" / "Game.dll");
    // The field is set, yet there is no path: no `Scripts/Game.csproj` has been created under this
    // root.
    EXPECT_FALSE(manifest.csharp_project_path(root()).has_value());

    manifest.name = " ";
    // Saving validates too, so a manifest that loading would refuse is not written.
    EXPECT_EQ(message_of(save_project_manifest(manifest, root())), "zerel-project.json: name is empty");
    // One entry, the manifest of the earlier save, is all the root may hold: neither the good
    // saves nor the refused one may leave a temporary file behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(root()), {}), 1);
}

TEST_F(ManifestTest, InferenceAndBrokenManifests) {
    // B is created before A so that the expected `A.csproj` shows a choice by name and not by
    // creation order.
    write("Scripts/B.csproj", "");
    write("Scripts/A.csproj", "");
    write("RustScripts/Cargo.toml", "");
    ProjectManifest inferred = infer_project_manifest(root());
    EXPECT_EQ(inferred.name, root().filename().string());
    EXPECT_EQ(inferred.csharp_project, std::optional<std::string>("Scripts/A.csproj"));
    // Both kinds of script project are present here, and C# wins. Rust is inferred below once the
    // Scripts folder is gone.
    EXPECT_EQ(inferred.script_backend, std::optional<ScriptBackend>(ScriptBackend::Csharp));
    EXPECT_EQ(inferred.start_scene, "Scenes/first_person.zerel");

    std::filesystem::remove_all(root() / "Scripts");
    EXPECT_EQ(infer_project_manifest(root()).script_backend,
              std::optional<ScriptBackend>(ScriptBackend::Rust));
    // The filesystem root has no last component to take a name from, so the fixed name is used.
    EXPECT_EQ(infer_project_manifest("/").name, "Game");

    const std::string broken = R"({"name": "D", "name": "E", "start_scene": "s.zerel"})";
    write(kManifestFileName, broken);
    // A broken manifest does not stop the project from opening: the values are inferred from the
    // folders and the parse error becomes a warning.
    const LoadedManifest loaded = load_or_infer_project(root());
    EXPECT_EQ(loaded.manifest.name, root().filename().string());
    ASSERT_TRUE(loaded.warning.has_value());
    EXPECT_NE(loaded.warning->find("duplicate field `name`"), std::string::npos) << *loaded.warning;
    // The file must stay as it was, since writing the inferred manifest over it would destroy what
    // the user could still repair.
    EXPECT_EQ(read(kManifestFileName), broken);
    // Having no manifest at all is a normal case and gives no warning.
    EXPECT_FALSE(load_or_infer_project(root() / "Scenes").warning.has_value());
    EXPECT_EQ(project_load_warnings(root()), std::vector<std::string>{*loaded.warning});
}

// The warning is the read error with its causes, then what the project falls back to.
TEST_F(ManifestTest, UnreadableManifestWarningNamesTheErrorAndTheFallBack) {
    const std::string path = (root() / kManifestFileName).string();
    struct Case {
        std::string text;
        std::string warning;
    };
    // One case for each stage that can fail: the JSON syntax, the UTF-8 check and the rules on the
    // finished record. In `"\xff{}"` the brace is not a hex digit, so the escape ends before it.
    const Case cases[] = {
        {"{ broken", "Reading " + path + ": key must be a string at line 1 column 3"},
        {"\xff{}", path + " is not valid UTF-8"},
        {R"({"name": " ", "start_scene": "s.zerel"})", "zerel-project.json: name is empty"},
    };
    for (const Case& c : cases) {
        write(kManifestFileName, c.text);
        EXPECT_EQ(load_or_infer_project(root()).warning,
                  std::optional<std::string>(c.warning + "; using the folder layout instead"))
            << c.text;
    }
}

TEST_F(ManifestTest, AssetFoldersLeadingOutAreLeftOutAndNamed) {
    // Named after the unique root so that it cannot collide with the folder of another run, and
    // placed beside the root so that it really lies outside.
    const std::filesystem::path outside = root().parent_path() / (root().filename().string() + "-outside");
    std::filesystem::create_directories(outside);
    std::filesystem::create_directory_symlink(outside, root() / "Audio");
    std::filesystem::create_directories(root() / "Library");
    // A link by itself is no reason to refuse: Models points to a folder inside the root and is
    // kept, while Audio, which points outside, is dropped.
    std::filesystem::create_directory_symlink(root() / "Library", root() / "Models");
    const ProjectManifest manifest = load_or_infer_project(root()).manifest;
    std::vector<std::string> warnings;
    const std::vector<std::filesystem::path> folders = contained_asset_folders(manifest, root(), &warnings);
    // Folders are returned under the root by their manifest names, so Models is not replaced by
    // its target Library. Assets, Textures and Effects are listed although they were not created.
    EXPECT_EQ(folders, (std::vector<std::filesystem::path>{root() / "Assets", root() / "Textures",
                                                           root() / "Effects", root() / "Models"}));
    const std::vector<std::string> expected{fmt::format(
        "zerel-project.json: asset folder Audio leads out of the project folder {}; it is not read",
        root().string())};
    EXPECT_EQ(warnings, expected);
    EXPECT_EQ(project_load_warnings(root()), expected);
    // The folder lies outside the fixture's own directory and so has to be removed here.
    std::filesystem::remove_all(outside);
}

TEST_F(ManifestTest, StartSceneDiscovery) {
    // With no scene on disk the result is still a path, the conventional one, so callers cannot
    // take it as proof that the file exists.
    EXPECT_EQ(discover_start_scene(root()), root() / "Scenes" / "first_person.zerel");
    write("Scenes/b.zerel", "");
    write("Scenes/a.zerel", "");
    write("Scenes/c.prail", "");
    // Neither preferred name is there yet, so the first by name is taken although b was written
    // first.
    EXPECT_EQ(discover_start_scene(root()), root() / "Scenes" / "a.zerel");
    write("Scenes/playground.zerel", "");
    write("Scenes/first_person.prail", "");
    // `first_person` beats both `playground` and the alphabetically earlier `a`, and it does so
    // even with the `.prail` extension.
    EXPECT_EQ(discover_start_scene(root()), root() / "Scenes" / "first_person.prail");
}

TEST(ProjectPaths, RulesOfTexts) {
    struct Case {
        std::string text;
        bool relative;
    };
    // Repeated slashes, an inner `.` and a trailing slash are tolerated, but a leading `./` is
    // not. Drive letters and backslashes are refused on every platform, which keeps a project
    // portable. The NUL case passes its length, as a plain literal would be cut to "a".
    for (const Case& c : std::vector<Case>{{"Textures/a.png", true},
                                           {"a//b", true},
                                           {"a/./b", true},
                                           {"a/", true},
                                           {"", false},
                                           {"./a", false},
                                           {"/a", false},
                                           {"a/../b", false},
                                           {"..", false},
                                           {"C:/x", false},
                                           {"a\\b", false},
                                           {std::string("a\0b", 3), false}}) {
        EXPECT_EQ(is_project_relative_path(c.text), c.relative) << c.text;
    }
    struct Name {
        std::string in, out;
    };
    // The trailing `!` leaves no underscore at the end, and a name with nothing usable becomes
    // "Game". Letters beyond ASCII are kept, and the trimming covers Unicode blanks such as
    // U+3000.
    for (const Name& c : std::vector<Name>{{"My Game!", "My_Game"},
                                           {"***", "Game"},
                                           {"Caf\u00e9-2", "Caf\u00e9-2"},
                                           {"\u3000 Spiel \t", "Spiel"}}) {
        EXPECT_EQ(sanitize_file_name(c.in), c.out) << c.in;
    }
    EXPECT_EQ(project_relative_string("/p/root", "/p/root/Scenes/a.zerel"), "Scenes/a.zerel");
    EXPECT_EQ(project_relative_string("/p/root", "/p/root"), "");
}

}  // namespace
}  // namespace zerel
