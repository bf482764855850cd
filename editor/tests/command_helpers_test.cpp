// The project path gate (with real symbolic links), id and axis parsing, the
// selection's JSON form and the missing-file check.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "editor/command/command_helpers.h"
#include "editor/tests/command_test_support.h"

namespace zerel {
namespace {

namespace fs = std::filesystem;
using command_testing::compact;
using command_testing::message_of;
using command_testing::parse;

// Checks the command helpers: path handling against real files, and the id, axis and selection
// functions on plain values. SetUp builds a temporary tree holding a project and a folder outside
// it, joined by the symbolic link Linked inside the project, and TearDown deletes it. The process
// id in the tree's name keeps test processes running side by side apart. resolve_project_path
// applies the rules on the text before it looks at links on disk.
class ProjectPathTest : public ::testing::Test {
protected:
    void SetUp() override {
        base_ = fs::temp_directory_path() / fmt::format("zerel-command-paths-{}", getpid());
        // Clears what an aborted run with the same process id may have left; a missing folder is
        // not an error for remove_all.
        fs::remove_all(base_);
        root_ = base_ / "project";
        fs::create_directories(root_ / "Scenes");
        fs::create_directories(base_ / "outside" / "deep");
        std::ofstream(root_ / "Scenes" / "main.zerel") << "{}";
        std::ofstream(base_ / "outside" / "secret.txt") << "x";
        fs::create_directory_symlink(base_ / "outside", root_ / "Linked");
    }
    void TearDown() override { fs::remove_all(base_); }

