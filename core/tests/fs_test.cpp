// Temporary files, atomic replacement, bounded reads and path containment.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <optional>
#include <regex>

#include <gtest/gtest.h>

#include "core/fs/atomic_write.h"
#include "core/fs/cache_entry.h"
#include "core/fs/contained_path.h"
#include "core/fs/read_file.h"
#include "core/fs/temp_file.h"

namespace zerel {
namespace {

namespace fs = std::filesystem;

// Gives each test a folder of its own, made before the test and removed with its contents when the
// fixture is destroyed. Tests can therefore use fixed file names and compare the full list of
// entries.
class FsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Creation can fail, and the fatal assertion then keeps the test body from running, so
        // dir() is not used while dir_ is empty.
        auto dir = TempDir::create(::testing::TempDir(), {"zerel-fs-test-"});
        ASSERT_TRUE(dir.ok()) << dir.error().one_line();
        dir_.emplace(std::move(dir).value());
    }

    const fs::path& dir() const { return dir_->path(); }

    // Directory order is unspecified, hence the sort. Dot files are listed too, which is how a
    // forgotten temporary shows up. Only the top level is read.
    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir()))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    // Replaces what was there. The stream is a temporary object that is flushed and closed at the
    // end of the statement, so the next line of a test already sees the contents.
    static void write(const fs::path& path, std::string_view text) {
        std::ofstream(path, std::ios::binary) << text;
    }

    // A failed read comes back as its error in angle brackets, so a comparison fails with the
    // reason shown instead of dereferencing a missing value.
    static std::string read(const fs::path& path) {
        auto bytes = read_file_limited(path, kProjectTextLimit);
        return bytes.ok() ? *bytes : "<" + bytes.error().one_line() + ">";
    }

    // Optional because the folder can only be made in SetUp, where failure can be reported, and
    // not when the fixture is constructed.
    std::optional<TempDir> dir_;
};

TEST_F(FsTest, AtomicWriteReplacesTheTargetAndLeavesNoTemporaryFile) {
    fs::path target = dir() / "level.zerel";
    write(target, "old");
    ASSERT_TRUE(write_file_atomically(target, "new contents", kSceneTempName).ok());
    EXPECT_EQ(read(target), "new contents");
    // The temporary is made beside the target, so the full listing would show one that was left
    // behind.
    EXPECT_EQ(entries(), std::vector<std::string>{"level.zerel"});
}

// A file given in pieces holds them one after another, empty ones and none at all included.
TEST_F(FsTest, AtomicWriteOfPiecesWritesThemInOrder) {
    const fs::path target = dir() / "model.zerelasset";
    const struct {
        std::vector<std::string_view> pieces;
        std::string_view file;
    } cases[] = {
        {{}, ""},
        {{"whole"}, "whole"},
        {{"head,", "", "one,", "two"}, "head,one,two"},
    };
    for (const auto& c : cases) {
        // Restores old contents before each case. For the case without pieces this proves that the
        // target becomes empty and is not simply left alone.
        write(target, "old");
        ASSERT_TRUE(write_file_atomically(target, c.pieces, kModelAssetTempName).ok()) << c.file;
        EXPECT_EQ(read(target), c.file);
        EXPECT_EQ(entries(), std::vector<std::string>{"model.zerelasset"});
    }
}

TEST_F(FsTest, FailedRenameKeepsTheOldFileAndRemovesTheTemporaryFile) {
    fs::path target = dir() / "level.zerel";
    write(target, "old");
    fs::path seen_temp;
    // Stands in for the rename, the last step of the write. Failing there tests the moment when
    // the new contents are complete but the target is still the old file.
    auto failing_rename = [&](const fs::path& from, const fs::path&) -> Status {
        seen_temp = from;
        EXPECT_TRUE(fs::exists(from));  // written and still there at the moment of the rename
        return Error("injected rename failure");
    };
    Status status = write_file_atomically(target, "new", kSceneTempName, failing_rename);
    ASSERT_FALSE(status.ok());
    // The error of the rename reaches the caller unchanged, with nothing put around it.
    EXPECT_EQ(status.error().one_line(), "injected rename failure");
    EXPECT_EQ(read(target), "old");
    EXPECT_FALSE(fs::exists(seen_temp));
    EXPECT_EQ(entries(), std::vector<std::string>{"level.zerel"});
}

