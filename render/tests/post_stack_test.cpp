// The post stack: its settings record, bloom chain sizes, the passes a frame records, and the
// final pass on lavapipe against the CPU reference of the tone mappers and grading.
#include <cmath>
#include <cstring>

#include <gtest/gtest.h>

#include "core/fs/read_file.h"
#include "core/math/binary16.h"
#include "render/gpu/recording_device.h"
#include "render/lib/bind_group_layouts.h"
#include "render/renderer/post_reference.h"
#include "render/renderer/post_stack.h"
#include "render/tests/gpu_test_device.h"

namespace zerel::test {
namespace {

using namespace zerel::gpu;
using render::PostRecord;

// The function returns a value, so a fatal ASSERT cannot be used in it. A failed read is reported
// and gives an empty string, which leaves the caller to stop when no pipeline results.
std::string post_source() {
    auto text = read_file_limited(std::string(ZEREL_SOURCE_DIR) + "/render/shaders/post_stack.glsl", 1 << 20);
    EXPECT_TRUE(text.ok());
    return text ? *text : std::string();
}

// Keeps render and compute passes in the order they were recorded and skips every other command.
// The labels are copied, so the result may outlive the command buffer.
std::vector<std::string> labels_of(const CommandBuffer& buffer) {
    std::vector<std::string> labels;
    for (const Command& c : buffer.commands) {
        if (auto* r = std::get_if<cmd::BeginRenderPass>(&c)) labels.push_back(r->label);
        if (auto* p = std::get_if<cmd::BeginComputePass>(&c)) labels.push_back(p->label);
    }
    return labels;
}

// Level 0 is half the target, rounded down but at least 1. Levels are then counted until the
// smaller side reaches 1, with a cap of six. For 8x4 that gives 4x2 and 2x1, so two levels; for
// 100x3 the height is already 1, so one; 1920x1080 would go on past six and is cut off.
TEST(PostStack, BloomChainIsHalfSizeWithAtMostSixLevels) {
    struct Case {
        uint32_t w, h, bw, bh, levels;
    } cases[] = {{2, 2, 1, 1, 1},    {1, 1, 1, 1, 1},     {1920, 1080, 960, 540, 6}, {8, 4, 4, 2, 2},
                 {100, 3, 50, 1, 1}, {64, 64, 32, 32, 6}, {16, 16, 8, 8, 4}};
    for (const Case& c : cases) {
        const auto size = render::bloom_chain_size(c.w, c.h);
        EXPECT_EQ(size.width, c.bw) << c.w << "x" << c.h;
        EXPECT_EQ(size.height, c.bh) << c.w << "x" << c.h;
        EXPECT_EQ(size.levels, c.levels) << c.w << "x" << c.h;
    }
}

// Exposure, tone mapper index and bloom intensity share the `settings` row, so the two 2.0 values
// there have different sources: the exposure argument and Agx. The last argument, 0.1, ends up in
// `bloom.w`.
TEST(PostStack, RecordTakesSceneSettingsAndDropsInvalidScreenEffects) {
    PostProcess post;
    post.tonemapper = Tonemapper::Agx;
    post.bloom.intensity = 0.3f;
    post.grading.gain = {1.0f, 2.0f, 3.0f};
    ScreenEffect screen{};
    // Elements 0 to 3 form the tint with its strength last, and element 13 lands in `screen.y`.
    // The negative value there is finite and passes through unchanged.
    screen[0] = 1.0f, screen[3] = 0.5f, screen[13] = -1.0f, screen[15] = 0.0f;
    PostRecord r = render::build_post_record(post, 2.0f, screen, 0.1f);
    EXPECT_EQ(r.settings, (Vec4{2.0f, 2.0f, 0.3f, 0.0f}));
    EXPECT_EQ(r.bloom, (Vec4{1.0f, 0.5f, 0.7f, 0.1f}));
    // Gain has three components; the row's fourth is filled with 1.
    EXPECT_EQ(r.gain, (Vec4{1.0f, 2.0f, 3.0f, 1.0f}));
    EXPECT_EQ(r.gamma, (Vec4{1.0f, 1.0f, 1.0f, 1.0f}));
    EXPECT_EQ(r.vignette_color.w, 1.0f);
    EXPECT_EQ(r.screen_tint, (Vec4{1.0f, 0.0f, 0.0f, 0.5f}));
    EXPECT_EQ(r.screen.y, -1.0f);

    // One NaN clears the rows it does not belong to as well: `screen` loses its -1 although only
    // the tint strength is bad.
    screen[3] = std::nanf("");  // not a valid strength: no screen effect at all
    r = render::build_post_record(post, 2.0f, screen, 0.1f);
    EXPECT_EQ(r.screen_tint, Vec4{});
    EXPECT_EQ(r.screen, Vec4{});
}

// `passes` holds the last recorded frame only, while `log` covers the device calls of all frames.
struct RecordedPost {
    std::vector<std::string> passes;
    std::vector<std::string> log;
};

// Records on a device that only logs, so an empty shader source and empty views are enough.
// Nothing is drawn.
RecordedPost record_post(const PostProcess& post, uint32_t w, uint32_t h, int frames = 1) {
    RecordingDevice device;
    auto layouts = render::create_bind_group_layouts(device, false);
    auto objects = render::create_post_stack_objects(device, layouts[render::LayoutId::PostStack],
                                                     layouts.pipeline_layout("Post stack"), "");
    // Kept outside the loop so that later frames can reuse what the first one created.
    render::PostStackState state;
    RecordedPost out;
    for (int i = 0; i < frames; ++i) {
        CommandEncoder encoder("ZEREL viewport");
        render::PostFrame frame{&post, 1.0f, {}, std::chrono::steady_clock::now(), {}, {}, w, h};
        render::record_post_stack(device, encoder, objects, state, frame);
        out.passes = labels_of(std::move(encoder).finish());
    }
    out.log = device.log();
    return out;
}

// Bloom and metering are off by default and must leave no empty passes behind.
TEST(PostStack, DefaultSettingsRecordOnlyTheFinalPass) {
    const auto recorded = record_post(PostProcess{}, 1920, 1080);
    EXPECT_EQ(recorded.passes, std::vector<std::string>{"Final tone mapping"});
}

TEST(PostStack, BloomPassesFollowTheChainLevels) {
    PostProcess post;
    post.bloom.intensity = 0.5f;
    // A 2x2 target has a chain of one level, which the prefilter fills, so there is nothing to
    // sample down or up.
    EXPECT_EQ(record_post(post, 2, 2).passes,
              (std::vector<std::string>{"Bloom prefilter", "Final tone mapping"}));
    // Six levels: the prefilter writes the first, five downsamples fill the rest and five
    // upsamples come back.
    std::vector<std::string> full{"Bloom prefilter"};
    for (int i = 0; i < 5; ++i) full.push_back("Bloom downsample");
    for (int i = 0; i < 5; ++i) full.push_back("Bloom upsample");
    full.push_back("Final tone mapping");
    const auto recorded = record_post(post, 1920, 1080, 2);
    EXPECT_EQ(recorded.passes, full);
    // The chain is kept while the size stays.
    size_t chains = 0;
    // Each comparison adds 0 or 1, so the sum is the number of chain textures created over both
    // frames.
    for (const auto& line : recorded.log) chains += line.starts_with("create_texture Bloom chain");
    EXPECT_EQ(chains, 1u);
}

// Metering has to precede the final pass, which applies the exposure it finds.
TEST(PostStack, AutoExposureMetersFirst) {
    PostProcess post;
    post.auto_exposure.enabled = true;
    EXPECT_EQ(record_post(post, 64, 64).passes,
              (std::vector<std::string>{"Meter exposure", "Final tone mapping"}));
}

// ---- The final pass on the GPU ----

class PostStackGpuTest : public GpuTest {};

// HDR inputs from black to far beyond white, grey and coloured.
const Vec3 kInputs[] = {{0, 0, 0},
                        {0.01f, 0.01f, 0.01f},
                        {0.18f, 0.18f, 0.18f},
                        {0.5f, 0.25f, 0.1f},
                        {1, 1, 1},
                        {2.0f, 0.5f, 0.1f},
                        {4, 4, 4},
                        {0.05f, 0.9f, 3.0f},
                        {16, 12, 8},
                        {100, 100, 100},
                        {0.002f, 0.3f, 0.07f},
                        {60000, 1, 0},
                        {0.7f, 0.7f, 0},
                        {8, 0, 0},
                        {0, 0, 0.6f},
                        {1.5f, 1.2f, 1.0f}};
// The width must equal the number of entries in kInputs, because each row of the source is written
// by one loop over that array.
constexpr uint32_t kWidth = 16, kHeight = 4;

// Each case draws 64 pixels and compares them with the CPU reference computed from the same
// settings. One step of 255 is allowed for rounding differences between the two.
TEST_F(PostStackGpuTest, FinalPassMatchesTheReferenceWithinOneStep) {
    auto layouts = render::create_bind_group_layouts(*device_, false);
    const std::string source = post_source();
    auto objects = render::create_post_stack_objects(*device_, layouts[render::LayoutId::PostStack],
                                                     layouts.pipeline_layout("Post stack"), source);
    // Without the pipeline the draws below have no meaning, so the test stops here.
    ASSERT_TRUE(objects.to_display);

    // Row y of the source holds the inputs scaled by 1, 0.5, 2 and 8.
    const float kRowScale[kHeight] = {1.0f, 0.5f, 2.0f, 8.0f};
    Texture hdr = device_->create_texture({"Linear HDR scene and effects", kWidth, kHeight, 1, 1,
                                           TextureFormat::Rgba16Float,
                                           TextureUsage::TextureBinding | TextureUsage::CopyDst});
    std::vector<uint16_t> texels;
    std::vector<Vec3> stored;  // what the halves hold
    for (uint32_t y = 0; y < kHeight; ++y)
        for (const Vec3& v : kInputs) {
            // 65504 is the largest finite half float. The 60000 input scaled by 2 would be 120000
            // and turn into infinity, so it is capped first.
            const float c[3] = {std::min(v.x * kRowScale[y], 65504.0f),
                                std::min(v.y * kRowScale[y], 65504.0f),
                                std::min(v.z * kRowScale[y], 65504.0f)};
            for (float f : c) texels.push_back(f32_to_binary16(f));
            texels.push_back(f32_to_binary16(1.0f));
            // The reference gets the values after the round trip through half precision. Starting
            // from the original floats would count the storage rounding as an error of the shader.
            stored.push_back({binary16_to_f32(f32_to_binary16(c[0])), binary16_to_f32(f32_to_binary16(c[1])),
                              binary16_to_f32(f32_to_binary16(c[2]))});
        }
    // A texel is four 16-bit channels, hence 8 bytes for each one in a row.
    device_->write_texture({hdr}, std::as_bytes(std::span(texels)), kWidth * 8, {kWidth, kHeight, 1});
    TextureView hdr_view = device_->create_view(hdr, {"HDR view"});
    Texture display =
        device_->create_texture({"Viewport color", kWidth, kHeight, 1, 1, TextureFormat::Rgba8Unorm,
                                 TextureUsage::RenderAttachment | TextureUsage::CopySrc});
    TextureView display_view = device_->create_view(display, {"Viewport color view"});
    Buffer pixels =
        device_->create_buffer({"pixels", kWidth * kHeight * 4, BufferUsage::CopyDst | BufferUsage::CopySrc});

    struct Case {
        const char* name;
        std::function<void(PostProcess&, float&, ScreenEffect&)> setup;
        std::optional<float> index;  // a tone mapper index written over the record's
    };
    const Case cases[] = {
        {"aces", [](PostProcess&, float&, ScreenEffect&) {}},
        {"neutral", [](PostProcess& p, float&, ScreenEffect&) { p.tonemapper = Tonemapper::Neutral; }},
        {"agx", [](PostProcess& p, float&, ScreenEffect&) { p.tonemapper = Tonemapper::Agx; }},
        {"reinhard", [](PostProcess& p, float&, ScreenEffect&) { p.tonemapper = Tonemapper::Reinhard; }},
        {"none", [](PostProcess& p, float&, ScreenEffect&) { p.tonemapper = Tonemapper::None; }},
        {"index 7", [](PostProcess&, float&, ScreenEffect&) {}, 7.0f},
        {"exposure 0.4", [](PostProcess&, float& e, ScreenEffect&) { e = 0.4f; }},
        {"white balance, saturation, contrast",
         [](PostProcess& p, float&, ScreenEffect&) {
             p.grading.temperature = 0.6f, p.grading.tint = -0.3f, p.grading.saturation = 1.4f;
             p.grading.contrast = 1.3f;
         }},
        {"desaturated, low contrast, neutral",
         [](PostProcess& p, float&, ScreenEffect&) {
             p.tonemapper = Tonemapper::Neutral, p.grading.saturation = 0.2f, p.grading.contrast = 0.7f;
         }},
        {"lift gamma gain",
         [](PostProcess& p, float&, ScreenEffect&) {
             p.grading.lift = {0.05f, 0.0f, -0.02f}, p.grading.gamma = {1.2f, 0.9f, 1.0f};
             p.grading.gain = {1.1f, 1.0f, 0.8f};
         }},
        {"vignette",
         [](PostProcess& p, float&, ScreenEffect&) {
             p.vignette.intensity = 0.8f, p.vignette.radius = 0.2f, p.vignette.smoothness = 0.5f;
             p.vignette.color = {0.1f, 0.0f, 0.2f};
         }},
        {"screen effects",
         [](PostProcess& p, float&, ScreenEffect& s) {
             p.tonemapper = Tonemapper::Reinhard;
             // The sixteen values are rows of four: the first row is the tint with its strength
             // last, and the last row goes to the record's `screen`.
             s = {0.9f, 0.4f, 0.4f, 0.5f, 1.0f, 1.0f, 0.8f, 0.25f,
                  0.3f, 0.0f, 0.0f, 0.6f, 0.3f, 0.5f, 0.3f, 0.0f};
         }},
    };
    for (const Case& c : cases) {
        PostProcess post;
        float exposure = 1.0f;
        ScreenEffect screen{};
        c.setup(post, exposure, screen);
        // A new state for each case, so no adapted exposure or bloom chain carries over from the
        // one before.
        render::PostStackState state;
        CommandEncoder encoder("post");
        render::record_post_stack(*device_, encoder, objects, state,
                                  {&post, exposure, screen, std::chrono::steady_clock::now(), hdr_view,
                                   display_view, kWidth, kHeight});
        // Built from the same post settings, exposure and screen effect as the recorded frame, so
        // both sides work from equal inputs.
        PostRecord record = render::build_post_record(post, exposure, screen, 0.0f);
        if (c.index) {
            // Changes the reference's index and the GPU's alike. Byte offset 4 is the second float
            // of the buffer, `settings.y`. The write follows record_post_stack, so the frame's own
            // settings do not replace it, and comes before the submit that uses it.
            record.settings.y = *c.index;
            device_->write_buffer(objects.settings, 4, std::as_bytes(std::span(&record.settings.y, 1)));
        }
        // Recorded in the same encoder after the final pass, so the copy sees the finished
        // picture.
        encoder.copy_texture_to_buffer({display}, {pixels, 0, kWidth * 4}, {kWidth, kHeight, 1});
        device_->submit({std::move(encoder).finish()});
        const auto bytes = read_buffer(pixels, kWidth * kHeight * 4);
        // Stops before the loops index into a readback that is too short.
        ASSERT_EQ(bytes.size(), kWidth * kHeight * 4) << c.name;
        for (uint32_t y = 0; y < kHeight; ++y)
            for (uint32_t x = 0; x < kWidth; ++x) {
                // Fragment coordinates lie at pixel centres, so pixel 0 is at 0.5. The vignettes
                // depend on the position, and using corners would shift them by half a pixel.
                const render::PostPixel pixel{
                    stored[y * kWidth + x], {}, {x + 0.5f, y + 0.5f}, {float(kWidth), float(kHeight)}};
                const Vec3 expected = render::post_display_color(record, {}, pixel);
                for (int ch = 0; ch < 3; ++ch) {
                    // The same conversion an Rgba8Unorm target applies: clamp to 0..1, scale by
                    // 255 and round.
                    const int want =
                        static_cast<int>(std::lround(std::clamp(expected[ch], 0.0f, 1.0f) * 255.0f));
                    const int got = static_cast<int>(bytes[(y * kWidth + x) * 4 + ch]);
                    EXPECT_NEAR(got, want, 1) << c.name << " pixel " << x << "," << y << " channel " << ch;
                }
                EXPECT_EQ(static_cast<int>(bytes[(y * kWidth + x) * 4 + 3]), 255);
            }
        // The state ends with this iteration, so this is the last point where its bind groups can
        // be reached. The pixels have been read back by now, so the GPU has finished with them.
        for (BindGroup g : state.pass_groups) device_->destroy(g);
    }
}

// Runs the post stack over a source of `w` × `h` texels and returns the display bytes.
class PostStackRun {
public:
    // Creates the pipelines, textures and readback buffer once and reuses them for each frame. The
    // device is held by reference and has to outlive the object.
    PostStackRun(Device& device, uint32_t w, uint32_t h) : device_(device), w_(w), h_(h) {
        layouts_ = render::create_bind_group_layouts(device, false);
        objects_ = render::create_post_stack_objects(device, layouts_[render::LayoutId::PostStack],
                                                     layouts_.pipeline_layout("Post stack"), post_source());
        hdr_ = device.create_texture({"Linear HDR scene and effects", w, h, 1, 1, TextureFormat::Rgba16Float,
                                      TextureUsage::TextureBinding | TextureUsage::CopyDst});
        hdr_view_ = device.create_view(hdr_, {"HDR view"});
        display_ = device.create_texture({"Viewport color", w, h, 1, 1, TextureFormat::Rgba8Unorm,
                                          TextureUsage::RenderAttachment | TextureUsage::CopySrc});
        display_view_ = device.create_view(display_, {"display view"});
        pixels_ = device.create_buffer(
            {"pixels", uint64_t(w) * h * 4, BufferUsage::CopyDst | BufferUsage::CopySrc});
    }
    // Replaces the whole source picture; later frames keep using it until the next call. Values
    // are not capped here, so they have to stay within the half float range.
    void fill(const std::function<Vec3(uint32_t, uint32_t)>& texel) {
        std::vector<uint16_t> texels;
        for (uint32_t y = 0; y < h_; ++y)
            for (uint32_t x = 0; x < w_; ++x) {
                const Vec3 v = texel(x, y);
                for (float f : {v.x, v.y, v.z, 1.0f}) texels.push_back(f32_to_binary16(f));
            }
        device_.write_texture({hdr_}, std::as_bytes(std::span(texels)), w_ * 8, {w_, h_, 1});
    }
    // One frame at `seconds` on the post stack's clock.
    std::vector<std::byte> frame(const PostProcess& post, double seconds, GpuTest& test) {
        CommandEncoder encoder("post");
        // The frame time is computed instead of read from the clock, so a step of 0.1 s is the
        // same however slowly the test runs. Callers pass increasing seconds.
        const auto now = start_ + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                      std::chrono::duration<double>(seconds));
        render::record_post_stack(device_, encoder, objects_, state_,
                                  {&post, 1.0f, {}, now, hdr_view_, display_view_, w_, h_});
        encoder.copy_texture_to_buffer({display_}, {pixels_, 0, w_ * 4}, {w_, h_, 1});
        device_.submit({std::move(encoder).finish()});
        return test_read(test);
    }
    // Rows are tightly packed with four bytes to a pixel. The index is widened to size_t before
    // multiplying.
    int channel(const std::vector<std::byte>& bytes, uint32_t x, uint32_t y, int c) const {
        return static_cast<int>(bytes[(size_t(y) * w_ + x) * 4 + c]);
    }

private:
    // Defined after PostStackRunTest, because its body needs that class to be complete.
    std::vector<std::byte> test_read(GpuTest& test);
    Device& device_;
    uint32_t w_, h_;
    render::BindGroupLayouts layouts_;
    render::PostStackObjects objects_;
    // Carried from frame to frame: eye adaptation continues from the exposure stored here.
    render::PostStackState state_;
    Texture hdr_, display_;
    TextureView hdr_view_, display_view_;
    Buffer pixels_;
    // Taken once, so the seconds given to frame() all count from the same origin.
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

// Opens the fixture's readback and device to PostStackRun, which is not a subclass and needs
// public methods.
class PostStackRunTest : public GpuTest {
public:
    std::vector<std::byte> read(Buffer buffer, uint64_t size) { return read_buffer(buffer, size); }
    Device& device() { return *device_; }
};

std::vector<std::byte> PostStackRun::test_read(GpuTest& test) {
    // The cast is unchecked, so frame() may only be given a test based on PostStackRunTest. With
    // another GpuTest it would be undefined behaviour.
    return static_cast<PostStackRunTest&>(test).read(pixels_, uint64_t(w_) * h_ * 4);
}

// The byte expected for a grey value that already includes exposure: tone mapper 0, the ACES curve
// that default settings use, then a 1/2.2 gamma.
int display_byte(float linear_exposed) {
    const float v =
        std::pow(render::tone_map({linear_exposed, linear_exposed, linear_exposed}, 0.0f).x, 1.0f / 2.2f);
    return static_cast<int>(std::lround(v * 255.0f));
}

TEST_F(PostStackRunTest, EyeAdaptationJumpsToTheGoalThenAdapts) {
    PostStackRun run(device(), 64, 64);
    PostProcess post;
    post.auto_exposure.enabled = true;
    // A uniform 0.72 meters at log2(0.72): the first metered frame exposes it as 0.18.
    run.fill([](uint32_t, uint32_t) { return Vec3{0.72f, 0.72f, 0.72f}; });
    auto bytes = run.frame(post, 0.0, *this);
    EXPECT_NEAR(run.channel(bytes, 10, 10, 0), display_byte(0.18f), 1);

    // A darker scene 0.1 s later: the goal moves from -2 to +1 stop at rate speed_down (1).
    run.fill([](uint32_t, uint32_t) { return Vec3{0.09f, 0.09f, 0.09f}; });
    bytes = run.frame(post, 0.1, *this);
    // The goal is log2(0.18 / 0.09) = +1 and the start is -2. After 0.1 s about 9.5 percent of the
    // 3 stops is covered, which gives roughly -1.71, far from both ends, so neither a jump nor a
    // standstill would pass.
    const float adapted = -2.0f + 3.0f * (1.0f - std::exp(-0.1f * 1.0f));
    EXPECT_NEAR(run.channel(bytes, 10, 10, 0), display_byte(0.09f * std::exp2(adapted)), 1);

    // Switched off and on again: adaptation restarts from the goal, clamped to max_ev.
    post.auto_exposure.enabled = false;
    // The picture is not needed, but the frame is: recording with metering off is what makes the
    // next metered frame start afresh.
    run.frame(post, 0.2, *this);
    post.auto_exposure.enabled = true;
    post.auto_exposure.max_ev = 0.5f;
    // The goal of +1 is capped at 0.5. Had adaptation carried on from about -1.7, the picture
    // would be clearly darker than expected here.
    bytes = run.frame(post, 0.3, *this);
    EXPECT_NEAR(run.channel(bytes, 10, 10, 0), display_byte(0.09f * std::exp2(0.5f)), 1);
}

TEST_F(PostStackRunTest, BloomSpreadsABrightBlockAndTinyTargetsWork) {
    PostStackRun run(device(), 64, 64);
    // An 8x8 block covering pixels 28 to 35. The pixel tested at x = 40 lies five pixels beyond
    // its edge, on plain background.
    run.fill([](uint32_t x, uint32_t y) {
        const bool block = x >= 28 && x < 36 && y >= 28 && y < 36;
        return block ? Vec3{40.0f, 40.0f, 40.0f} : Vec3{0.01f, 0.01f, 0.01f};
    });
    PostProcess post;
    const auto plain = run.frame(post, 0.0, *this);
    post.bloom.intensity = 0.5f;
    const auto bloomed = run.frame(post, 0.1, *this);
    EXPECT_EQ(run.channel(plain, 40, 32, 0), run.channel(plain, 63, 0, 0));  // no spread without bloom
    // The margin of 10 steps keeps rounding from passing as spread light. The next check compares
    // with the far corner, so the glow must also fall off with distance.
    EXPECT_GT(run.channel(bloomed, 40, 32, 0), run.channel(plain, 40, 32, 0) + 10);
    EXPECT_GT(run.channel(bloomed, 40, 32, 0), run.channel(bloomed, 63, 0, 0));

    // Bloom is still on here, with a chain of a single 1x1 level. The source is uniform, so bloom
    // must not make it darker than the plain tone-mapped value; two steps are left for rounding.
    PostStackRun tiny(device(), 2, 2);
    tiny.fill([](uint32_t, uint32_t) { return Vec3{4.0f, 4.0f, 4.0f}; });
    const auto tiny_bytes = tiny.frame(post, 0.0, *this);
    EXPECT_GT(tiny.channel(tiny_bytes, 0, 0, 0), display_byte(4.0f) - 2);
}

TEST(PostStack, ToneMapperIndexOutsideTheTableIsAces) {
    const Vec3 x{0.3f, 1.7f, 5.0f};
    // Covers the first index past None (4), one further out, a negative one and a fraction inside
    // the range. The fraction is not rounded to a neighbour but treated as unknown.
    for (float index : {5.0f, 7.0f, -1.0f, 0.5f}) {
        const Vec3 got = render::tone_map(x, index), want = render::tone_map(x, 0.0f);
        EXPECT_EQ(got, want) << index;
    }
    // Known values of the ACES fit and Reinhard.
    EXPECT_NEAR(render::tone_map({1, 1, 1}, 0.0f).x, 0.8038f, 1e-4);
    // Equals 257 / 512, about 0.50195, slightly above the 0.5 that plain x / (1 + x) gives.
    EXPECT_NEAR(render::tone_map({1, 1, 1}, 3.0f).x, (1.0f + 1.0f / 256.0f) / 2.0f, 1e-6);
    // At -1 the divisor 1 + x would be zero, so negative input has to be cut to 0 before the
    // division.
    EXPECT_EQ(render::tone_map({-1, 0, 0}, 3.0f), Vec3{});
}

// The final pass compiles in a stage only when the record makes it change the picture, as the pass's
// own test of that setting decides; a NaN setting leaves the comparison's answer.
TEST(PostStack, DisplayVariantHoldsTheStagesAndToneMapperTheRecordUses) {
    const float nan = std::nanf("");
    struct Case {
        const char* name;
        std::function<void(PostRecord&)> change;
        uint32_t stages, tone_mapper;
    };
    // Stage bits add up, so the four screen effects together give 64 + 128 + 256 + 512 = 960.
    // Settings whose neutral value can be left in both directions count when they differ from it,
    // so a tint of -0.1 is on, and so is a NaN contrast, which differs from everything. Bloom and
    // vignette count only above zero, so a negative or NaN value leaves them off.
    const Case cases[] = {
        {"defaults", [](PostRecord&) {}, 0, 0},
        {"bloom", [](PostRecord& r) { r.settings.z = 0.2f; }, 1, 0},
        {"negative bloom", [](PostRecord& r) { r.settings.z = -0.2f; }, 0, 0},
        {"temperature", [](PostRecord& r) { r.grading.z = 0.1f; }, 2, 0},
        {"tint", [](PostRecord& r) { r.grading.w = -0.1f; }, 2, 0},
        {"saturation", [](PostRecord& r) { r.grading.x = 0.5f; }, 4, 0},
        {"contrast NaN", [&](PostRecord& r) { r.grading.y = nan; }, 8, 0},
        {"lift", [](PostRecord& r) { r.lift.y = 0.01f; }, 16, 0},
        {"gamma", [](PostRecord& r) { r.gamma.z = 0.9f; }, 16, 0},
        {"gain", [](PostRecord& r) { r.gain.x = 1.1f; }, 16, 0},
        {"gamma row's w", [](PostRecord& r) { r.gamma.w = 3.0f; }, 0, 0},
        {"vignette", [](PostRecord& r) { r.vignette.x = 0.5f; }, 32, 0},
        {"vignette NaN", [&](PostRecord& r) { r.vignette.x = nan; }, 0, 0},
        {"screen effects",
         [](PostRecord& r) {
             r.screen.x = 0.3f, r.screen_tint.w = 0.5f, r.screen_vignette.w = 0.6f, r.screen_flash.w = 0.25f;
         },
         64 | 128 | 256 | 512, 0},
        {"agx", [](PostRecord& r) { r.settings.y = 2.0f; }, 0, 2},
        {"none", [](PostRecord& r) { r.settings.y = 4.0f; }, 0, 4},
        {"index 7", [](PostRecord& r) { r.settings.y = 7.0f; }, 0, 0},
        {"index 1.5", [](PostRecord& r) { r.settings.y = 1.5f; }, 0, 0},
        {"index -1", [](PostRecord& r) { r.settings.y = -1.0f; }, 0, 0},
        {"index NaN", [&](PostRecord& r) { r.settings.y = nan; }, 0, 0},
    };
    for (const Case& c : cases) {
        // Starts from neutral settings in each round, so any stage bit found comes from the case's
        // own change.
        PostRecord record = render::build_post_record({}, 1.0f, {}, 0.0f);
        c.change(record);
        const render::PostDisplayVariant variant = render::post_display_variant(record);
        EXPECT_EQ(variant.stages, c.stages) << c.name;
        EXPECT_EQ(variant.tone_mapper, c.tone_mapper) << c.name;
    }
}

}  // namespace
}  // namespace zerel::test
