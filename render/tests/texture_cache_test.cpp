// Kept mip chains: the layout's checks, entry files that are damaged, cut or someone else's, and
// texture streaming that reads a kept chain instead of decoding its file.
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "core/fs/cache_entry.h"
#include "core/fs/read_file.h"
#include "core/fs/temp_file.h"
#include "core/scene/scene.h"
#include "render/gpu/recording_device.h"
#include "render/resources/texture_cache.h"
#include "render/resources/texture_streaming.h"
#include "tests/eventually.h"

namespace zerel::test {
namespace {

using namespace zerel::render;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Builds a chain from a square picture whose bytes follow a pattern. The step of 37 is odd, so the
// values repeat only after 256 bytes, and shifted or swapped texels show up in a comparison. The
// one flag sets both options of the chain.
std::vector<MipLevel> chain_of(uint32_t side, bool high_precision) {
    std::vector<uint8_t> pixels(size_t{side} * side * 4);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 37 + 11);
    return build_mip_chain(Image{side, side, PixelFormat::R8G8B8A8, std::move(pixels)},
                           {side, high_precision, high_precision});
}

// The level counts are compared first, since the loop indexes both lists by the length of the
// first.
bool same_chain(const std::vector<MipLevel>& a, const std::vector<MipLevel>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].width != b[i].width || a[i].height != b[i].height || a[i].bytes != b[i].bytes) return false;
    return true;
}

TEST(TextureCacheLayout, ChainsComeBackOnlyInTheShapeAsked) {
    for (const bool high : {false, true}) {
        const std::vector<MipLevel> chain = chain_of(8, high);
        const MipChainParams params{8, high, high};
        // The payload is a 4-byte level count, then for each level 16 bytes of sizes followed by
        // its texels.
        const std::string payload = encode_mip_chain(chain);
        auto back = decode_mip_chain(payload, params);
        ASSERT_TRUE(back.has_value()) << high;
        EXPECT_TRUE(same_chain(*back, chain)) << high;
        // Another format or edge than the entry holds.
        EXPECT_FALSE(decode_mip_chain(payload, {8, !high, !high}).has_value()) << high;
        // The payload holds a chain of edge 8. Both a smaller and a larger edge must be refused,
        // so an entry is not cut down or filled up to fit.
        EXPECT_FALSE(decode_mip_chain(payload, {4, high, high}).has_value()) << high;
        EXPECT_FALSE(decode_mip_chain(payload, {16, high, high}).has_value()) << high;
    }
    const MipChainParams params{4, false, false};
    const std::string whole = encode_mip_chain(chain_of(4, false));
    // Changes the chain before it is encoded, so the payload is written in the normal way and the
    // changed level is all that sets it apart from a good one.
    const auto with_level = [&](auto change) {
        std::vector<MipLevel> chain = chain_of(4, false);
        change(chain);
        return encode_mip_chain(chain);
    };
    // The whole payload has levels of 4, 2 and 1 texels a side, with 64, 16 and 4 bytes of texels:
    // 4 + 3 * 16 + 84 = 136 bytes. The cut at 4 + 16 + 64 + 5 ends five bytes into the second
    // level's sizes. The level that is not square gets 8 bytes, which is right for 2 by 1 texels,
    // so its shape alone must get it refused.
    const struct {
        const char* name;
        std::string payload;
    } refused[] = {
        {"empty", ""},
        {"count only", whole.substr(0, 4)},
        {"cut in a level's texels", whole.substr(0, whole.size() - 3)},
        {"cut in a level's sizes", whole.substr(0, 4 + 16 + 64 + 5)},
        {"bytes after the last level", whole + "x"},
        {"a level missing", with_level([](auto& c) { c.pop_back(); })},
        {"a level too many", with_level([](auto& c) { c.push_back(c.back()); })},
        {"a level not square", with_level([](auto& c) { c[1].height = 1; c[1].bytes.resize(8); })},
        {"a level's texels short of its size", with_level([](auto& c) { c[0].bytes.resize(60); })},
        {"levels out of order", with_level([](auto& c) { std::swap(c[1], c[2]); })},
    };
    for (const auto& c : refused) EXPECT_FALSE(decode_mip_chain(c.payload, params).has_value()) << c.name;
}

