// The camera, atmosphere and viewmodel camera records of a frame.
#include <bit>
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "render/renderer/frame_uniforms.h"

namespace zerel::test {
namespace {

// Off-centre target, nonzero yaw and pitch, and a 60 degree field of view unlike the viewmodel's
// 70: a record that dropped the eye translation, the rotation or the field of view would not match
// by chance.
OrbitCamera test_camera() {
    OrbitCamera c;
    c.target = {1, 2, 3};
    c.yaw = 0.3f;
    c.pitch = 0.2f;
    c.distance = 5.0f;
    c.fov_degrees = 60.0f;
    return c;
}

// Distances between the limits pass through unchanged; 5 rises to 10 and 2e6 falls to 100000.
// Infinity is not clamped to the upper limit: like NaN it gives 1000.
TEST(FrameUniforms, FarPlaneIsTheClampedTraceDistance) {
    const std::pair<float, float> cases[] = {{1000, 1000},   {5, 10},
                                             {2e6f, 100000}, {std::numeric_limits<float>::infinity(), 1000},
                                             {NAN, 1000},    {250, 250}};
    for (auto [distance, far] : cases) {
        Scene scene;
        scene.lighting.trace_distance = distance;
        EXPECT_EQ(render::frame_far_plane(scene), far) << distance;
    }
}

TEST(FrameUniforms, CameraRecordBaseFields) {
    Scene scene;
    // Length 5 on purpose: the record holds the normalised direction, (0, 0.6, 0.8), with the
    // intensity in w.
    scene.sun_direction = {0, 3, 4};
    scene.sun_intensity = 2.5f;
    scene.exposure = 1.5f;
    scene.lighting.trace_distance = 400.0f;
    // These three counts are out of range, so light_sampling below holds 4, 1 and 8, none of the
    // values set here.
    scene.lighting.sampled_bounces = 9;
    scene.lighting.candidates = 0;
    scene.lighting.max_bounces = 20;
    const OrbitCamera camera = test_camera();
    const CameraRecord r = render::camera_record(scene, camera, {200, 100, true, 7, 2, 11, 5, 3});
    EXPECT_EQ(r.view_projection, camera.view_projection_near_far(2.0f, 0.05f, 400.0f));
    // Built from the rotation alone, without the eye's translation; the eye is kept separately in
    // position.
    EXPECT_EQ(r.unprojection, inverse(camera.rotation_view_projection(2.0f)));
    const Vec3 eye = camera.eye();
    EXPECT_EQ(r.position, (Vec4{eye.x, eye.y, eye.z, 1.0f}));
    EXPECT_EQ(r.sun, (Vec4{0.0f, 0.6f, 0.8f, 2.5f}));
    EXPECT_EQ(r.settings, (Vec4{1.5f, 1.0f, 0.0f, 0.0f}));
    EXPECT_EQ(r.viewport, (UVec4{200, 100, 0, 7}));
    EXPECT_EQ(r.reconstruction.w, 2.0f);
    // The near and far planes travel in integer lanes as raw float bits; a numeric conversion
    // would turn 0.05 into 0.
    EXPECT_EQ(r.offsets, (UVec4{11, 60, std::bit_cast<uint32_t>(0.05f), std::bit_cast<uint32_t>(400.0f)}));
    EXPECT_EQ(r.light_sampling, (UVec4{4, 1, 8, 3}));
    EXPECT_EQ(r.temporal, UVec4{});
}

TEST(FrameUniforms, AtmosphereRecordTakesTheSceneRecords) {
    Scene scene;
    scene.atmosphere.sky.hdri_rotation = 90.0f;
    scene.atmosphere.fog.density = 0.02f;
    scene.ground.enabled = false;
    scene.ground.height = -1.0f;
    // The two flags land in nadir.w and hdri.w, which sky_features reads as the sky image and the
    // backdrop.
    const auto r = render::atmosphere_record(scene, {true, false});
    EXPECT_EQ(r.sun_color, (Vec4{1.0f, 0.91f, 0.82f, 2.0f}));
    EXPECT_EQ(r.nadir.w, 1.0f);
    EXPECT_FLOAT_EQ(r.hdri.x, 1.5707963f);
    EXPECT_EQ(r.hdri.w, 0.0f);
    EXPECT_EQ(r.fog_color.w, 0.02f);
    EXPECT_EQ(r.fog_scatter, (Vec4{0.0f, 8.0f, 1.0f, 0.0f}));
    // A disabled ground only clears x; its height is still written.
    EXPECT_EQ(r.ground, (Vec4{0.0f, -1.0f, 1000.0f, 0.0f}));
}

// An atmosphere's sky features are tested as the shaders test its fields: a NaN fog density is not
// at most 0, so its fog stays compiled in.
TEST(FrameUniforms, SkyFeaturesFollowTheAtmosphereFlags) {
    const float nan = std::nanf("");
    struct Case {
        const char* name;
        float nadir_w, hdri_w, density, ground_x;
        uint32_t features;
    } cases[] = {
        {"nothing", 0, 0, 0, 0, 0},
        {"sky image", 1, 0, 0, 0, render::kSkyImage},
        {"backdrop", 0, 1, 0, 0, render::kSkyBackdrop},
        {"fog", 0, 0, 0.01f, 0, render::kSkyFog},
        {"negative fog", 0, 0, -1, 0, 0},
        {"NaN fog", 0, 0, nan, 0, render::kSkyFog},
        {"ground", 0, 0, 0, 1, render::kSkyGround},
        {"flags at one half", 0.5f, 0.5f, 0, 0.5f, 0},
        {"everything", 1, 1, 1, 1, 15},
    };
    // A flag of exactly 0.5 counts as off and 1 as on. The four features together give 15, one bit
    // each.
    for (const Case& c : cases) {
        render::AtmosphereRecord a{};
        a.nadir.w = c.nadir_w, a.hdri.w = c.hdri_w, a.fog_color.w = c.density, a.ground.x = c.ground_x;
        EXPECT_EQ(render::sky_features(a), c.features) << c.name;
    }
}

TEST(FrameUniforms, ViewmodelCameraUsesItsOwnPlanesAndFieldOfView) {
    Scene scene;
    scene.viewmodel = {70.0f, 0.01f, 10.0f};
    const OrbitCamera camera = test_camera();
    const CameraRecord main = render::camera_record(scene, camera, {160, 90});
    // Starts from the main camera's record, keeping its position, and replaces the matrices and
    // the two planes.
    const CameraRecord r = render::viewmodel_camera_record(main, scene, camera, 16.0f / 9.0f);
    OrbitCamera wide = camera;
    wide.fov_degrees = 70.0f;
    const Mat4 p = wide.rotation_view_projection_near_far(16.0f / 9.0f, 0.01f, 10.0f);
    // The eye's translation is applied before the rotation and projection, so world positions work
    // here too, while unprojection again leaves it out.
    EXPECT_EQ(r.view_projection, p * Mat4::translation(-camera.eye()));
    EXPECT_EQ(r.unprojection, inverse(p));
    EXPECT_EQ(r.offsets.z, std::bit_cast<uint32_t>(0.01f));
    EXPECT_EQ(r.offsets.w, std::bit_cast<uint32_t>(10.0f));
    EXPECT_EQ(r.position, main.position);

    scene.viewmodel.fov_degrees = 0.0f;  // the camera's own
    // Zero selects the camera's 60 degrees, but the planes remain the viewmodel's 0.01 and 10.
    const CameraRecord same_fov = render::viewmodel_camera_record(main, scene, camera, 16.0f / 9.0f);
    EXPECT_EQ(same_fov.unprojection,
              inverse(camera.rotation_view_projection_near_far(16.0f / 9.0f, 0.01f, 10.0f)));
}

}  // namespace
}  // namespace zerel::test
