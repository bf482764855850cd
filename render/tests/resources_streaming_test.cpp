// Texture streaming on the recording fake with real image files: layer copies (k levels down),
// readiness wait when a texture grows, kept textures, decoder threads and delivery.
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "core/fs/temp_file.h"
#include "core/scene/scene.h"
#include "render/gpu/recording_device.h"
#include "render/resources/texture_streaming.h"
#include "tests/eventually.h"

namespace zerel::test {
namespace {

using namespace zerel::render;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Gives each test a fresh temporary project directory and its own recording device. A test writes
// PNG files, builds a streaming state from a scene and drains its decodes; a later build can take
// the earlier state as its previous one. The builds of a test share device_, so texture ids held
// by one state can be matched with the copies the next one submits.
class TextureStreaming : public ::testing::Test {
protected:
    void SetUp() override {
        project_.emplace(*TempDir::create(fs::temp_directory_path(), {"zerel-streaming-"}));
    }
    void image(const std::string& path, uint32_t side) {
        // size_t{side} widens the product, which a 64-bit platform then computes without 32-bit
        // overflow. A side of 64 needs 64 * 64 * 4 = 16384 bytes.
        Image picture{side, side, PixelFormat::R8G8B8A8, std::vector<uint8_t>(size_t{side} * side * 4, 77)};
        fs::create_directories((project_->path() / path).parent_path());
        // The unnamed stream closes at the end of this statement, so the whole file is written
        // before a build or a decoder thread opens it.
        std::ofstream(project_->path() / path, std::ios::binary) << *encode_png(picture);
    }
    Scene scene(const std::vector<std::string>& paths, std::optional<std::string> hero = std::nullopt) {
        Scene s;
        // Objects keep the order of `paths`, with the hero's object last; the missing-image test
        // relies on this when it reads objects[1] for the second path.
        for (const auto& path : paths) {
            Object o;
            o.material.base_color_texture = path;
            s.objects.push_back(o);
        }
        if (hero) {
            Object o;
            o.material.base_color_texture = hero;
            o.material.hero_texture = true;
            s.objects.push_back(o);
        }
        return s;
    }
    // Both halves of `previous` go in as pointers, null on a first build, so the earlier state
    // must stay alive during the call. The time is a parameter so that tests can age textures
    // without sleeping.
    Result<StreamedTextures> build(const Scene& s, uint64_t budget, const StreamedTextures* previous,
                                   StreamClock::time_point now) {
        return build_texture_streaming_state(device_, {}, s, {}, project_->path(), budget, 8192,
                                             previous ? &previous->stream : nullptr,
                                             previous ? &previous->set : nullptr, now);
    }
    // Takes every decode, waiting for the decoder threads.
    std::vector<Delivered> drain(StreamedTextures& state) {
        std::vector<Delivered> delivered;
        const auto give_up = std::chrono::steady_clock::now() + kHangLimit;
        // One join yields at most one event, so the loop runs until the pending count reaches
        // zero. The deadline turns a stuck decoder into a failed expectation below instead of a
        // hanging test. Unexpected errors are recorded with ADD_FAILURE, which does not stop the
        // loop, so the remaining decodes are still taken.
        while (state.stream.pending > 0 && std::chrono::steady_clock::now() < give_up) {
            DecoderEvent event = join_texture_decoders(state.stream, state.set, device_);
            if (auto* d = std::get_if<Delivered>(&event)) delivered.push_back(*d);
            if (auto* e = std::get_if<Error>(&event)) ADD_FAILURE() << e->one_line();
            if (auto* f = std::get_if<DecodeFailure>(&event)) ADD_FAILURE() << f->error.one_line();
            if (std::holds_alternative<NothingToDeliver>(event)) std::this_thread::sleep_for(1ms);
        }
        EXPECT_EQ(state.stream.pending, 0u) << "decodes still pending after " << kHangLimit.count() << " s";
        return delivered;
    }
    std::vector<gpu::cmd::CopyTextureToBuffer> copies_in_last_submit() const {
        std::vector<gpu::cmd::CopyTextureToBuffer> out;
        // back() on an empty list would be undefined, so a device without submissions gives an
        // empty result. Since the last submission alone is read, call this right after the build
        // whose copies are wanted.
        if (device_.submitted().empty()) return out;
        for (const auto& command : device_.submitted().back().commands)
            if (auto* c = std::get_if<gpu::cmd::CopyTextureToBuffer>(&command)) out.push_back(*c);
        return out;
    }