// Gives each test a project folder of its own, so entries kept by one test are not found by
// another. The folder is held in an optional because it is made in SetUp and not when the fixture
// is constructed.
class TextureCacheFiles : public ::testing::Test {
protected:
    void SetUp() override { project_.emplace(*TempDir::create(fs::temp_directory_path(), {"zerel-texture-cache-"})); }
    fs::path root() const { return project_->path(); }
    std::optional<TempDir> project_;
};

TEST_F(TextureCacheFiles, DamagedCutAndForeignEntriesCountAsAbsent) {
    // The stamp is the source file's modification time and size, and the last part is the shape
    // asked for: edge, precision and sRGB. The chain kept under this key is built without sRGB,
    // which does not matter here, as the test follows bytes and sizes and not colours.
    const TextureCacheKey key{"Textures/a.png", {1'700'000'000'123'456'789ull, 4096}, {8, false, true}};
    const std::vector<MipLevel> chain = chain_of(8, false);
    EXPECT_FALSE(read_cached_mip_chain(root(), key).has_value()) << "nothing kept yet";
    keep_mip_chain(root(), key, encode_mip_chain(chain));
    const fs::path file = texture_cache_file(root(), key);
    EXPECT_EQ(file.parent_path(), root() / ".zerel" / "textures");
    auto back = read_cached_mip_chain(root(), key);
    ASSERT_TRUE(back.has_value());
    EXPECT_TRUE(same_chain(*back, chain));

    // The file of another stamp or shape is another entry: a changed file is decoded again.
    TextureCacheKey touched = key;
    touched.stamp.modified += 1;
    TextureCacheKey grown = key;
    grown.stamp.size += 1;
    TextureCacheKey linear = key;
    linear.params.srgb = false;
    // The stamp is not part of the file name, so a changed texture replaces its old entry instead
    // of leaving it behind. The shape is part of it, so the sRGB and linear chains of one picture
    // can be kept side by side.
    EXPECT_EQ(texture_cache_file(root(), touched), file) << "one file per path and shape";
    EXPECT_NE(texture_cache_file(root(), linear), file);
    // The file is there under this very name, so the refusal must come from the stamp recorded
    // inside the entry.
    EXPECT_FALSE(read_cached_mip_chain(root(), touched).has_value());
    EXPECT_FALSE(read_cached_mip_chain(root(), grown).has_value());

    // The bytes of a good entry, from which the damaged ones below are made. The limit of 1 MiB is
    // far above the few hundred bytes of an 8 by 8 chain.
    const std::string sealed = *read_file_limited(file, 1 << 20);
    TextureCacheKey other_path = key;
    other_path.path = "Textures/b.png";
    // Makes an entry that is whole in itself but belongs to another path. Both paths have the same
    // length, so the file size cannot give it away once it lies under the first key's name.
    keep_mip_chain(root(), other_path, encode_mip_chain(chain));
    const std::string foreign = *read_file_limited(texture_cache_file(root(), other_path), 1 << 20);
    // Each row starts from the good bytes, so damage does not add up. The rows with flipped bits
    // or another kind keep the length, which means a check of the size alone would let them
    // through. The row with just the header ends where the payload would begin, after the fixed
    // part and the key's text.
    const struct {
        const char* name;
        std::string bytes;
    } damaged[] = {
        {"flipped texel", [&] { std::string b = sealed; b[b.size() - 7] ^= 0x10; return b; }()},
        {"flipped hash", [&] { std::string b = sealed; b[40] ^= 0x01; return b; }()},
        {"cut", sealed.substr(0, sealed.size() - 9)},
        {"grown", sealed + "tail"},
        {"header only", sealed.substr(0, kCacheEntryFixedHeader + texture_cache_key_text(key).size())},
        {"another texture's entry", foreign},
        {"another kind of entry", [&] { std::string b = sealed; b.replace(0, 8, "ZERELSPV"); return b; }()},
        {"empty", ""},
    };
    for (const auto& c : damaged) {
        std::ofstream(file, std::ios::binary | std::ios::trunc) << c.bytes;
        EXPECT_FALSE(read_cached_mip_chain(root(), key).has_value()) << c.name;
    }
}

