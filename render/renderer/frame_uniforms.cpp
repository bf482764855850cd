// Camera, atmosphere and viewmodel camera records of a frame.
#include "render/renderer/frame_uniforms.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "render/renderer/scene_state.h"

namespace zerel::render {

namespace {

Vec4 row(const Float3& rgb, float w) { return {rgb[0], rgb[1], rgb[2], w}; }

// A count of 0 becomes 1 and 20 becomes 8, so the record holds at least one candidate and one
// bounce.
uint32_t clamp_count(uint32_t value) { return std::clamp(value, 1u, 8u); }

}  // namespace

float frame_far_plane(const Scene& scene) {
    const float d = scene.lighting.trace_distance;
    // The finite test comes first because std::clamp returns a NaN unchanged. It also sends an
    // infinite distance to 1000 rather than to the upper bound.
    return std::isfinite(d) ? std::clamp(d, 10.0f, 100000.0f) : 1000.0f;
}

CameraRecord camera_record(const Scene& scene, const OrbitCamera& camera, const CameraInputs& inputs) {
    const float aspect =
        static_cast<float>(inputs.trace_width) / static_cast<float>(std::max(inputs.trace_height, 1u));
    const float far = frame_far_plane(scene);
    CameraRecord r;
    r.view_projection = camera.view_projection_near_far(aspect, kCameraNearPlane, far);
    r.unprojection = inverse(camera.rotation_view_projection(aspect));
    const Vec3 eye = camera.eye();
    r.position = {eye.x, eye.y, eye.z, 1.0f};
    Float3 s = scene.sun_direction;
    float len = std::sqrt(s[0] * s[0] + s[1] * s[1] + s[2] * s[2]);
    // For (0, 1e20, 0) the square, 1e40, exceeds the float range and len is infinite; dividing by
    // 1e20 gives (0, 1, 0) with length 1. The scaling works on the local copy, so the scene keeps
    // its value.
    if (!std::isfinite(len)) {
        // A valid direction whose squares overflow: its length is taken after scaling it down.
        const float largest = std::max({std::fabs(s[0]), std::fabs(s[1]), std::fabs(s[2])});
        for (float& c : s) c /= largest;
        len = std::sqrt(s[0] * s[0] + s[1] * s[1] + s[2] * s[2]);
    }
    r.sun = {s[0] / len, s[1] / len, s[2] / len, scene.sun_intensity};
    r.settings = {scene.exposure, inputs.grid ? 1.0f : 0.0f, 0.0f, 0.0f};
    r.viewport = {inputs.trace_width, inputs.trace_height, 0, inputs.record_count};
    r.reconstruction.w = static_cast<float>(inputs.decal_count);
    // This vector holds integers, so the planes are stored as their float bits; a numeric
    // conversion would turn 0.05 into 0. viewmodel_camera_record overwrites z and w, so the order
    // here must match it.
    r.offsets = {inputs.scene_root, inputs.mesh_triangles * 12, std::bit_cast<uint32_t>(kCameraNearPlane),
                 std::bit_cast<uint32_t>(far)};
    r.walk.x = static_cast<uint32_t>(walk_record_row(inputs.mesh_triangles, inputs.instance_capacity));
    const LightSampling& l = scene.lighting;
    // Unlike the two clamped counts, the sampled bounces may stay 0; 6 becomes 4.
    r.light_sampling = {std::min(l.sampled_bounces, 4u), clamp_count(l.candidates),
                        clamp_count(l.max_bounces), inputs.light_tree_node};
    return r;
}

AtmosphereRecord atmosphere_record(const Scene& scene, SkyImagesLoaded loaded) {
    const auto& a = scene.atmosphere;
    const auto& sky = a.sky;
    const auto& fog = a.fog;
    constexpr float kDegrees = 0.017453292f;
    AtmosphereRecord r;
    r.sun_color = row(a.sun_color, sky.sun_disc_intensity);
    r.zenith = row(sky.zenith, sky.intensity);
    r.horizon = row(sky.horizon, sky.sun_disc_sharpness);
    // The w flags here and in hdri, and ground.x, are exactly 0 or 1, which sky_features tests
    // against 0.5.
    r.nadir = row(sky.ground, loaded.hdri ? 1.0f : 0.0f);
    r.hdri = {sky.hdri_rotation * kDegrees, sky.backdrop_rotation * kDegrees, sky.backdrop_intensity,
              loaded.backdrop ? 1.0f : 0.0f};
    r.fog_color = row(fog.color, fog.density);
    r.fog = {fog.height, fog.height_falloff, fog.start, fog.sky};
    r.fog_scatter = {fog.sun_scatter, fog.sun_scatter_exponent, fog.max_opacity, 0.0f};
    r.ground = {scene.ground.enabled ? 1.0f : 0.0f, scene.ground.height, frame_far_plane(scene), 0.0f};
    return r;
}

CameraRecord viewmodel_camera_record(const CameraRecord& main, const Scene& scene, const OrbitCamera& camera,
                                     float aspect) {
    OrbitCamera view = camera;
    if (scene.viewmodel.fov_degrees != 0.0f) view.fov_degrees = scene.viewmodel.fov_degrees;
    const float near = scene.viewmodel.near, far = scene.viewmodel.far;
    const Mat4 p = view.rotation_view_projection_near_far(aspect, near, far);
    // Starting from the main record keeps its eye position, sun, viewport and light settings; only
    // the two matrices and the planes are replaced.
    CameraRecord r = main;
    // p leaves out the eye's translation, so it is applied here for world positions, while
    // unprojection inverts p alone and gives results relative to the eye.
    r.view_projection = p * Mat4::translation(-view.eye());
    r.unprojection = inverse(p);
    r.offsets.z = std::bit_cast<uint32_t>(near);
    r.offsets.w = std::bit_cast<uint32_t>(far);
    return r;
}

uint32_t sky_features(const AtmosphereRecord& a) {
    // The negated fog test counts a NaN density as fog, which a plain greater-than-zero test would
    // not. A backdrop and ground without sky image or fog give 2 | 8 = 10.
    return (a.nadir.w > 0.5f ? kSkyImage : 0u) | (a.hdri.w > 0.5f ? kSkyBackdrop : 0u) |
           (!(a.fog_color.w <= 0.0f) ? kSkyFog : 0u) | (a.ground.x > 0.5f ? kSkyGround : 0u);
}

}  // namespace zerel::render