    fs::path base_;
    fs::path root_;
};

TEST_F(ProjectPathTest, RulesInOrder) {
    struct Case {
        std::string text;
        std::string expected;
    };
    // Any ".." is refused, even in "Scenes/../x", which would stay inside the project. "./Scenes"
    // gets the traversal message although it starts with a dot, so that rule comes before the one
    // on hidden names. The explicit length 3 keeps the zero byte in the string, which would
    // otherwise end at "a". Targets need not exist: "New/folder/file.txt" passes, while
    // "Linked/missing/new.txt" fails because its existing part leads out.
    const std::vector<Case> cases = {
        {"", "Path must be relative to the project without traversal"},
        {"../x.zerel", "Path must be relative to the project without traversal"},
        {"Scenes/../x", "Path must be relative to the project without traversal"},
        {"Scenes\\x", "Path must be relative to the project without traversal"},
        {"C:/x", "Path must be relative to the project without traversal"},
        {"/etc/passwd", "Path must be relative to the project without traversal"},
        {"./Scenes", "Path must be relative to the project without traversal"},
        {std::string("a\0b", 3), "Path must be relative to the project without traversal"},
        {".zerel/state", "Hidden project state is not exposed"},
        {"Scenes/.hidden", "Hidden project state is not exposed"},
        {"Linked/secret.txt", "Path escapes the project through a symlink"},
        {"Linked/missing/new.txt", "Path escapes the project through a symlink"},
        {"Linked", "Path escapes the project through a symlink"},
        {"Scenes/new.zerel", "ok"},
        {"Scenes/main.zerel", "ok"},
        {"New/folder/file.txt", "ok"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(message_of(resolve_project_path(root_, c.text)), c.expected) << c.text;
    }
    // The joined path, not the canonical one, comes back.
    EXPECT_EQ(resolve_project_path(root_, "Scenes/new.zerel").value(),
              fs::canonical(root_) / "Scenes/new.zerel");
    // A project root that does not exist gives an error result and no exception.
    EXPECT_FALSE(resolve_project_path(base_ / "nowhere", "a").ok());
}

TEST_F(ProjectPathTest, ReferencedFilesAndDisplayPaths) {
    ValidationContext context{root_, {}};
    check_referenced_file(context, 7, "Scenes/main.zerel");
    // An empty path means that nothing is referenced, so it adds no issue.
    check_referenced_file(context, 7, "");
    check_referenced_file(context, 8, "Textures/gone.png");
    // This file exists on disk, but outside the project, and is therefore reported as missing; the
    // absolute path below is treated the same way.
    check_referenced_file(context, std::nullopt, "../outside/secret.txt");
    check_referenced_file(context, 9, (base_ / "outside" / "secret.txt").string());
    ASSERT_EQ(context.issues.size(), 3u);
    EXPECT_EQ(context.issues[0].id, 8u);
    EXPECT_EQ(context.issues[0].field, "path");
    EXPECT_EQ(context.issues[0].severity, "error");
    EXPECT_EQ(context.issues[0].message, "Missing project file Textures/gone.png");
    EXPECT_EQ(context.issues[1].id, std::nullopt);
    EXPECT_EQ(context.issues[1].message, "Missing project file ../outside/secret.txt");

    EXPECT_EQ(display_project_path(root_, root_ / "Scenes" / "main.zerel"), "Scenes/main.zerel");
    // The temporary folder may itself be reached through a link, so the plain and the canonical
    // spelling of the root must both shorten to the same text.
    EXPECT_EQ(display_project_path(root_, fs::canonical(root_) / "Scenes" / "main.zerel"),
              "Scenes/main.zerel");
    EXPECT_EQ(display_project_path(root_, "/elsewhere/a.zerel"), "/elsewhere/a.zerel");
}

TEST_F(ProjectPathTest, EditorExecutablePath) {
    fs::path self = editor_executable_path().value();
    EXPECT_TRUE(fs::exists(self));
    // Linux adds this suffix to the link to a process's executable once the file is deleted or
    // replaced. It is cut here because the path without it exists; on the next line no such file
    // exists and the text stays whole.
    EXPECT_EQ(strip_deleted_suffix(self.string() + " (deleted)"), self);
    EXPECT_EQ(strip_deleted_suffix("/nowhere/editor (deleted)"), fs::path("/nowhere/editor (deleted)"));
    // A program really named so keeps its name.
    const fs::path named = base_ / "editor (deleted)";
    std::ofstream(named) << "x";
    // Both names now exist, so this fails if the suffix is cut merely because the shorter path is
    // there.
    std::ofstream(base_ / "editor") << "x";
    EXPECT_EQ(strip_deleted_suffix(named), named);
}

TEST(CommandHelpersTest, EntityIdsAndAxes) {
    struct IdCase {
        std::string arguments;
        std::string expected;  // the ids as compact JSON, or the message
    };
    // Duplicates are kept. An ids array takes precedence over id even when empty, while an ids
    // value of another type falls back to id. Entries that are negative, fractional or not numbers
    // are dropped, and 4294967301, which is 2^32 + 5, comes out as 5. Zero is accepted as an id.
    for (const IdCase& c : std::initializer_list<IdCase>{
             {R"({"ids":[3,3]})", "[3,3]"},
             {R"({"ids":[],"id":4})", "Give id or ids"},
             {R"({"ids":"x","id":4})", "[4]"},
             {R"({"ids":[-1,"a",2.5,4294967301]})", "[5]"},
             {R"({"id":0})", "[0]"},
             {R"({"id":-2})", "Give id or ids"},
             {"{}", "Give id or ids"},
             {"[]", "Give id or ids"},
         }) {
        Result<std::vector<uint32_t>> ids = parse_entity_ids(parse(c.arguments));
        EXPECT_EQ(ids ? compact(JsonArray(ids->begin(), ids->end())) : message_of(ids), c.expected)
            << c.arguments;
    }
    struct AxisCase {
        std::string arguments;
        std::string expected;
    };
    // Letters match in either case. A missing axis or one that is not a string means y, index 1; a
    // string other than the three letters is refused.
    for (const AxisCase& c : std::initializer_list<AxisCase>{
             {R"({"axis":"X"})", "0"},
             {"{}", "1"},
             {R"({"axis":3})", "1"},
             {R"({"axis":"z"})", "2"},
             {R"({"axis":"w"})", "Axis must be x, y or z"},
             {R"({"axis":"xy"})", "Axis must be x, y or z"},
         }) {
        Result<int> axis = parse_axis(parse(c.arguments));
        EXPECT_EQ(axis ? std::to_string(*axis) : message_of(axis), c.expected) << c.arguments;
    }
}

TEST(CommandHelpersTest, UniqueIdsAndSelectionJson) {
    std::vector<uint32_t> list = {9};
    const uint32_t given[] = {4, 7, 4, 2, 7};
    // The old content, 9, is replaced. Repeats are dropped and the order of first appearance is
    // kept, so 4, 7, 4, 2, 7 gives 4, 7, 2.
    set_unique_ids(list, given);
    EXPECT_EQ(list, (std::vector<uint32_t>{4, 7, 2}));

    struct Case {
        std::vector<uint32_t> selection;
        std::string expected;
    };
    // The primary is the last selected entry. The spawn marker is left out of ids and sets spawn
    // instead; when it comes last, primary is null even though an entity is selected, as with {3,
    // marker}. With {marker, 4} the primary is 4.
    for (const Case& c : std::initializer_list<Case>{
             {{}, R"({"ids":[],"primary":null,"spawn":false})"},
             {{kPlayerSpawnMarker}, R"({"ids":[],"primary":null,"spawn":true})"},
             {{kPlayerSpawnMarker, 4}, R"({"ids":[4],"primary":4,"spawn":true})"},
             {{3, 5}, R"({"ids":[3,5],"primary":5,"spawn":false})"},
             {{3, kPlayerSpawnMarker}, R"({"ids":[3],"primary":null,"spawn":true})"},
         }) {
        EXPECT_EQ(compact(selection_json(c.selection)), c.expected);
    }
}

}  // namespace
}  // namespace zerel