    std::optional<TempDir> project_;
    gpu::RecordingDevice device_;
};

TEST_F(TextureStreaming, CopyLevelOffsets) {
    // The offset is the number of halvings from the first size to the second: 1024, 512, 256 is
    // two. A larger target has no source level to copy from and gives nullopt.
    EXPECT_EQ(copy_level_offset(1024, 256), 2u);
    EXPECT_EQ(copy_level_offset(1024, 1024), 0u);
    EXPECT_EQ(copy_level_offset(512, 1024), std::nullopt);
    EXPECT_EQ(copy_level_offset(1000, 125), 3u);
    // Each halving must be exact. 1000, 500, 250, 125 works, but 125 is odd, so 62 is refused
    // although a rounded-down mip chain would contain it.
    EXPECT_EQ(copy_level_offset(1000, 62), std::nullopt);
}

TEST_F(TextureStreaming, DecoderThreadCounts) {
    // The cases fit min(first, clamp(second - 1, 1, 4)): 8 allows four threads but three suffice,
    // 4 leaves three, and 64 is capped at four. A second argument of 0 must still give one thread;
    // an unsigned 0 - 1 would wrap round and give four.
    EXPECT_EQ(decoder_thread_count(3, 8), 3u);
    EXPECT_EQ(decoder_thread_count(3, 2), 1u);
    EXPECT_EQ(decoder_thread_count(0, 8), 0u);
    EXPECT_EQ(decoder_thread_count(10, 0), 1u);
    EXPECT_EQ(decoder_thread_count(10, 4), 3u);
    EXPECT_EQ(decoder_thread_count(10, 64), 4u);
}

TEST_F(TextureStreaming, ShrinkingCopiesGrowingWaits) {
    // A hero image keeps the other base-colour textures in one shared array.
    image("hero.png", 16);
    image("a.png", 64);
    std::vector<std::string> more;
    for (int i = 1; i <= 15; ++i) {
        more.push_back(fmt::format("b{:02}.png", i));
        image(more.back(), 64);
    }
    // With full chains down to one texel, a 64 layer has 5461 texels, so the budget is 43688
    // bytes. Seventeen layers need 92820 bytes at 32 texels but 23188 at 16, which is why the
    // second build settles on 16.
    const uint64_t budget = 2 * 4 * mip_chain_texels(64);  // "a" alone at 64 with the reserved layer
    const auto t0 = StreamClock::now();
    auto first = build(scene({"a.png"}, "hero.png"), budget, nullptr, t0);
    ASSERT_TRUE(first.ok()) << first.error().one_line();
    // With no previous state the build is ready at once, even though both decodes are still
    // pending.
    EXPECT_TRUE(first->ready);
    EXPECT_EQ(first->stream.pending, 2u);
    EXPECT_EQ(drain(*first).size(), 2u);
    EXPECT_EQ(first->set.arrays[0].size, 64u);
    EXPECT_EQ(first->set.layers.albedo.at("a.png"), 1u);
    // The hero is numbered apart from the shared layers. Its pixels are in arrays[5], as the
    // source of its copy shows further down.
    EXPECT_EQ(first->set.layers.albedo.at("hero.png"), 65u);

    // Sixteen textures in 17 layers: "a" drops to 16 texels, copied two levels down, not decoded.
    std::vector<std::string> all = {"a.png"};
    all.insert(all.end(), more.begin(), more.end());
    auto second = build(scene(all, "hero.png"), budget, &*first, t0 + 1s);
    ASSERT_TRUE(second.ok()) << second.error().one_line();
    EXPECT_TRUE(second->ready);
    EXPECT_EQ(second->set.arrays[0].size, 16u);
    // Seventeen textures are in use, and two of them, "a" and the hero, are filled by copies. The
    // other 15 need decoding.
    EXPECT_EQ(second->stream.pending, 15u);
    // The hero layer is copied level for level, "a" from level 2 on.
    std::vector<std::pair<uint32_t, uint32_t>> first_levels;  // (source texture, source mip) of level 0
    // The shared array and the hero are both 16 texels wide now, so a copy of width 16 fills level
    // 0 of either; smaller levels have smaller widths. The comparison also fixes the order, hero
    // first. For "a", 64, 32, 16 makes the source mip 2.
    for (const auto& copy : copies_in_last_submit())
        if (copy.extent.width == 16) first_levels.emplace_back(copy.src.texture.id, copy.src.mip);
    EXPECT_EQ(first_levels, (std::vector<std::pair<uint32_t, uint32_t>>{
                                {first->set.arrays[5].texture.id, 0}, {first->set.arrays[0].texture.id, 2}}));
    EXPECT_EQ(second->set.layers.albedo.at("a.png"), 1u);  // visible at once
    EXPECT_EQ(drain(*second).size(), 15u);

    // Back to "a" alone: it would grow from 16 to 64, which no copy gives: wait for its decode.
    auto third = build(scene({"a.png"}, "hero.png"), budget, &*second, t0 + 2s);
    ASSERT_TRUE(third.ok());
    EXPECT_FALSE(third->ready);
    // A texture gets its layer number when its pixels are there. "a" has none until the single
    // decode is delivered, while the hero needs no new decode.
    EXPECT_FALSE(third->set.layers.albedo.contains("a.png"));
    EXPECT_EQ(drain(*third).size(), 1u);
    EXPECT_EQ(third->set.layers.albedo.at("a.png"), 1u);
}

TEST_F(TextureStreaming, KeptTexturesAreTheSixteenMostRecent) {
    ResidencyMap previous;
    StampCache stamps;
    const auto now = StreamClock::now();
    for (int i = 0; i < 19; ++i) {
        const std::string path = fmt::format("t{:02}.png", i);
        image(path, 4);
        TextureResidency record;
        record.file_stamp = texture_file_stamp(stamps, project_->path(), path);
        record.content = ContentKind::Decoded;
        record.content_stamp = record.file_stamp;
        // t00 is the most recent and each later one is a second older, so the expected order is
        // simply the order of the numbers.
        record.last_used = now - std::chrono::seconds(i);
        record.slot = static_cast<uint32_t>(i + 1);
        previous[path] = record;
    }
    // An age of exactly 120 seconds is already too old. With t18 pending as well, t00 to t16
    // remain, 17 candidates for 16 places, and t16 drops out as the oldest.
    previous["t17.png"].last_used = now - 120s;          // too old
    previous["t18.png"].content = ContentKind::Pending;  // nothing to keep
    MapImageSets wanted;
    wanted.shared = {"new.png"};
    StampCache fresh;
    // The limit of 63 is too high to matter here, so the cap of sixteen decides. The second call
    // passes 3, which then becomes the tighter bound.
    const auto kept = select_kept_paths(previous, wanted, fresh, project_->path(), 63, now);
    std::vector<std::string> expected;
    for (int i = 0; i < 16; ++i) expected.push_back(fmt::format("t{:02}.png", i));
    EXPECT_EQ(kept, expected);
    EXPECT_EQ(select_kept_paths(previous, wanted, fresh, project_->path(), 3, now).size(), 3u);
}

TEST_F(TextureStreaming, TooManyTextureLayers) {
    std::vector<std::string> paths;
    // None of these files exists, yet the error is about layers, so the count has to be checked
    // before any header is read.
    for (int i = 0; i < 65; ++i) paths.push_back(fmt::format("p{}.png", i));
    const auto built = build(scene(paths), kTextureBudget, nullptr, StreamClock::now());
    ASSERT_FALSE(built.ok());
    EXPECT_EQ(built.error().message(), "Too many texture layers");
}

TEST_F(TextureStreaming, MissingImageFailsOnlyItsTexture) {
    image("a.png", 8);
    auto state = build(scene({"a.png", "gone.png"}), kTextureBudget, nullptr, StreamClock::now());
    // Headers are probed while planning: a missing file fails the build, named as the scene uses it.
    ASSERT_FALSE(state.ok());
    // The id comes from a second, separately built scene, so this relies on default objects
    // getting the same id every time.
    EXPECT_EQ(state.error().one_line(), fmt::format("Texture gone.png (base_color_texture of object {}): "
                                                    "No such file or directory (os error 2)",
                                                    scene({"a.png", "gone.png"}).objects[1].id));
    image("gone.png", 8);
    state = build(scene({"a.png", "gone.png"}), kTextureBudget, nullptr, StreamClock::now());
    ASSERT_TRUE(state.ok());
    // The build has already read the header, so this removal races with the decoder thread. Both
    // outcomes are accepted below.
    fs::remove(project_->path() / "gone.png");
    std::vector<std::string> errors;
    int delivered = 0;
    const auto give_up = std::chrono::steady_clock::now() + kHangLimit;
    // drain() would report a DecodeFailure as a test failure, so this loop collects the events
    // itself.
    while (state->stream.pending > 0 && std::chrono::steady_clock::now() < give_up) {
        DecoderEvent event = join_texture_decoders(state->stream, state->set, device_);
        if (std::holds_alternative<Delivered>(event)) ++delivered;
        if (auto* f = std::get_if<DecodeFailure>(&event)) {
            const Error* e = &f->error;
            errors.push_back(e->message());
            // The assertion guards the causes()[0] access that follows.
            ASSERT_FALSE(e->causes().empty());
            EXPECT_EQ(e->causes()[0],
                      fmt::format("Reading image {}", (project_->path() / "gone.png").string()));
        }
        if (std::holds_alternative<NothingToDeliver>(event)) std::this_thread::sleep_for(1ms);
    }
    // Either the decoder read the file before it went, or the failure names it.
    EXPECT_EQ(delivered + static_cast<int>(errors.size()), 2);
    for (const auto& message : errors) EXPECT_EQ(message, "Streaming texture gone.png");
}

TEST_F(TextureStreaming, CurrentWhileNothingChanged) {
    image("a.png", 8);
    const auto now = StreamClock::now();
    const Scene s = scene({"a.png"});
    auto state = build(s, kTextureBudget, nullptr, now);
    ASSERT_TRUE(state.ok());
    drain(*state);
    EXPECT_TRUE(*streaming_state_is_current(state->stream, device_, s, {}, project_->path(), kTextureBudget,
                                            8192, now));
    // One input changes per check: half the budget, then an added texture, either of which makes
    // the state stale.
    EXPECT_FALSE(*streaming_state_is_current(state->stream, device_, s, {}, project_->path(),
                                             kTextureBudget / 2, 8192, now));
    EXPECT_FALSE(*streaming_state_is_current(state->stream, device_, scene({"a.png", "b.png"}), {},
                                             project_->path(), kTextureBudget, 8192, now));
    // A removed texture keeps the state current for 120 seconds.
    EXPECT_TRUE(*streaming_state_is_current(state->stream, device_, scene({}), {}, project_->path(),
                                            kTextureBudget, 8192, now + 119s));
    EXPECT_FALSE(*streaming_state_is_current(state->stream, device_, scene({}), {}, project_->path(),
                                             kTextureBudget, 8192, now + 120s));
}

}  // namespace
}  // namespace zerel::test