// The missing folder is not created. The temporary is opened first, in the folder of the target,
// so the path in the error is the temporary's and not a.zerelasset.
TEST_F(FsTest, AtomicWriteIntoAMissingFolderFailsWithThePathTried) {
    Status status = write_file_atomically(dir() / "missing" / "a.zerelasset", "x", kModelAssetTempName);
    ASSERT_FALSE(status.ok());
    // Six characters of the name are random, so the message is matched by a pattern. It has to fit
    // the whole message, not a part of it.
    std::regex shape(
        R"(No such file or directory \(os error 2\) at path ".*/missing/\.zerel-asset-[A-Za-z0-9]{6}")");
    EXPECT_TRUE(std::regex_match(status.error().message(), shape)) << status.error().message();
}

TEST_F(FsTest, TemporaryNamesHavePrefixSixCharactersAndSuffix) {
    struct Case {
        TempName name;
        const char* pattern;
    };
    const Case cases[] = {
        {kSceneTempName, R"(\.zerel-save-[A-Za-z0-9]{6})"},
        {kModelAssetTempName, R"(\.zerel-asset-[A-Za-z0-9]{6})"},
        {kEffectTempName, R"(\.zerel-effect-[A-Za-z0-9]{6}\.zerelfx)"},
        {kSharedTempName, R"(\.tmp[A-Za-z0-9]{6})"},
        {{"zerel-generate-", ".json"}, R"(zerel-generate-[A-Za-z0-9]{6}\.json)"},
    };
    for (const auto& c : cases) {
        // Lives for one round of the loop and removes its file at the end of it, which the check
        // for an empty folder after the loop relies on.
        auto temp = TempFile::create(dir(), c.name);
        ASSERT_TRUE(temp.ok()) << c.pattern;
        EXPECT_TRUE(temp->path().is_absolute());
        // The file must be in the folder asked for and not in the system's temporary folder, since
        // a rename is only atomic within one file system.
        EXPECT_EQ(temp->path().parent_path(), dir());
        EXPECT_TRUE(std::regex_match(temp->path().filename().string(), std::regex(c.pattern)))
            << temp->path() << " " << c.pattern;
    }
    EXPECT_TRUE(entries().empty());  // every one removed when dropped
}

TEST_F(FsTest, ClashingNamesAreRedrawnUpToTheAttemptLimit) {
    write(dir() / ".tmpAAAAAA", "taken");
    int draws = 0;
    // Replaces the random draw, so each attempt gives the name that is already taken.
    auto always_taken = [&] {
        ++draws;
        return std::string("AAAAAA");
    };
    auto temp = TempFile::create(dir(), kSharedTempName, always_taken);
    ASSERT_FALSE(temp.ok());
    EXPECT_EQ(temp.error().one_line(), "too many temporary files exist");
    // Drawing gives up after 65536 names and returns an error. Without a limit, a folder where
    // each name clashes would hold the caller forever.
    EXPECT_EQ(draws, 65536);
    EXPECT_EQ(read(dir() / ".tmpAAAAAA"), "taken");

    // One clash, then a free name: the file that existed is never opened.
    const char* names[] = {"AAAAAA", "BBBBBB"};
    // Counts through the two names. There is no third, so the second draw has to succeed.
    int next = 0;
    auto once_taken = [&] { return std::string(names[next++]); };
    auto second = TempFile::create(dir(), kSharedTempName, once_taken);
    ASSERT_TRUE(second.ok());
    EXPECT_EQ(second->path().filename(), ".tmpBBBBBB");
}

