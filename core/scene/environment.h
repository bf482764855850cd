// The scene's environment and rendering-settings records: viewmodel
// projection, atmosphere (sun colour, sky, fog), post-processing, ground plane,
// player spawn and path-traced lighting. Plain values; the member initialisers
// are the missing-key values of the scene reader.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/math/vec.h"
#include "core/records/enums.h"
#include "core/records/float_arrays.h"

namespace zerel {

// Zero is the default field of view, and no perspective projection can be built from it, because
// the tangent of half the angle would be zero. Code that builds one has to handle 0 as a case of
// its own.
struct ViewmodelSettings {
    float fov_degrees = 0.0f;
    float near = 0.005f;
    float far = 10.0f;

    bool operator==(const ViewmodelSettings&) const = default;
};

// The horizon and ground defaults equal Fog::color, so change the three together if they are to
// stay matched.
struct Sky {
    Float3 zenith{0.025f, 0.045f, 0.09f};
    Float3 horizon{0.13f, 0.16f, 0.24f};
    Float3 ground{0.13f, 0.16f, 0.24f};
    float intensity = 1.0f;
    float sun_disc_intensity = 2.0f;
    float sun_disc_sharpness = 600.0f;
    // Empty means no file is named. The comparison below tells that apart from an optional that
    // holds an empty string.
    std::optional<std::string> hdri;
    float hdri_rotation = 0.0f;
    std::optional<std::string> backdrop;
    float backdrop_rotation = 0.0f;
    float backdrop_intensity = 1.0f;

    bool operator==(const Sky&) const = default;
};

struct Fog {
    float density = 0.0f;
    Float3 color{0.13f, 0.16f, 0.24f};
    float height = 0.0f;
    float height_falloff = 0.0f;
    float start = 0.0f;
    float max_opacity = 1.0f;
    float sky = 1.0f;
    float sun_scatter = 0.0f;
    float sun_scatter_exponent = 8.0f;

    bool operator==(const Fog&) const = default;
};

// The defaulted comparison goes through those of Sky and Fog, so removing either one deletes this
// one. Floats compare exactly, and a record that holds a NaN is unequal even to its own copy.
struct Atmosphere {
    Float3 sun_color{1.0f, 0.91f, 0.82f};
    Sky sky;
    Fog fog;

    bool operator==(const Atmosphere&) const = default;
};

struct Bloom {
    float intensity = 0.0f;
    float threshold = 1.0f;
    float knee = 0.5f;
    float radius = 0.7f;

    bool operator==(const Bloom&) const = default;
};

// These defaults leave colours unchanged under the usual lift, gamma and gain convention: nothing
// added, exponent one, factor one.
struct ColorGrading {
    float saturation = 1.0f;
    float contrast = 1.0f;
    float temperature = 0.0f;
    float tint = 0.0f;
    Float3 lift{0.0f, 0.0f, 0.0f};
    Float3 gamma{1.0f, 1.0f, 1.0f};
    Float3 gain{1.0f, 1.0f, 1.0f};

    bool operator==(const ColorGrading&) const = default;
};

struct Vignette {
    float intensity = 0.0f;
    float radius = 0.55f;
    float smoothness = 0.45f;
    Float3 color{0.0f, 0.0f, 0.0f};

    bool operator==(const Vignette&) const = default;
};

struct AutoExposure {
    bool enabled = false;
    float compensation = 0.0f;
    // The two limits form a range, with the minimum below the maximum. Nothing in the struct
    // enforces that order.
    float min_ev = -4.0f;
    float max_ev = 4.0f;
    float speed_up = 3.0f;
    float speed_down = 1.0f;

    bool operator==(const AutoExposure&) const = default;
};

struct PostProcess {
    Tonemapper tonemapper = Tonemapper::Aces;
    Bloom bloom;
    ColorGrading grading;
    Vignette vignette;
    AutoExposure auto_exposure;

    bool operator==(const PostProcess&) const = default;
};

struct GroundPlane {
    bool enabled = true;
    float height = 0.0f;

    bool operator==(const GroundPlane&) const = default;
};

struct PlayerSpawn {
    Vec3 position{0.0f, 0.0f, 0.0f};
    float yaw = 0.0f;    // radians; 0 looks along -Z
    float pitch = 0.0f;  // radians; positive looks up

    bool operator==(const PlayerSpawn&) const = default;
};

// The struct accepts any values; validate_light_sampling is the separate check. By default one
// bounce of the four allowed is sampled.
struct LightSampling {
    bool emissive_sampling = true;
    uint32_t sampled_bounces = 1;
    uint32_t candidates = 2;
    uint32_t max_bounces = 4;
    float trace_distance = 1000.0f;
    LightSelection selection = LightSelection::Power;

    bool operator==(const LightSampling&) const = default;
};

}  // namespace zerel
