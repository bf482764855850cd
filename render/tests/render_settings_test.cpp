// Render settings: argument checks, the construction switches and the per-frame copy.
#include <cmath>

#include <gtest/gtest.h>

#include "render/lib/render_settings.h"
#include "render/tests/env_table.h"

namespace zerel::test {
namespace {

using namespace zerel::render;

// Follows the render switches from environment text to the settings a frame uses. One test feeds
// raw strings to the pixel error parser, the next reads a table of variables into switches and
// turns those into starting settings, and the last applies one request repeatedly and watches the
// returned restart flag. Each test builds its own values, so none depends on another having run.
TEST(RenderSettings, LodPixelErrorSwitchParse) {
    struct Case {
        std::optional<std::string> value;
        float expected;
    } cases[] = {
        {std::nullopt, 1.0f}, {"2", 2.0f},   {"0.5", 0.5f}, {"1e1", 10.0f}, {"0.01", 0.1f},
        {"5000", 1000.0f},    {"abc", 1.0f}, {"inf", 1.0f}, {"NaN", 1.0f},  {"1e999", 1.0f},
        {" 2", 1.0f},         {"", 1.0f},    {"+3", 3.0f},  {"\xff", 1.0f},
    };
    // Text that is not a finite number as a whole falls back to 1, so a leading space or an
    // overflow such as "1e999" gives the default. Finite values are held between 0.1 and 1000:
    // "0.01" becomes 0.1 and "5000" becomes 1000.
    for (const auto& c : cases)
        EXPECT_EQ(parse_lod_pixel_error_switch(c.value), c.expected) << c.value.value_or("(unset)");
}

TEST(RenderSettings, ConstructionSwitches) {
    const RenderSwitches defaults = read_render_switches(env_of({}));
    EXPECT_TRUE(defaults.mesh_lod && defaults.lod_thread && defaults.alpha_cores && defaults.alpha_twins &&
                defaults.alpha_cone);
    EXPECT_FALSE(defaults.lod_tint);

    const RenderSwitches set = read_render_switches(env_of({{"ZEREL_MESH_LOD", "0"},
                                                            {"ZEREL_LOD_TINT", "true"},
                                                            {"ZEREL_ALPHA_CONE", "00"},
                                                            {"ZEREL_ALPHA_TWINS", "0"},
                                                            {"ZEREL_LOD_PIXEL_ERROR", "0.01"}}));
    EXPECT_FALSE(set.mesh_lod);
    EXPECT_FALSE(set.lod_tint);   // only "1" turns it on
    EXPECT_TRUE(set.alpha_cone);  // two zeros leave it on
    EXPECT_FALSE(set.alpha_twins);
    // The switch reader applies the parser's lower limit too, so 0.01 arrives as 0.1.
    EXPECT_EQ(set.lod_pixel_error, 0.1f);
    EXPECT_TRUE(read_render_switches(env_of({{"ZEREL_LOD_TINT", "1"}})).lod_tint);

    const RendererSettings initial = initial_renderer_settings(set, false, true);
    EXPECT_FALSE(initial.path_trace);
    EXPECT_TRUE(initial.grid && initial.portable_denoise && initial.temporal_denoise && initial.hardware_rt);
    EXPECT_FALSE(initial.nvidia_denoise || initial.mesh_lod);
    EXPECT_EQ(initial.render_scale, 1.0f);
    EXPECT_EQ(initial.samples_per_frame, 1u);
}

TEST(RenderSettings, FrameStepCopiesRequestedSettings) {
    RendererSettings settings = initial_renderer_settings(read_render_switches(env_of({})), false, false);
    settings.lod_pixel_error = 1000.0f;  // from the switch, replaced at the first step
    RenderArgs requested;
    requested.lod_pixel_error = 40.0f;
    requested.samples_per_frame = 8;
    requested.render_scale = 0.5f;
    EXPECT_FALSE(apply_requested_settings(settings, requested));  // samples and scale alone restart nothing
    // A request is held to a tighter upper limit than the switch: 40 becomes 16, while the switch
    // may go up to 1000.
    EXPECT_EQ(settings.lod_pixel_error, 16.0f);
    EXPECT_EQ(settings.samples_per_frame, 8u);

    requested.path_trace = true;
    requested.lod_pixel_error = NAN;
    EXPECT_TRUE(apply_requested_settings(settings, requested));
    EXPECT_EQ(settings.lod_pixel_error, 16.0f);  // not finite: unchanged
    // The flag reports a change, not a state. Path tracing is already on by now, and the NaN still
    // in the request must not count as a difference.
    EXPECT_FALSE(apply_requested_settings(settings, requested));
}

}  // namespace
}  // namespace zerel::test
