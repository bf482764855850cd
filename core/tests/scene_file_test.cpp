// Scene files: loading with validation and version rules, atomic saving.
#include <gtest/gtest.h>

#include <fstream>
#include <limits>

#include "core/fs/read_file.h"
#include "core/fs/temp_file.h"
#include "core/scene/scene_file.h"
#include "core/scene/scene_json.h"
#include "core/tests/scene_test_support.h"

namespace zerel {
namespace {

using testing::message_of;

// Checks loading and saving of scene files against real files in a temporary folder made for the
// running test. SetUp creates the folder, and write and entries then work inside it; dir()
// dereferences an optional that is empty before SetUp, so it must not be called earlier. Loads are
// judged by their message, where "ok" stands for success. Saves are judged by the text on disk, by
// a reload compared with the source scene, and by the names left in the folder.
class SceneFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_.emplace(TempDir::create(::testing::TempDir(), {"zerel-scene-test-"}).value());
    }
    std::filesystem::path dir() const { return dir_->path(); }

    std::filesystem::path write(const std::string& name, const std::string& text) {
        const std::filesystem::path path = dir() / name;
        // The unnamed stream closes at the end of this statement, so the file is complete when the
        // path is returned. Binary mode keeps the bytes exactly as the test gave them.
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    static std::string read(const std::filesystem::path& path) {
        // A failed read comes back as empty text, so a check for non-empty text also shows that
        // the file could be read.
        return read_file_limited(path, kMiB).value_or("");
    }
    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        // The listing is not recursive but does include dot files, so a leftover .zerel-save- file
        // would show up in it. Directory order is unspecified, hence the sort below.
        for (const auto& entry : std::filesystem::directory_iterator(dir()))
            names.push_back(entry.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    std::optional<TempDir> dir_;
};

// Two cubes; the second may be parented or carry a generated tag.
Scene two_cubes(uint32_t version, bool parented, bool generated) {
    Scene scene = testing::scene_with_cubes(2);
    scene.version = version;
    // A generated object is put under cube 1 even when parented is false, so that it sits below
    // the object its tag names as node 1.
    if (parented || generated) scene.objects[1].parent = 1;
    if (generated) {
        scene.objects[0].primitive = PrimitiveKind::Empty;
        scene.objects[0].generator = Generator{};
        scene.objects[0].generator->op = "scatter";
        scene.objects[1].generated = GeneratedTag{1, "a", 0};
    }
    return scene;
}

TEST_F(SceneFileTest, LoadOutcomes) {
    const std::string flat = write_scene_json(two_cubes(1, false, false));
    struct Case {
        std::string name;
        std::string text;
        std::string message;
    };
    // The scene text ends in a brace without a newline, so with N newlines the extra brace stands
    // on line N + 2: 10 newlines make 11 lines, and the added newline opens the twelfth. For the
    // blank text the column counts the one space after the newline.
    const Case cases[] = {
        {"trailing whitespace", flat + "\n   ", "ok"},
        {"second brace", flat + "\n}",
         fmt::format("trailing characters at line {} column 1",
                     std::count(flat.begin(), flat.end(), '\n') + 2)},
        {"empty", "", "EOF while parsing a value at line 1 column 0"},
        {"blank", " \n ", "EOF while parsing a value at line 2 column 1"},
        {"version 4", write_scene_json(two_cubes(4, false, false)),
         "Unsupported scene version 4 (this engine reads up to 3)"},
        {"v1 parent", write_scene_json(two_cubes(1, true, false)),
         "Version 1 scenes cannot have parents; set \"version\": 2"},
        {"v2 parent", write_scene_json(two_cubes(2, true, false)), "ok"},
        {"v2 generated", write_scene_json(two_cubes(2, true, true)), "Generators need scene version 3"},
        {"v3 generated", write_scene_json(two_cubes(3, true, true)), "ok"},
    };
    for (const Case& c : cases) {
        // The outcome must not depend on the extension, so the same text is loaded under three of
        // them.
        for (const char* extension : {".zerel", ".prail", ".txt"}) {
            const auto path = write(c.name + extension, c.text);
            EXPECT_EQ(message_of(load_scene_file(path)), c.message) << c.name << extension;
        }
    }
    // Validation runs before the version rules.
    Scene both = two_cubes(1, true, false);
    // A parent at version 1 is refused on its own, so a metallic of 2 gives the scene a second
    // fault, and the message tells which check came first.
    both.objects[0].material.metallic = 2;
    EXPECT_EQ(message_of(load_scene_file(write("both.zerel", write_scene_json(both)))),
              "Invalid metallic on Cube 1");
    const auto missing = dir() / "missing.zerel";
    EXPECT_EQ(message_of(load_scene_file(missing)),
              "Reading " + missing.string() + ": No such file or directory (os error 2)");
}

TEST_F(SceneFileTest, SavedVersions) {
    struct Case {
        uint32_t version;
        bool parented, generated;
        uint32_t written;
    };
    // The written version follows from the content: a generator gives 3 and a parent gives 2. A
    // flat scene at 3 drops to 2, while one at 1 stays there. Version 1 with a parent, which the
    // loader refuses, is therefore written as 2 and can be loaded again.
    for (const Case& c : std::vector<Case>{{3, true, false, 2},
                                           {3, false, false, 2},
                                           {2, false, false, 2},
                                           {1, false, false, 1},
                                           {1, true, false, 2},
                                           {1, true, true, 3}}) {
        const Scene scene = two_cubes(c.version, c.parented, c.generated);
        const auto path = dir() / "v.zerel";
        // The path is reused, so from the second case on the save replaces an existing file.
        ASSERT_TRUE(save_scene_file(scene, path).ok());
        EXPECT_EQ(scene.version, c.version);
        const std::string text = read(path);
        EXPECT_TRUE(text.starts_with("{\n  \"viewmodel\": {")) << c.version;
        EXPECT_EQ(text.back(), '}');
        EXPECT_NE(text.find(fmt::format("\"version\": {},", c.written)), std::string::npos) << c.version;
        Scene loaded = load_scene_file(path).value();
        EXPECT_EQ(loaded.version, c.written);
        // The version is the one field allowed to differ after the round trip; with it set back,
        // the whole scene can be compared.
        loaded.version = c.version;
        EXPECT_EQ(loaded, scene);
    }
    ASSERT_TRUE(save_scene_file(first_person_scene(), dir() / "fp.prail").ok());
    EXPECT_EQ(load_scene_file(dir() / "fp.prail").value(), first_person_scene());
}

TEST_F(SceneFileTest, RefusedSavesTouchNothing) {
    const auto target = write("kept.zerel", "previous");
    Scene invalid = two_cubes(1, false, false);
    // NaN has to be refused too, although a test such as scale <= 0 is false for it.
    invalid.objects[0].transform.scale[0] = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(message_of(save_scene_file(invalid, target)), "Scale must be positive on Cube 1");
    // Scale is made valid again, as its error could otherwise hide the one for exposure.
    invalid.objects[0].transform.scale[0] = 1;
    invalid.exposure = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(message_of(save_scene_file(invalid, dir() / "new" / "folder" / "s.zerel")), "Invalid exposure");
    EXPECT_EQ(read(target), "previous");
    // Had the refused save created its target folders, "new" would be listed here.
    EXPECT_EQ(entries(), (std::vector<std::string>{"kept.zerel"}));

    // The injected rename fails at the step that would put the new content in place, so the target
    // must keep its old text and no temporary file may stay behind.
    const RenameFile failing_rename = [](const std::filesystem::path&,
                                         const std::filesystem::path&) -> Status {
        return Error("Permission denied (os error 13)");
    };
    EXPECT_EQ(message_of(save_scene_file(two_cubes(1, false, false), target, failing_rename)),
              "Permission denied (os error 13)");
    EXPECT_EQ(read(target), "previous");
    EXPECT_EQ(entries(), (std::vector<std::string>{"kept.zerel"}));
}

TEST_F(SceneFileTest, SavesCreateFoldersAndUseTheCurrentFolder) {
    const auto nested = dir() / "a" / "b" / "s.zerel";
    ASSERT_TRUE(save_scene_file(two_cubes(1, false, false), nested).ok());
    EXPECT_TRUE(std::filesystem::is_regular_file(nested));

    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(dir());
    // A bare name has an empty parent path, which the save must take as the current folder.
    const Status bare = save_scene_file(two_cubes(1, false, false), "bare.zerel");
    // The working folder belongs to the whole process, so it is put back before the assertion,
    // which leaves the test on failure.
    std::filesystem::current_path(previous);
    ASSERT_TRUE(bare.ok()) << message_of(bare);
    EXPECT_EQ(entries(), (std::vector<std::string>{"a", "bare.zerel"}));
}

TEST_F(SceneFileTest, SavesAndProjectOpeningsRemoveWhatKilledSavesLeft) {
    namespace fs = std::filesystem;
    const fs::path root = dir();
    const auto old = fs::file_time_type::clock::now() - kStaleTempAge - std::chrono::hours(1);
    auto left = [&](const fs::path& relative, bool aged) {
        fs::create_directories((root / relative).parent_path());
        std::ofstream(root / relative) << "partial";
        // Set after the stream has closed, since writing would move the time forward again.
        if (aged) fs::last_write_time(root / relative, old);
        return root / relative;
    };
    const fs::path in_scenes = left("Scenes/.zerel-save-Kill01", true);
    const fs::path deeper = left("Levels/north/.zerel-save-Kill02", true);
    const fs::path hidden = left(".zerel/cache/.zerel-save-Kill03", true);
    const fs::path fresh = left("Scenes/.zerel-save-Other1", false);  // perhaps another editor saving now
    // Following this link would reach Kill02 a second time, through Scenes/link/north.
    fs::create_directory_symlink(root / "Levels", root / "Scenes/link");

    // Kill01 and Kill02 count; Kill03 lies under the .zerel folder and Other1 is too young.
    EXPECT_EQ(find_stale_scene_saves(root).size(), 2u);
    ASSERT_TRUE(save_scene_file(two_cubes(1, false, false), root / "Scenes/main.zerel").ok());
    EXPECT_FALSE(fs::exists(in_scenes));
    EXPECT_TRUE(fs::exists(deeper));  // a save cleans its own folder only
    EXPECT_EQ(find_stale_scene_saves(root), std::vector<fs::path>{deeper});
    EXPECT_EQ(remove_stale_scene_saves(root), std::vector<fs::path>{deeper});
    EXPECT_TRUE(fs::exists(fresh));
    EXPECT_TRUE(fs::exists(hidden));
    EXPECT_EQ(read(root / "Scenes/main.zerel").empty(), false);
}

}  // namespace
}  // namespace zerel