TEST_F(FsTest, KeptFilesAndFoldersStay) {
    fs::path file;
    // Declared outside the block so that the paths outlive the objects whose destructors the block
    // is there to run.
    fs::path folder;
    {
        auto temp = TempFile::create(dir(), {"keep-", ".txt"});
        ASSERT_TRUE(temp.ok());
        ASSERT_TRUE(temp->write_all("kept").ok());
        // keep() is called on an rvalue: it uses up the object, hands back the path, and the
        // destructor then no longer deletes the file.
        file = std::move(*temp).keep();
        auto sub = TempDir::create(dir(), {"sub-"});
        ASSERT_TRUE(sub.ok());
        write(sub->path() / "inner", "x");
        folder = std::move(*sub).keep();
        // The counterpart to the two kept ones: it is not empty, and still goes with its contents
        // at the end of the block.
        auto dropped = TempDir::create(dir(), {"dropped-"});
        ASSERT_TRUE(dropped.ok());
        write(dropped->path() / "inner", "x");
    }
    EXPECT_EQ(read(file), "kept");
    EXPECT_TRUE(fs::exists(folder / "inner"));
    // The kept file and the kept folder. A third entry would mean that the dropped folder had
    // stayed.
    EXPECT_EQ(entries().size(), 2u);
}

TEST_F(FsTest, BoundedReadRefusesMoreThanTheLimit) {
    write(dir() / "ten", "0123456789");
    fs::create_directory(dir() / "folder");
    // Nobody opens the other end of this pipe. A plain blocking open for reading would hang the
    // test here, not just fail it.
    ASSERT_EQ(::mkfifo((dir() / "pipe").c_str(), 0600), 0);
    struct Case {
        fs::path path;
        uint64_t limit;
        std::string expected;  // contents, or the error in angle brackets
    };
    // The limit is inclusive: ten bytes pass with a limit of 10 and are refused with 9. A limit of
    // 0 is taken literally and does not mean unlimited.
    const Case cases[] = {
        {dir() / "ten", 10, "0123456789"},
        {dir() / "ten", 9, "<" + (dir() / "ten").string() + " is larger than 9 bytes>"},
        {dir() / "ten", 0, "<" + (dir() / "ten").string() + " is larger than 0 bytes>"},
        {dir() / "absent", 10, "<No such file or directory (os error 2)>"},
        // Refused at once: a pipe without a writer is never waited on.
        {dir() / "folder", 10, "<" + (dir() / "folder").string() + " is not a regular file>"},
        {dir() / "pipe", 10, "<" + (dir() / "pipe").string() + " is not a regular file>"},
        {"/dev/zero", 10, "</dev/zero is not a regular file>"},
        // Reports a size of 0 but holds more: stopped by the limit while reading.
        {"/proc/self/maps", 4, "</proc/self/maps is larger than 4 bytes>"},
    };
    for (const auto& c : cases) {
        auto bytes = read_file_limited(c.path, c.limit);
        std::string got = bytes.ok() ? *bytes : "<" + bytes.error().one_line() + ">";
        EXPECT_EQ(got, c.expected) << c.path << " limit " << c.limit;
        // The reader of model sources answers the same.
        auto large = read_large_file_limited(c.path, c.limit);
        // The large reader returns another container, so its bytes are copied into a string to
        // compare both readers with the same expected text.
        got = large.ok() ? std::string(large->begin(), large->end()) : "<" + large.error().one_line() + ">";
        EXPECT_EQ(got, c.expected) << c.path << " limit " << c.limit << " (large)";
    }
    // A file of several huge pages arrives whole.
    std::string big(5 * kMiB + 3, '\0');
    // The first term alone repeats every 256 bytes, which would make all 4096-byte blocks alike.
    // The second shifts each block by one: byte 0 is 0 and byte 4096 is 1. A block read twice or
    // in the wrong place is noticed.
    for (size_t i = 0; i < big.size(); ++i) big[i] = char(i * 7 + i / 4096);
    write(dir() / "big", big);
    auto large = read_large_file_limited(dir() / "big", kSourceAssetLimit);
    ASSERT_TRUE(large.ok());
    // Compared as a plain truth value, so a mismatch does not print megabytes of bytes.
    EXPECT_TRUE(std::string_view(large->data(), large->size()) == big);
    // A caller can supply its own error for a file over the limit, and it then replaces the usual
    // text with path and size.
    auto custom = read_file_limited(dir() / "ten", 5, Error("Model asset ten is too large"));
    EXPECT_EQ(custom.error().one_line(), "Model asset ten is too large");
    // 256 MiB for model sources, and 1 MiB for project text below. Written out as numbers so that
    // a change to either constant is noticed.
    EXPECT_EQ(kSourceAssetLimit, 268435456u);
    EXPECT_EQ(kProjectTextLimit, 1048576u);
}

