// Project file listing and atomic JSON writes.
#include <gtest/gtest.h>

#include <algorithm>

#include "core/fs/read_file.h"
#include "core/tests/test_folder.h"
#include "editor/app/project_files.h"

namespace zerel::editor {
namespace {

namespace fs = std::filesystem;

// Lists from the root itself: it is passed both as the base of the relative names and as the
// folder to read, at depth 0. The names are sorted because directory order is unspecified.
std::vector<std::string> listing(const fs::path& root, size_t limit = kProjectListingLimit) {
    std::vector<std::string> files;
    Status listed = list_project_files(root, root, 0, files, limit);
    EXPECT_TRUE(listed.ok()) << listed.error().one_line();
    std::sort(files.begin(), files.end());
    return files;
}

TEST(ProjectListing, LeavesOutHiddenBuildPackageFoldersAndLinks) {
    TempDir folder = test_folder();
    const fs::path root = folder.path();
    for (const char* path : {".git/config", "target/x", "bin/x", "obj/x", "node_modules/x",
                             "Scenes/main.zerel", "bin", ".env", "Bin/kept.txt", "Scenes/.hidden"}) {
        // "bin" is already there as a folder, made by "bin/x", so writing a file of that name is
        // skipped here and done below.
        if (fs::exists(root / path)) continue;
        write_text(root / path, "x");
    }
    // The folder gives way to a plain file, which shows that the name "bin" is left out for files
    // too.
    fs::remove_all(root / "bin");
    write_text(root / "bin", "a file named bin");
    fs::create_directory_symlink(root / "Scenes", root / "Linked");
    fs::create_symlink(root / "Scenes" / "main.zerel", root / "link.zerel");
    // "Bin" is kept, so names are compared with their case. Neither link is listed, whether it
    // leads to a folder or to a file.
    EXPECT_EQ(listing(root), (std::vector<std::string>{"Bin/kept.txt", "Scenes/main.zerel"}));
}

TEST(ProjectListing, DepthLimit) {
    TempDir folder = test_folder();
    fs::path nested = folder.path();
    // Each level holds one file, f0 in the root down to f19 at depth 19. Only f0 to f16 are
    // listed, and the cut is silent: listing() expects success.
    for (int level = 0; level < 20; ++level) {
        write_text(nested / ("f" + std::to_string(level)), "x");
        nested /= "d";
    }
    std::vector<std::string> files = listing(folder.path());
    EXPECT_EQ(files.size(), 17u);  // depths 0 to 16
    EXPECT_TRUE(
        std::any_of(files.begin(), files.end(), [](const std::string& f) { return f.ends_with("/f16"); }));
}

TEST(ProjectListing, EntryLimitIsCheckedPerFile) {
    TempDir folder = test_folder();
    for (int i = 0; i < 5; ++i) write_text(folder.path() / "one" / std::to_string(i), "x");
    EXPECT_EQ(listing(folder.path(), 5).size(), 5u);  // exactly the limit still lists
    write_text(folder.path() / "one" / "5", "x");
    std::vector<std::string> files;
    // The sixth file is the one too many. The call fails, but the five names found before it stay
    // in the output.
    Status listed = list_project_files(folder.path(), folder.path(), 0, files, 5);
    ASSERT_FALSE(listed.ok());
    EXPECT_EQ(listed.error().message(), "Project file listing exceeds 5 entries");
    EXPECT_EQ(files.size(), 5u);

    for (int i = 0; i < 1001; ++i) write_text(folder.path() / "many" / std::to_string(i), "");
    // Emptied so that the names left by the failed call play no part in the next check.
    files.clear();
    // Starts one folder down, with the depth to match. The limit of 1000 is chosen for the
    // message, which groups digits by thousands.
    Status thousands = list_project_files(folder.path(), folder.path() / "many", 1, files, 1000);
    ASSERT_FALSE(thousands.ok());
    EXPECT_EQ(thousands.error().message(), "Project file listing exceeds 1,000 entries");

    // A folder that is not there is an error and not an empty listing.
    Status missing = list_project_files(folder.path(), folder.path() / "missing", 0, files);
    EXPECT_FALSE(missing.ok());
}

TEST(AtomicWrite, CompactSortedAndNoTemporaryLeft) {
    TempDir folder = test_folder();
    const fs::path target = folder.path() / "doc.json";
    JsonMap first;
    first.insert_or_assign("b", 1u);
    first.insert_or_assign("a", JsonValue(JsonArray{JsonValue(true), JsonValue("x")}));
    ASSERT_TRUE(write_file_atomically(target, JsonValue(first)).ok());
    // The second write replaces longer content with shorter, so any bytes left over from the first
    // would show after "{}".
    ASSERT_TRUE(write_file_atomically(target, JsonValue(JsonMap())).ok());
    EXPECT_EQ(*read_file_limited(target, 100), "{}");
    ASSERT_TRUE(write_file_atomically(target, JsonValue(first)).ok());
    // The keys went in as b, a and come out as a, b, without spaces.
    EXPECT_EQ(*read_file_limited(target, 100), R"({"a":[true,"x"],"b":1})");
    // After three writes the target is the only entry, so no temporary file stays beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 1);
    // The parent folder is not created on the way; the write just fails.
    EXPECT_FALSE(write_file_atomically(folder.path() / "missing" / "doc.json", JsonValue()).ok());
}

}  // namespace
}  // namespace zerel::editor