// The read limit is the size of the entry the key names, so the largest chain a decoder makes
// (8192² half-float) is read back too.
TEST_F(TextureCacheFiles, EntriesAreReadUpToTheSizeTheirKeyNames) {
    // Edge 1 is a chain of a single level, and edge 5 is not a power of two.
    for (const uint32_t edge : {1u, 5u, 8u})
        for (const bool high : {false, true}) {
            const TextureCacheKey key{"a.png", {1, 2}, {edge, high, high}};
            keep_mip_chain(root(), key, encode_mip_chain(chain_of(edge, high)));
            // The size worked out from the key must match the file exactly. If it came out
            // smaller, a good entry would go over the read limit and be decoded anew each time.
            EXPECT_EQ(fs::file_size(texture_cache_file(root(), key)), texture_cache_entry_size(key))
                << edge << " " << high;
            EXPECT_TRUE(read_cached_mip_chain(root(), key).has_value()) << edge << " " << high;
        }
    // An edge of 8192 halves down to 1 in 14 levels, which hold 89,478,485 texels together. That
    // number times 4 bytes, or times 8 for half floats, gives the two sums.
    const struct {
        bool high_precision;
        uint64_t texel_bytes;
    } largest[] = {{false, 357'913'940}, {true, 715'827'880}};
    for (const auto& c : largest) {
        const TextureCacheKey key{"Textures/hero.exr", {1, 2}, {8192, c.high_precision, c.high_precision}};
        // The level count and 14 size records, 228 bytes. Nothing this large is built or written
        // here: the size follows from the key alone.
        const uint64_t level_sizes = 4 + 14 * 16;
        EXPECT_EQ(texture_cache_entry_size(key),
                  kCacheEntryFixedHeader + texture_cache_key_text(key).size() + level_sizes + c.texel_bytes)
            << c.high_precision;
    }
}

TEST_F(TextureCacheFiles, AFolderThatCannotBeWrittenKeepsNothing) {
    const TextureCacheKey key{"a.png", {1, 2}, {4, false, false}};
    // A plain file of this name keeps the folder from being created. Keeping a chain must then be
    // a quiet no-op, and a later read must find nothing.
    std::ofstream(root() / ".zerel") << "a file where the folder would be";
    keep_mip_chain(root(), key, encode_mip_chain(chain_of(4, false)));
    EXPECT_FALSE(read_cached_mip_chain(root(), key).has_value());
}