TEST_F(FsTest, SymlinksDoNotEscapeTheFolder) {
    fs::path root = dir() / "project";
    fs::path outside = dir() / "outside";
    fs::create_directories(root / "Scenes");
    fs::create_directories(outside);
    write(outside / "secret", "x");
    // One link leads out of the project and the other stays in it, so the cases can show that the
    // target of a link decides and not its presence.
    fs::create_directory_symlink(outside, root / "link");
    fs::create_directory_symlink(root / "Scenes", root / "inner-link");
    // The root is resolved first, since the temporary folder may itself be reached through a link,
    // and resolved paths would then not begin with the root as written.
    fs::path canonical_root = fs::canonical(root);

    struct Case {
        fs::path path;
        Containment expected;
    };
    // Paths that do not exist yet are judged as well, as they are about to be written.
    // "missing/../../outside/x" steps into a folder that is not there, back to the root, then
    // above it and into outside, so it escapes. A relative path has no existing ancestor to start
    // from and gets an answer of its own.
    const Case cases[] = {
        {canonical_root, Containment::Inside},
        {canonical_root / "Scenes", Containment::Inside},
        {canonical_root / "Scenes" / "new.zerel", Containment::Inside},
        {canonical_root / "New" / "Deeper" / "new.zerel", Containment::Inside},
        {canonical_root / "inner-link" / "new.zerel", Containment::Inside},
        {canonical_root / "link" / "secret", Containment::Escapes},
        {canonical_root / "link" / "not-yet", Containment::Escapes},
        {canonical_root / "Scenes" / ".." / ".." / "outside", Containment::Escapes},
        {canonical_root / "missing" / ".." / ".." / "outside" / "x", Containment::Escapes},
        {"relative/only", Containment::NoParent},
    };
    for (const auto& c : cases) {
        auto got = check_contained(canonical_root, c.path);
        // An escape is a normal answer and not an error, so the result must be ok in each case.
        ASSERT_TRUE(got.ok()) << c.path << ": " << got.error().one_line();
        EXPECT_EQ(*got, c.expected) << c.path;
    }
    EXPECT_TRUE(is_within("/a/b", "/a/b/"));
    // Containment goes by whole path components. A plain prefix test on the text would wrongly put
    // "/a/bc" inside "/a/b".
    EXPECT_FALSE(is_within("/a/b", "/a/bc"));
    EXPECT_FALSE(is_within("/a/b/c", "/a/b"));
}

TEST_F(FsTest, ProjectWritesStayInsideTheProject) {
    const fs::path root = dir() / "project";
    const fs::path outside = dir() / "outside";
    fs::create_directories(root / "Inner");
    fs::create_directories(outside);
    // Assets looks like a project folder but leads outside, while Near leads to another folder
    // within the project.
    fs::create_directory_symlink(outside, root / "Assets");
    fs::create_directory_symlink(root / "Inner", root / "Near");
    const std::string refusal = fmt::format("leads out of the project folder {}", root.string());

    // The message shows the path relative to the project, as the user would know it.
    EXPECT_EQ(create_project_folder(root, root / "Assets/Audio").error().one_line(),
              "Assets/Audio " + refusal);
    // The refusal comes before anything is made; a check after creation would leave a folder
    // outside.
    EXPECT_FALSE(fs::exists(outside / "Audio"));
    // Near resolves to Inner, the first ".." leads back to the project and the second above it.
    // The message keeps the path as it was given, dots included.
    EXPECT_EQ(check_inside_project(root, root / "Near/../../outside/x").error().one_line(),
              "Near/../../outside/x " + refusal);
    // A path that does not begin with the project folder has no relative form, so it is shown in
    // full.
    EXPECT_EQ(check_inside_project(root, outside / "x").error().one_line(),
              (outside / "x").string() + " " + refusal);

    // Both missing levels are made through the link and end up under Inner, which is still in the
    // project.
    ASSERT_TRUE(create_project_folder(root, root / "Near/Deep/Er").ok());
    EXPECT_TRUE(fs::is_directory(root / "Inner/Deep/Er"));
    EXPECT_TRUE(check_inside_project(root, root / "New/file").ok());
    // The project folder itself has to exist. Without it there is nothing to resolve the path
    // against, and the check fails.
    EXPECT_FALSE(check_inside_project(dir() / "missing", dir() / "missing/x").ok());
}

