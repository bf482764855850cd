// Writing a cache entry from its payload in place: the file holds the very bytes of the sealed
// entry, so either way of writing gives entries the other reads.
#include <fstream>

#include <gtest/gtest.h>

#include "core/fs/cache_entry.h"
#include "core/fs/read_file.h"
#include "core/fs/temp_file.h"

namespace zerel {
namespace {

namespace fs = std::filesystem;

TEST(CacheEntryWrite, PayloadWrittenInPlaceIsTheSealedEntry) {
    const TempDir dir = *TempDir::create(::testing::TempDir(), {"zerel-cache-entry-"});
    constexpr CacheEntryKind kind{"ZERELTST", 3};
    const struct {
        const char* name;
        std::string key;
        std::string payload;
    } cases[] = {
        {"empty payload", "key", ""},
        {"empty key", "", "payload"},
        {"bytes of every value", "Textures/a.png\n12 34",
         [] {
             std::string all(70'000, '\0');
             for (size_t i = 0; i < all.size(); ++i) all[i] = static_cast<char>(i * 131 + 7);
             return all;
         }()},
    };
    for (const auto& c : cases) {
        const fs::path file = dir.path() / "made" / c.name / "entry";
        ASSERT_TRUE(write_cache_entry(file, kind, c.key, c.payload, TempName{".t-"}).ok()) << c.name;
        EXPECT_EQ(*read_file_limited(file, 1 << 20), seal_cache_entry(kind, c.key, c.payload).value())
            << c.name;
        const std::optional<CacheEntryRead> read = read_whole_cache_entry(kind, c.key, file, 1 << 20);
        ASSERT_TRUE(read.has_value()) << c.name;
        EXPECT_EQ(read->payload(), c.payload) << c.name;
    }
    std::ofstream(dir.path() / "blocked") << "a file where the folder would be";
    EXPECT_FALSE(
        write_cache_entry(dir.path() / "blocked" / "entry", kind, "key", "payload", TempName{".t-"}).ok());
}

}  // namespace
}  // namespace zerel