// Streaming again from one project takes the kept chain: shown by a file whose texels became
// undecodable while its header, size and time stayed. A damaged entry is decoded again.
TEST_F(TextureCacheFiles, StreamingKeepsChainsAndReadsThemBack) {
    const fs::path source = root() / "a.png";
    // A fixed time, given to every version of the source file, so that the stamp in the key stays
    // the same while the contents change.
    const auto stamp = fs::file_time_type(std::chrono::seconds(1'700'000'000));
    Image picture{8, 8, PixelFormat::R8G8B8A8, std::vector<uint8_t>(8 * 8 * 4, 77)};
    const std::string png = *encode_png(picture);
    // The signature and the header chunk stay; everything after them is noise of the same length.
    const std::string garbled = png.substr(0, 33) + std::string(png.size() - 33, '\xaa');
    // The time is set after the stream has closed, because writing the file would move it. Both
    // versions also have the same length, so the cache cannot tell them apart by their stamp.
    const auto write_source = [&](const std::string& bytes) {
        std::ofstream(source, std::ios::binary | std::ios::trunc) << bytes;
        fs::last_write_time(source, stamp);
    };
    Scene scene;
    scene.objects.emplace_back().material.base_color_texture = "a.png";
    gpu::RecordingDevice device;
    // What one stream of the scene delivered: the errors of its decodes, none when all arrived.
    const auto stream_errors = [&]() {
        // Builds a new streaming state on each call, so what one call passes on to the next is
        // what lies in the project folder. A state that cannot be built counts as one error.
        std::vector<std::string> errors;
        auto state = build_texture_streaming_state(device, {}, scene, {}, root(), kTextureBudget, 8192, nullptr,
                                                   nullptr, StreamClock::now());
        if (!state) return std::vector<std::string>{state.error().one_line()};
        // Bounds the wait, so a decoder that never delivers cannot hang the test run.
        const auto give_up = std::chrono::steady_clock::now() + kHangLimit;
        while (state->stream.pending > 0 && std::chrono::steady_clock::now() < give_up) {
            DecoderEvent event = join_texture_decoders(state->stream, state->set, device);
            // Both kinds of failure event go into one list, so the callers only need its length.
            if (auto* e = std::get_if<Error>(&event)) errors.push_back(e->one_line());
            if (auto* f = std::get_if<DecodeFailure>(&event)) errors.push_back(f->error.one_line());
            // Pauses only when no event was ready; events already waiting are taken without delay.
            if (std::holds_alternative<NothingToDeliver>(event)) std::this_thread::sleep_for(1ms);
        }
        return errors;
    };
    const fs::path folder = root() / ".zerel" / "textures";
    const auto entries = [&] {
        std::vector<fs::path> files;
        std::error_code error;
        // With an error code, a folder that does not exist yet gives an empty range instead of an
        // exception. That is the state before the first chain is kept.
        for (const auto& file : fs::directory_iterator(folder, error))
            if (file.path().extension() == ".mips") files.push_back(file.path());
        return files;
    };

    // Shows first that the garbled file fails when it is really decoded. The later run without
    // errors on the same file can then only be explained by the kept chain.
    write_source(garbled);
    EXPECT_EQ(stream_errors().size(), 1u) << "the garbled file itself does not decode";
    EXPECT_TRUE(entries().empty()) << "a failed decode keeps nothing";

    write_source(png);
    EXPECT_TRUE(stream_errors().empty());
    // Waited for rather than checked once, as the entry may appear only after the stream has
    // delivered its last texture.
    ASSERT_TRUE(eventually([&] { return entries().size() == 1; }, "the kept chain"));
    const fs::path entry = entries()[0];
    const std::string kept = *read_file_limited(entry, 1 << 20);

    write_source(garbled);
    EXPECT_TRUE(stream_errors().empty()) << "the kept chain is read, not the file";

    // The source is still the garbled one at this point, so falling back to it shows as an error.
    // With the good picture in place, a refused entry and an accepted one would look the same.
    std::string damaged = kept;
    damaged[damaged.size() - 20] ^= 0x10;
    std::ofstream(entry, std::ios::binary | std::ios::trunc) << damaged;
    EXPECT_EQ(stream_errors().size(), 1u) << "a damaged entry counts as absent: the file is decoded";

    write_source(png);
    EXPECT_TRUE(stream_errors().empty());
    // The same picture and stamp must give the same bytes again, so comparing with the first entry
    // shows that the damaged one was replaced.
    EXPECT_TRUE(eventually([&] { return *read_file_limited(entry, 1 << 20) == kept; },
                           "the damaged entry replaced by a whole one"));
}

}  // namespace
}  // namespace zerel::test