TEST_F(FsTest, ReadingInsideAFolderChecksTheOpenedFile) {
    const fs::path project = dir() / "project";
    fs::create_directories(project / "sub");
    write(project / "a.txt", "inside");
    write(dir() / "secret.txt", "outside");
    fs::create_symlink(dir() / "secret.txt", project / "link.txt");
    fs::create_symlink(project / "a.txt", project / "inner-link.txt");
    ASSERT_EQ(::mkfifo((project / "pipe").c_str(), 0600), 0);
    // Resolved once before the reads, because the strict reader refuses links and the temporary
    // folder's own path may contain one.
    const fs::path root = fs::canonical(project);
    // Returns the contents or the bare error text. The caller supplies the errors for a file that
    // is too large and for one that lies outside, while other failures keep the reader's own
    // wording.
    auto read_inside = [&](const fs::path& path) {
        Result<std::string> bytes = read_file_inside(root, path, 100, Error("too large"), Error("outside"));
        return bytes.ok() ? *bytes : bytes.error().one_line();
    };
    EXPECT_EQ(read_inside(root / "a.txt"), "inside");
    // A link where a checked path was, even one that stays inside, is refused.
    EXPECT_EQ(read_inside(root / "link.txt"), "outside");
    EXPECT_EQ(read_inside(root / "inner-link.txt"), "outside");
    EXPECT_EQ(read_inside(fs::canonical(dir()) / "secret.txt"), "outside");
    EXPECT_EQ(read_inside(root / "sub"), (root / "sub").string() + " is not a regular file");
    EXPECT_EQ(read_inside(root / "pipe"), (root / "pipe").string() + " is not a regular file");
    EXPECT_EQ(read_inside(root / "none.txt"), "No such file or directory (os error 2)");
    // One byte over the limit of 100 that the helper passes.
    write(project / "big.txt", std::string(101, 'x'));
    EXPECT_EQ(read_inside(root / "big.txt"), "too large");

    // The resolved read follows links, and reads only a regular file that really lies inside
    // within the limit; anything else it leaves to its caller to explain.
    fs::create_directory_symlink(dir(), project / "out");
    const struct {
        fs::path path;
        // Empty for each kind of refusal: this reader gives no reason, so a missing file and an
        // escaping link look the same to the caller.
        std::optional<std::string> bytes;
    } resolved[] = {
        {root / "a.txt", "inside"},
        {root / "inner-link.txt", "inside"},
        {root / "sub/../a.txt", "inside"},
        {root / "link.txt", std::nullopt},
        {root / "out/secret.txt", std::nullopt},
        {root / "out/project/a.txt", "inside"},
        {root / "sub", std::nullopt},
        {root / "pipe", std::nullopt},
        {root / "none.txt", std::nullopt},
        {root / "big.txt", std::nullopt},
    };
    for (const auto& c : resolved) EXPECT_EQ(read_file_resolved_inside(root, c.path, 100), c.bytes) << c.path;
}

// Sets the modification time `age` into the past.
void age_by(const fs::path& path, std::chrono::minutes age) {
    // Uses the clock of file times, since last_write_time takes its time points and not those of
    // the system clock.
    fs::last_write_time(path, fs::file_time_type::clock::now() - age);
}