namespace zerel::test {
namespace {

// Feeds results through the channel by hand, without decoder threads, so the order of events is
// fixed.
TEST(TextureDecoderResults, FailuresAndEarlyExits) {
    gpu::RecordingDevice device;
    TextureStream stream;
    MaterialTextureSet set;
    set.arrays[0] = create_resident_map_array(device, 4, 2, gpu::TextureFormat::Rgba8UnormSrgb, false);
    // The channel has room for one result, so each send is followed by a join that takes it before
    // the next send.
    auto [sender, receiver] = make_channel_with_capacity<DecodeResult>(1);
    stream.results.emplace(std::move(receiver));
    // Three results are expected: one failure, one delivery and one that never arrives.
    stream.pending = 3;
    stream.residency[0]["a.png"].content = ContentKind::Pending;
    // An open but empty channel returns at once instead of blocking.
    EXPECT_TRUE(std::holds_alternative<NothingToDeliver>(join_texture_decoders(stream, set, device)));

    DecodeResult failed{std::nullopt, "bad.png", 0, 0, 1, 1};
    failed.outcome = Error("unknown image type").context("Reading image /p/bad.png");
    sender.send(std::move(failed));
    DecoderEvent event = join_texture_decoders(stream, set, device);
    ASSERT_TRUE(std::holds_alternative<DecodeFailure>(event));
    EXPECT_EQ(std::get<DecodeFailure>(event).error.one_line(),
              "Streaming texture bad.png: Reading image /p/bad.png: unknown image type");
    EXPECT_EQ(std::get<DecodeFailure>(event).path, "bad.png");
    // A failed decode leaves no layer number behind, so nothing can refer to its unfilled layer.
    EXPECT_FALSE(set.layers.albedo.contains("bad.png"));

    DecodeResult good{TextureStamp{5, 6}, "a.png", 0, 0, 1, 1};
    good.outcome =
        build_mip_chain(Image{4, 4, PixelFormat::R8G8B8A8, std::vector<uint8_t>(64, 9)}, {4, false, true});
    sender.send(std::move(good));
    event = join_texture_decoders(stream, set, device);
    ASSERT_TRUE(std::holds_alternative<Delivered>(event));
    EXPECT_EQ(set.layers.albedo.at("a.png"), 1u);
    EXPECT_EQ(stream.residency[0]["a.png"].content, ContentKind::Decoded);
    // A failure counts as finished just like a delivery: 3 - 2 = 1.
    EXPECT_EQ(stream.pending, 1u);

    // Every decoder gone with one result missing: reported once.
    sender.close();
    // Reporting the loss also sets pending to zero. That keeps the next join quiet and lets loops
    // that wait on pending end.
    event = join_texture_decoders(stream, set, device);
    ASSERT_TRUE(std::holds_alternative<Error>(event));
    EXPECT_EQ(std::get<Error>(event).message(), "Texture decoder exited before finishing");
    EXPECT_TRUE(std::holds_alternative<NothingToDeliver>(join_texture_decoders(stream, set, device)));
    EXPECT_EQ(stream.pending, 0u);
}

}  // namespace
}  // namespace zerel::test
