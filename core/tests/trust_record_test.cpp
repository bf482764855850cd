// The trust record: hashing, recording a library, checking a copy's bytes,
// and where the configuration folder is.
#include "core/trust/trust_record.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "core/config_dir.h"
#include "core/fs/read_file.h"
#include "core/fs/temp_file.h"
#include "core/tests/concurrent_children.h"
#include "core/tests/scoped_env.h"

namespace zerel {
namespace {

namespace fs = std::filesystem;

// The stream truncates, so writing to the same path again replaces the old bytes. It creates no
// folders, so a caller has to make the parent first.
void write(const fs::path& path, std::string_view bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// XDG_CONFIG_HOME is preferred, then APPDATA, then .config under HOME. A relative value is passed
// over, not resolved against the working directory: with "relative" and "/a" the answer is
// /a/zerel/f. When no variable holds an absolute path there is no folder at all, and callers get
// nullopt.
TEST(ConfigDir, BaseFolderOrder) {
    struct Case {
        const char* xdg;
        const char* appdata;
        const char* home;
        std::optional<fs::path> expected;
    };
    const Case cases[] = {
        {"/x", "/a", "/h", fs::path("/x/zerel/f")},
        {"relative", "/a", "/h", fs::path("/a/zerel/f")},
        {"relative", "also-relative", "/h", fs::path("/h/.config/zerel/f")},
        {nullptr, nullptr, "home-relative", std::nullopt},
        {nullptr, nullptr, "/h", fs::path("/h/.config/zerel/f")},
        {nullptr, nullptr, nullptr, std::nullopt},
    };
    for (const Case& c : cases) {
        ScopedEnv env;
        env.set("XDG_CONFIG_HOME", c.xdg);
        env.set("APPDATA", c.appdata);
        env.set("HOME", c.home);
        EXPECT_EQ(config_dir("f"), c.expected) << (c.xdg ? c.xdg : "-");
    }
}

TEST(TrustRecord, RecordsLibrariesAndChecksCopies) {
    auto dir = TempDir::create(fs::temp_directory_path(), {"zerel-trust-test-"});
    ASSERT_TRUE(dir.ok());
    ScopedEnv env;
    // Keeps the record inside the temporary folder, away from the user's own. The config folder is
    // not created here, so the first trust_library call has to succeed without it.
    env.set("XDG_CONFIG_HOME", (dir->path() / "config").c_str());

    const fs::path library = dir->path() / "libgame.so";
    write(library, "abc");
    auto hash = sha256_file_hex(library);
    ASSERT_TRUE(hash.ok());
    // The well-known SHA-256 digest of the bytes "abc", which ties the function to the standard
    // and also fixes the spelling as lowercase hex.
    EXPECT_EQ(*hash, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");

    const fs::path copy = dir->path() / "copy.so";
    write(copy, "abc");
    // The copy already matches the library byte for byte, but nothing is recorded yet. The refusal
    // names the library, not the copy, and quotes the build command passed in.
    Status refused = check_trusted_library(copy, library, "zerel_cli build-rust game");
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().one_line(), library.string() +
                                              " was not built or allowed by this user, so it is not loaded; "
                                              "build it with `zerel_cli build-rust game`");

    ASSERT_TRUE(trust_library(library).ok());
    ASSERT_TRUE(trust_library(library).ok());  // recorded once
    auto record = read_file_limited(*trust_record_path(), 4096);
    ASSERT_TRUE(record.ok());
    // The exact comparison fixes the line format (hash, space, path, newline) and would fail if
    // the second call above had added another line.
    EXPECT_EQ(*record, *hash + " " + library.string() + "\n");
    // The copy's own path was never recorded: it passes because its bytes hash to the entry stored
    // for the library's path.
    EXPECT_TRUE(check_trusted_library(copy, library, "b").ok());

    // The library on disk still holds "abc", so only hashing the copy itself can bring the
    // refusal.
    write(copy, "abd");  // other bytes than the ones recorded
    EXPECT_FALSE(check_trusted_library(copy, library, "b").ok());
}

// Builds that end together record their libraries one after the other: no line is lost.
TEST(TrustRecord, ProcessesRecordingAtOnceKeepEveryLine) {
    auto dir = TempDir::create(fs::temp_directory_path(), {"zerel-trust-test-"});
    ASSERT_TRUE(dir.ok());
    ScopedEnv env;
    // Set before the children start, so that they all inherit the same record path.
    env.set("XDG_CONFIG_HOME", (dir->path() / "config").c_str());
    constexpr int kProcesses = 8;
    std::vector<fs::path> libraries;
    for (int i = 0; i < kProcesses; ++i) {
        libraries.push_back(dir->path() / fmt::format("lib{}.so", i));
        // Path and contents differ for each library, so no two of the eight can share a line.
        write(libraries.back(), fmt::format("library {}", i));
    }
    // A lost update depends on timing and may not show in a single round.
    for (int round = 0; round < 20; ++round) {
        // Removing a file that does not exist is no error, so the first round passes here too.
        fs::remove(*trust_record_path());
        ASSERT_TRUE(run_children_at_once(kProcesses, [&](int i) { return trust_library(libraries[i]).ok(); }))
            << "round " << round;
        auto record = read_file_limited(*trust_record_path(), 65536);
        ASSERT_TRUE(record.ok());
        for (const fs::path& library : libraries)
            EXPECT_NE(record->find(" " + library.string() + "\n"), std::string::npos)
                << "round " << round << " lost " << library << " in\n"
                << *record;
        // The searches above would miss a repeated or stray line; the count of newlines catches
        // it.
        EXPECT_EQ(std::count(record->begin(), record->end(), '\n'), kProcesses) << *record;
    }
}

// An exported game's player loads its own game's code, and nothing else
// without the record: not a sibling folder, not a link that leads out.
TEST(TrustRecord, OwnGameFolderIsTrustedAndNothingBesideIt) {
    auto dir = TempDir::create(fs::temp_directory_path(), {"zerel-trust-test-"});
    ASSERT_TRUE(dir.ok());
    ScopedEnv env;
    env.set("XDG_CONFIG_HOME", (dir->path() / "config").c_str());
    const fs::path game = dir->path() / "Game" / "game";
    fs::create_directories(game / ".zerel/rust");
    fs::create_directories(dir->path() / "gamey");
    write(game / ".zerel/rust/libgame.so", "abc");
    write(game / ".zerel/rust/copy.so", "abc");
    write(dir->path() / "gamey/libgame.so", "abc");
    // The link's own path is inside the game folder and its target outside, so a check of the path
    // as written would let it through.
    fs::create_symlink(dir->path() / "gamey/libgame.so", game / "link.so");

    // Both paths count: the last row pairs a copy inside the game folder with a library outside
    // it, and is refused.
    const struct {
        fs::path copy, library;
        bool loads;
    } cases[] = {
        {game / ".zerel/rust/copy.so", game / ".zerel/rust/libgame.so", true},
        {dir->path() / "gamey/libgame.so", dir->path() / "gamey/libgame.so", false},
        {game / "link.so", game / "link.so", false},
        {game / ".zerel/rust/copy.so", dir->path() / "gamey/libgame.so", false},
    };
    trust_own_game_folder(game);
    for (const auto& c : cases)
        EXPECT_EQ(check_trusted_library(c.copy, c.library, "build").ok(), c.loads) << c.library;
    // The folder stays set between calls, so an empty path clears it for later tests. The pair
    // that loaded in the first row is now refused, which shows that the folder alone had allowed
    // it.
    trust_own_game_folder({});
    EXPECT_FALSE(
        check_trusted_library(game / ".zerel/rust/copy.so", game / ".zerel/rust/libgame.so", "build").ok());
}

}  // namespace
}  // namespace zerel