TEST_F(FsTest, LeftOverTemporariesAreThoseNobodyHoldsThatHaveRested) {
    // Well beyond the age limit, so that a slow test run cannot blur which files are old.
    const auto old = kStaleTempAge + std::chrono::minutes(50);
    // Only the first has the right shape and will be old. "fresh1" has the shape but stays new,
    // "toolong" has seven characters instead of six, "a_b-c!" has six that are not all letters or
    // digits, and the last two lack the prefix.
    for (const char* name : {".zerel-save-Ab3dE9", ".zerel-save-fresh1", ".zerel-save-toolong",
                             ".zerel-save-a_b-c!", "zerel-save-Ab3dE9", "level.zerel"})
        write(dir() / name, "x");
    // The name fits and it will be old, but it is not a regular file.
    ASSERT_EQ(::mkfifo((dir() / ".zerel-save-Pipe01").c_str(), 0600), 0);
    fs::create_symlink(dir() / "level.zerel", dir() / ".zerel-save-Link01");
    // Saves only ever create files: a folder named like one is somebody else's, and so is what a
    // link points at.
    fs::create_directories(dir() / ".zerel-save-Dir001" / "inside");
    write(dir() / ".zerel-save-Dir001" / "inside" / "work.txt", "x");
    fs::create_symlink(dir() / ".zerel-save-Dir001", dir() / ".zerel-save-LnDir1");
    // Another save, still writing: it holds its file however old it looks.
    Result<TempFile> writing = TempFile::create(dir(), kSceneTempName);
    ASSERT_TRUE(writing.ok());
    // Ages everything but the fresh file, including the one still being written, so only its hold
    // can save that one. Links are passed over because setting the time would follow them and
    // change the target.
    for (const auto& entry : fs::directory_iterator(dir()))
        if (entry.path().filename() != ".zerel-save-fresh1" && !entry.is_symlink()) age_by(entry.path(), old);

    const std::vector<fs::path> stale{dir() / ".zerel-save-Ab3dE9"};
    // Finding only lists. The file must still be there afterwards, and the removal then returns
    // the same list as what it deleted.
    EXPECT_EQ(find_stale_temporaries(dir(), kSceneTempName), stale);
    EXPECT_TRUE(fs::exists(stale[0]));
    EXPECT_EQ(remove_stale_temporaries(dir(), kSceneTempName), stale);
    std::vector<std::string> kept{".zerel-save-Dir001",  ".zerel-save-LnDir1",
                                  ".zerel-save-Link01",  ".zerel-save-Pipe01",
                                  ".zerel-save-a_b-c!",  ".zerel-save-fresh1",
                                  ".zerel-save-toolong", "level.zerel",
                                  "zerel-save-Ab3dE9",   writing->path().filename().string()};
    // The name of the live temporary is random, so its place in the list is only known after
    // sorting.
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(entries(), kept);
    EXPECT_TRUE(fs::exists(dir() / ".zerel-save-Dir001" / "inside" / "work.txt"));
    EXPECT_TRUE(fs::exists(dir() / "level.zerel"));

    // Once its writer has gone, the file is left over like any other.
    const fs::path abandoned = std::move(*writing).keep();
    EXPECT_EQ(remove_stale_temporaries(dir(), kSceneTempName), std::vector<fs::path>{abandoned});

    // Folders: a live one is held, an abandoned one goes with its contents; a file or a link named
    // like one stays, and so does what the link points at.
    const TempName staging{.prefix = "import-", .folders = true};
    Result<TempDir> live = TempDir::create(dir(), staging);
    ASSERT_TRUE(live.ok());
    fs::create_directories(dir() / "import-Gone42" / "Assets" / "tree-x");
    write(dir() / "import-Gone42" / "Assets" / "tree-x" / "model.zerelasset", "x");
    write(dir() / "import-File01", "x");
    fs::create_directories(dir() / "elsewhere");
    write(dir() / "elsewhere" / "keep.txt", "x");
    fs::create_symlink(dir() / "elsewhere", dir() / "import-Link01");
    // Done after the contents are in place, because creating an entry in a folder renews the
    // folder's own modification time.
    for (const char* name : {"import-Gone42", "import-File01", "elsewhere"}) age_by(dir() / name, old);
    // As old as the abandoned folder, so the hold is the only difference between them.
    age_by(live->path(), old);
    EXPECT_EQ(remove_stale_temporaries(dir(), staging), std::vector<fs::path>{dir() / "import-Gone42"});
    EXPECT_TRUE(fs::is_directory(live->path()));
    EXPECT_TRUE(fs::is_regular_file(dir() / "import-File01"));
    EXPECT_TRUE(fs::is_symlink(dir() / "import-Link01"));
    EXPECT_TRUE(fs::exists(dir() / "elsewhere" / "keep.txt"));
}

