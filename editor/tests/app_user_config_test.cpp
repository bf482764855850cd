// The per-user files: last project, recent projects and scenes, palette history.
#include <gtest/gtest.h>

#include "core/fs/read_file.h"
#include "core/tests/concurrent_children.h"
#include "core/tests/scoped_env.h"
#include "core/tests/test_folder.h"
#include "editor/app/user_config.h"

namespace zerel::editor {
namespace {

namespace fs = std::filesystem;

class UserConfig : public ::testing::Test {
protected:
    UserConfig() {
        // The files land in a "zerel" folder below this one, which is the path `config` builds.
        env.set("XDG_CONFIG_HOME", (folder.path() / "config").c_str());
        env.set("APPDATA", nullptr);
    }
    fs::path config(const char* name) const { return folder.path() / "config" / "zerel" / name; }
    fs::path make_project(const std::string& name) {
        fs::create_directories(folder.path() / name / "Scenes");
        return folder.path() / name;
    }
    // A file that cannot be read gives a marker text, so a comparison fails with a readable value
    // instead of reaching into a failed result.
    std::string read(const char* name) const {
        Result<std::string> text = read_file_limited(config(name), 1 << 16);
        return text.ok() ? *text : "<missing>";
    }

    // Declared before `env`, because members are destroyed in reverse order: the environment
    // values go before the folder they point into.
    TempDir folder = test_folder();
    ScopedEnv env;
};

TEST_F(UserConfig, RememberProjectWritesBothFiles) {
    fs::path a = make_project("a");
    fs::path b = make_project("b");
    EXPECT_EQ(load_last_project(), std::nullopt);
    EXPECT_TRUE(load_recent_projects().empty());
    remember_project(a);
    std::vector<fs::path> list = remember_project(b);
    EXPECT_EQ(list, (std::vector<fs::path>{b, a}));
    // The last project is stored bare, while each line of the recent list ends in a newline.
    EXPECT_EQ(read("last-project"), b.string());
    EXPECT_EQ(read("recent-projects"), b.string() + "\n" + a.string() + "\n");
    EXPECT_EQ(load_last_project(), b);
    // The same folder spelled with a trailing separator replaces its entry.
    list = remember_project(a.string() + "/");
    // Two entries, not three: "a/" and "a" count as one folder.
    EXPECT_EQ(list.size(), 2u);
    // Leaves out the project passed as second argument, so of a and b only b remains.
    EXPECT_EQ(recent_project_entries(list, a), (std::vector<fs::path>{b}));
}

TEST_F(UserConfig, DamagedOrStaleFilesReadAsEmpty) {
    fs::path a = make_project("a");
    // Trailing newlines are dropped on reading, but the space in the next case counts as part of
    // the name, and no folder has that name.
    write_text(config("last-project"), a.string() + "\n\n");
    EXPECT_EQ(load_last_project(), a);
    write_text(config("last-project"), a.string() + " ");
    EXPECT_EQ(load_last_project(), std::nullopt);
    // These bytes cannot occur in UTF-8.
    write_text(config("last-project"), "\xff\xfe");
    EXPECT_EQ(load_last_project(), std::nullopt);

    std::string lines;
    // Thirteen lines in all: one folder that does not exist, then twelve that do. Ten come back,
    // starting with p0, so the missing folder is skipped before the limit of ten is applied, and
    // the "\r" does not end up in the path.
    for (int i = 0; i < 12; ++i) lines += make_project("p" + std::to_string(i)).string() + "\r\n";
    write_text(config("recent-projects"), (folder.path() / "gone").string() + "\n" + lines);
    std::vector<fs::path> recent = load_recent_projects();
    ASSERT_EQ(recent.size(), 10u);
    EXPECT_EQ(recent[0], folder.path() / "p0");
}

TEST_F(UserConfig, RecentScenesKeepExistingFilesNewestFirst) {
    fs::path project = make_project("a");
    std::vector<fs::path> scenes;
    // Eleven scenes go into a list that holds ten: 10 ends up in front and 0 falls off the end.
    for (int i = 0; i < 11; ++i) {
        fs::path scene = project / "Scenes" / (std::to_string(i) + ".zerel");
        write_text(scene, "x");
        remember_recent_scene(scenes, scene);
    }
    ASSERT_EQ(scenes.size(), 10u);
    EXPECT_EQ(scenes.front(), project / "Scenes" / "10.zerel");
    // The "." is resolved before comparing, so scene 5 moves to the front instead of being added a
    // second time.
    remember_recent_scene(scenes, project / "Scenes" / "." / "5.zerel");
    EXPECT_EQ(scenes.front(), project / "Scenes" / "5.zerel");
    EXPECT_EQ(scenes.size(), 10u);
    // Remembering does not check that the file exists; loading does. This entry pushes scene 1
    // out, leaving missing, 5, 10, 9, 8, 7, 6, 4, 3, 2 on file.
    remember_recent_scene(scenes, "relative/missing.zerel");
    EXPECT_EQ(scenes.front(), fs::path("relative/missing.zerel"));

    fs::remove(project / "Scenes" / "9.zerel");
    fs::create_directory(project / "Scenes" / "folder.zerel");
    std::vector<fs::path> loaded = load_recent_scenes();
    EXPECT_EQ(loaded.size(), 8u);  // the missing file, the deleted one and the dropped tenth are gone
    EXPECT_EQ(loaded.front(), project / "Scenes" / "5.zerel");
}

TEST_F(UserConfig, NoBaseFolderMeansNothingIsWritten) {
    env.set("XDG_CONFIG_HOME", nullptr);
    env.set("HOME", nullptr);
    fs::path a = make_project("a");
    // The caller still gets its updated list even though there is nowhere to store it.
    EXPECT_EQ(remember_project(a), std::vector<fs::path>{a});
    EXPECT_FALSE(fs::exists(folder.path() / "config"));
    // A relative home is refused as well; otherwise the files would appear below whatever folder
    // the program was started in.
    env.set("HOME", "relative-home");
    remember_project(a);
    EXPECT_FALSE(fs::exists("relative-home"));
}

// Editors that record at the same moment (eight started at once, say) each add their entry to the list
// as the file holds it: none is lost.
TEST_F(UserConfig, ProcessesRecordingAtOnceKeepEveryEntry) {
    // Must not exceed the shortest list limit, the eight palette keys; with more, entries would be
    // dropped by the limit and look like lost writes.
    constexpr int kProcesses = 8;
    std::vector<fs::path> projects, scenes;
    for (int i = 0; i < kProcesses; ++i) {
        projects.push_back(make_project("p" + std::to_string(i)));
        scenes.push_back(projects.back() / "Scenes" / "main.zerel");
        write_text(scenes.back(), "x");
    }
    const struct {
        const char* file;
        std::function<void(int)> record;
    } cases[] = {
        {"recent-projects", [&](int i) { remember_project(projects[i]); }},
        {"recent-scenes",
         [&](int i) {
             // Each child starts from an empty list, so the other entries can only come from the
             // file. Writing back just this list would leave a single line.
             std::vector<fs::path> list;
             remember_recent_scene(list, scenes[i]);
         }},
        {"palette-recent",
         [&](int i) {
             std::vector<std::string> list;
             remember_palette_key(list, "key" + std::to_string(i));
         }},
    };
    for (const auto& c : cases) {
        // A race does not show on every run, so each file gets ten tries, each from a removed
        // file.
        for (int round = 0; round < 10; ++round) {
            fs::remove(config(c.file));
            ASSERT_TRUE(run_children_at_once(kProcesses, [&](int i) {
                c.record(i);
                return true;
            }));
            const std::string text = read(c.file);
            // One newline per entry, so a count below eight means that one process overwrote
            // another's line.
            EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), kProcesses)
                << c.file << " round " << round << ":\n"
                << text;
        }
    }
    // Checks the last round through the loaders too, which drop paths that do not exist, so a
    // garbled line would show here.
    EXPECT_EQ(load_recent_projects().size(), size_t(kProcesses));
    EXPECT_EQ(load_recent_scenes().size(), size_t(kProcesses));
    EXPECT_EQ(load_palette_recent().size(), size_t(kProcesses));
}

TEST_F(UserConfig, PaletteRecent) {
    // The blank line is skipped and the order of the file is kept.
    write_text(config("palette-recent"), "scene.save\n\nview.frame\n");
    EXPECT_EQ(load_palette_recent(), (std::vector<std::string>{"scene.save", "view.frame"}));
    // Only the first eight non-empty lines are kept; a "\r\n" line end is accepted.
    write_text(config("palette-recent"), "a\r\nb\n\nc\nd\ne\nf\ng\nh\ni\nj\n");
    EXPECT_EQ(load_palette_recent(), (std::vector<std::string>{"a", "b", "c", "d", "e", "f", "g", "h"}));
}

}  // namespace
}  // namespace zerel::editor
