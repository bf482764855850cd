// The per-frame uniforms that do not depend on the GPU: the camera record's base fields, the
// atmosphere record, and the viewmodel camera derived from the main one.
#pragma once

#include <cstdint>

#include "core/math/orbit_camera.h"
#include "core/scene/scene.h"
#include "render/scene/gpu_records.h"

namespace zerel::render {

// "Scene atmosphere" (group 0 binding 11).
struct AtmosphereRecord {
    Vec4 sun_color;
    Vec4 zenith;
    Vec4 horizon;
    Vec4 nadir;
    Vec4 hdri;
    Vec4 fog_color;
    Vec4 fog;
    Vec4 fog_scatter;
    Vec4 ground;

    // Field by field: a NaN field never equals, so it is written every frame.
    bool operator==(const AtmosphereRecord&) const = default;
};
static_assert(sizeof(AtmosphereRecord) == 144);

inline constexpr float kCameraNearPlane = 0.05f;

// The scene lighting's trace distance clamped to 10..100000, 1000 when not finite.
float frame_far_plane(const Scene& scene);

struct CameraInputs {
    uint32_t trace_width = 1;
    uint32_t trace_height = 1;
    bool grid = false;
    uint32_t record_count = 0;  // packed records
    uint32_t decal_count = 0;
    uint32_t scene_root = 0;  // node index of the scene tree's root
    uint32_t mesh_triangles = 0;
    uint32_t light_tree_node = 0;
    uint64_t instance_capacity = 0;  // instance slots of the geometry buffer (camera walk.x)
};

// The camera record with its per-frame temporal fields zero.
CameraRecord camera_record(const Scene& scene, const OrbitCamera& camera, const CameraInputs& inputs);

// Which sky images the renderer holds were loaded from the paths the scene names.
struct SkyImagesLoaded {
    bool hdri = false;
    bool backdrop = false;
};
AtmosphereRecord atmosphere_record(const Scene& scene, SkyImagesLoaded loaded);

// What of the sky and the fog an atmosphere needs compiled into the pixel shaders that draw it (the
// background's SKY_IMAGES bits), each tested as the shaders test it: the sky image, the backdrop,
// fog of a density that is not at most 0, the analytic ground.
inline constexpr uint32_t kSkyImage = 1, kSkyBackdrop = 2, kSkyFog = 4, kSkyGround = 8;
// Beside those bits, the background's pipeline drawn after the scene, where nothing is nearer, and
// the one of a frame without transient point lights, which leaves them out.
inline constexpr uint32_t kSkyBehindScene = 16, kSkyNoPointLights = 32;
uint32_t sky_features(const AtmosphereRecord& atmosphere);

// The first-person pass's camera: the scene's viewmodel field of view (the camera's when 0) and
// planes, with its near and far handed to the shader as bits.
CameraRecord viewmodel_camera_record(const CameraRecord& main, const Scene& scene, const OrbitCamera& camera,
                                     float aspect);

}  // namespace zerel::render