// An entry's header is checked against the file's size before the rest is read: a file grown with
// zeros (or cut) is refused without reading it, a whole one is read whole.
TEST_F(FsTest, CacheEntryFileIsRefusedByItsHeaderBeforeItsBodyIsRead) {
    constexpr CacheEntryKind kind{"ZERELTST", 1};
    const std::string entry = seal_cache_entry(kind, "key", "payload").value();
    struct Case {
        const char* name;
        uint64_t size;  // the file is the entry cut or grown with zeros to this size
        const char* refused;
    };
    // The grown file stays under the read limit of 256 MiB, so it is the length in the header that
    // refuses it and not the limit. Cutting one byte from the fixed header leaves too little to
    // recognise the entry, hence the other message.
    const Case cases[] = {
        {"whole", entry.size(), ""},
        {"grown to 200 MiB", 200 * kMiB, "its length is wrong"},
        {"one byte short", entry.size() - 1, "its length is wrong"},
        {"header cut", kCacheEntryFixedHeader - 1, "it is not an entry of this kind"},
    };
    for (const Case& c : cases) {
        const fs::path file = dir() / "entry";
        write(file, entry);
        // Cuts the file or extends it with zeros. The entry is written afresh before this in each
        // round, so one case does not damage the next.
        fs::resize_file(file, c.size);
        Result<CacheEntryFile> read = read_cache_entry_file(kind, "key", file, 256 * kMiB);
        // Two levels of failure: the result is an error when the file cannot be read, while a file
        // that was read but is not a usable entry gives ok with refused set.
        ASSERT_TRUE(read.ok()) << c.name;
        EXPECT_EQ(read->refused ? read->refused->one_line() : "", c.refused) << c.name;
        if (read->refused) {
            // No bytes are handed over with a refusal, so a caller cannot use a bad body by
            // mistake.
            EXPECT_TRUE(read->bytes.empty()) << c.name;
        } else {
            EXPECT_EQ(open_cache_entry(kind, "key", read->bytes).value(), "payload") << c.name;
        }
    }
    EXPECT_FALSE(read_cache_entry_file(kind, "key", dir() / "missing", kMiB).ok());
    write(dir() / "entry", entry);
    // The entry is whole and of the right kind, so only the key differs.
    EXPECT_EQ(read_cache_entry_file(kind, "other", dir() / "entry", kMiB)->refused->one_line(),
              "it was stored under another key");
}

// A kept entry written into a folder not there yet reads back whole; a missing, damaged or another
// key's entry reads as none.
TEST_F(FsTest, WholeCacheEntriesReadBackOnlyUnderTheirKey) {
    constexpr CacheEntryKind kind{"ZERELTST", 1};
    // Neither "made" nor "later" exists, so the write has to create both before its temporary file
    // can go there.
    const fs::path file = dir() / "made" / "later" / "entry";
    ASSERT_TRUE(
        write_sealed_cache_entry(file, seal_cache_entry(kind, "key", "payload").value(), TempName{".t-"})
            .ok());
    const std::optional<CacheEntryRead> read = read_whole_cache_entry(kind, "key", file, kMiB);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->payload(), "payload");
    EXPECT_FALSE(read_whole_cache_entry(kind, "other", file, kMiB).has_value());
    EXPECT_FALSE(read_whole_cache_entry(kind, "key", dir() / "missing", kMiB).has_value());
    std::string damaged = seal_cache_entry(kind, "key", "payload").value();
    // Flips one bit of the last byte. The size stays as the header says, so the length check
    // cannot catch this and the contents themselves have to be verified.
    damaged.back() ^= 1;
    write(file, damaged);
    EXPECT_FALSE(read_whole_cache_entry(kind, "key", file, kMiB).has_value());
}

// Every kind of temporary the program makes is swept by the one rule: making one of a kind in a folder
// first removes what killed writers of that kind left there, once they have rested.
TEST_F(FsTest, MakingATemporarySweepsStaleOnesOfItsKind) {
    // The folder flag picks which of TempDir and TempFile makes the temporary, and whether the
    // leftovers are folders or files. The export kind does not set folders in its name, yet making
    // a TempDir of it must still sweep folders.
    const struct {
        TempName name;
        bool folder;
        const char* stale;
        const char* fresh;
    } cases[] = {
        {kSceneTempName, false, ".zerel-save-Stale1", ".zerel-save-Fresh1"},
        {kModelAssetTempName, false, ".zerel-asset-Stale1", ".zerel-asset-Fresh1"},
        {kEffectTempName, false, ".zerel-effect-Stale1.zerelfx", ".zerel-effect-Fresh1.zerelfx"},
        {{".zerel-trust-"}, false, ".zerel-trust-Stale1", ".zerel-trust-Fresh1"},
        {{"vulkan_4318_1.tmp"}, false, "vulkan_4318_1.tmpStale1", "vulkan_4318_1.tmpFresh1"},
        {{".zerel-export-"}, true, ".zerel-export-Stale1", ".zerel-export-Fresh1"},
    };
    for (const auto& c : cases) {
        // A folder of its own: the sweep runs once a folder and kind.
        const fs::path folder = dir() / c.stale;
        fs::create_directories(folder);
        for (const char* name : {c.stale, c.fresh}) {
            if (c.folder) {
                fs::create_directories(folder / name / "inside");
                write(folder / name / "inside" / "part", "x");
            } else {
                write(folder / name, "x");
            }
        }
        // Only the stale one is aged, and only after its contents exist, since adding to a folder
        // would make it new again.
        age_by(folder / c.stale, kStaleTempAge + std::chrono::minutes(5));
        // Making the temporary is what sets off the sweep; no removal is called here. The new one
        // is dropped again at the end of the statement.
        if (c.folder)
            ASSERT_TRUE(TempDir::create(folder, c.name).ok()) << c.stale;
        else
            ASSERT_TRUE(TempFile::create(folder, c.name).ok()) << c.stale;
        EXPECT_FALSE(fs::exists(folder / c.stale)) << c.stale;
        EXPECT_TRUE(fs::exists(folder / c.fresh)) << c.stale << ": a writer may be about to lock it";
    }
}

TEST_F(FsTest, MovesNeverReplaceWhatIsThere) {
    write(dir() / "a", "a");
    write(dir() / "b", "b");
    fs::create_directory(dir() / "empty");
    fs::create_directory(dir() / "folder");
    // Source and target are both plain files, the case in which an ordinary rename would silently
    // replace the target.
    EXPECT_EQ(move_without_replacing(dir() / "a", dir() / "b").error().one_line(),
              "File exists (os error 17)");
    // rename(2) would replace an empty folder.
    EXPECT_EQ(move_without_replacing(dir() / "folder", dir() / "empty").error().one_line(),
              "File exists (os error 17)");
    ASSERT_TRUE(move_without_replacing(dir() / "a", dir() / "c").ok());
    EXPECT_EQ(read(dir() / "c"), "a");

    int draws = 0;
    // Gives the taken name first and a free one after that, so the move has to meet one clash and
    // try again.
    const TempNameDraw taken_then_free = [&] { return ++draws == 1 ? std::string("bbbbbb") : "cccccc"; };
    write(dir() / "x-bbbbbb.png", "taken");
    Result<fs::path> moved = move_to_new_name(dir() / "c", dir(), {"x-", ".png"}, taken_then_free);
    ASSERT_TRUE(moved.ok()) << moved.error().one_line();
    // The second name was used, with the prefix and the suffix around it, so the extension is
    // kept.
    EXPECT_EQ(*moved, dir() / "x-cccccc.png");
    // The clash left the existing file as it was, and the next line shows that the moved contents
    // arrived under the new name.
    EXPECT_EQ(read(dir() / "x-bbbbbb.png"), "taken");
    EXPECT_EQ(read(*moved), "a");
}

}  // namespace
}  // namespace zerel
