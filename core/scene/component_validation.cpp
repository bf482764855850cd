// The rules of each record, tested in their fixed order.
#include "core/scene/component_validation.h"

#include <algorithm>
#include <cmath>

#include "core/json/json_text.h"
#include "core/scene/project_paths.h"

namespace zerel {

namespace {

// Checks scene components against fixed limits and returns either an empty Status or the message
// of the first broken rule. The validators change nothing and stop at their first failure, so the
// order of the tests decides which message a record with several faults gets. Many messages spell
// out the limits as text, so a limit and its message have to be changed together.
Status refuse(std::string_view message) { return Error(std::string(message)); }

// An absent path passes. An empty string counts as present and has to meet the path rule like
// other text.
bool optional_path_ok(const std::optional<std::string>& path) {
    return !path || is_project_relative_path(*path);
}

}  // namespace

Status validate_atmosphere(const Atmosphere& a) {
    if (!all_in_range(a.sun_color, 0.0f, 16.0f)) return refuse("Invalid sun colour");
    const Sky& s = a.sky;
    // The numeric sky fields share one message that does not say which of them failed. The two
    // paths are tested afterwards and have messages of their own.
    const bool sky_ok = all_in_range(s.zenith, 0.0f, 64.0f) && all_in_range(s.horizon, 0.0f, 64.0f) &&
                        all_in_range(s.ground, 0.0f, 64.0f) && in_range(s.intensity, 0.0f, 64.0f) &&
                        in_range(s.sun_disc_intensity, 0.0f, 1000.0f) &&
                        in_range(s.sun_disc_sharpness, 1.0f, 100000.0f) &&
                        abs_within(s.hdri_rotation, 3600.0f) && abs_within(s.backdrop_rotation, 3600.0f) &&
                        in_range(s.backdrop_intensity, 0.0f, 64.0f);
    if (!sky_ok) return refuse("Invalid sky");
    if (!optional_path_ok(s.hdri)) return refuse("Sky HDRI path must be relative to the project");
    if (!optional_path_ok(s.backdrop)) return refuse("Sky backdrop path must be relative to the project");
    const Fog& f = a.fog;
    const bool fog_ok = in_range(f.density, 0.0f, 10.0f) && all_in_range(f.color, 0.0f, 64.0f) &&
                        abs_within(f.height, 100000.0f) && in_range(f.height_falloff, 0.0f, 10.0f) &&
                        in_range(f.start, 0.0f, 100000.0f) && in_range(f.max_opacity, 0.0f, 1.0f) &&
                        in_range(f.sky, 0.0f, 1.0f) && in_range(f.sun_scatter, 0.0f, 100.0f) &&
                        in_range(f.sun_scatter_exponent, 1.0f, 1000.0f);
    if (!fog_ok) return refuse("Invalid fog");
    return {};
}

Status validate_post_process(const PostProcess& p) {
    const Bloom& b = p.bloom;
    if (!(in_range(b.intensity, 0.0f, 10.0f) && in_range(b.threshold, 0.0f, 100.0f) &&
          in_range(b.knee, 0.0f, 1.0f) && in_range(b.radius, 0.0f, 1.0f)))
        return refuse("Invalid bloom");
    const ColorGrading& g = p.grading;
    // Lift may be negative and gain may be zero, but gamma starts at 0.1, so code that receives a
    // valid grading can divide by it.
    if (!(in_range(g.saturation, 0.0f, 4.0f) && in_range(g.contrast, 0.0f, 4.0f) &&
          abs_within(g.temperature, 1.0f) && abs_within(g.tint, 1.0f) && all_in_range(g.lift, -1.0f, 1.0f) &&
          all_in_range(g.gamma, 0.1f, 10.0f) && all_in_range(g.gain, 0.0f, 4.0f)))
        return refuse("Invalid colour grading");
    const Vignette& v = p.vignette;
    if (!(in_range(v.intensity, 0.0f, 1.0f) && in_range(v.radius, 0.0f, 2.0f) &&
          in_range(v.smoothness, 0.001f, 2.0f) && all_in_range(v.color, 0.0f, 1.0f)))
        return refuse("Invalid vignette");
    const AutoExposure& e = p.auto_exposure;
    // The limits must also be in order: min_ev 3 with max_ev 2 fails although both lie within 16
    // of zero, while equal limits pass.
    if (!(abs_within(e.compensation, 10.0f) && abs_within(e.min_ev, 16.0f) &&
          in_range(e.max_ev, -16.0f, 16.0f) && e.max_ev >= e.min_ev && in_range(e.speed_up, 0.01f, 100.0f) &&
          in_range(e.speed_down, 0.01f, 100.0f)))
        return refuse("Invalid auto exposure");
    return {};
}

Status validate_light_sampling(const LightSampling& l) {
    if (!in_range(l.trace_distance, 10.0f, 100000.0f)) return refuse("Trace distance must be 10..=100000 m");
    // Zero sampled bounces is valid, but at least one candidate is needed. The count is not
    // compared with max_bounces below, so 4 sampled bounces pass beside a maximum of 1.
    if (!(l.sampled_bounces <= 4 && l.candidates >= 1 && l.candidates <= 8))
        return refuse("Light sampling needs 0..=4 bounces and 1..=8 candidates");
    if (!(l.max_bounces >= 1 && l.max_bounces <= 8)) return refuse("Path tracing needs 1..=8 bounces");
    return {};
}

Status validate_animation_state(const AnimationState& a) {
    // Time may be any finite number, negative ones included, and speed may be negative down to
    // -100.
    if (!is_finite(a.time) || !abs_within(a.speed, 100.0f)) return refuse("Invalid animation state");
    return {};
}

// Judges by the extension alone and does not open the file; a path without an extension is
// unsupported.
bool is_supported_audio_file(std::string_view path) {
    const std::optional<std::string_view> extension = path_extension(path);
    if (!extension) return false;
    std::string lower(*extension);
    // Lowers ASCII letters by arithmetic, so the result does not depend on the locale: 'W' is 87,
    // and 87 + 32 = 119 is 'w'. Other bytes stay as they are.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    return lower == "wav" || lower == "ogg" || lower == "mp3" || lower == "flac";
}

Status validate_audio_source(const AudioSource& a) {
    // A source without a clip is valid. When there is one, a bad path and an unsupported extension
    // give the same message.
    if (a.clip && !(is_project_relative_path(*a.clip) && is_supported_audio_file(*a.clip)))
        return refuse("Audio clip must be a project-relative WAV, Ogg, MP3 or FLAC path");
    if (!in_range(a.volume, 0.0f, 4.0f)) return refuse("Audio volume must be 0..=4");
    if (!in_range(a.pitch, 0.25f, 4.0f)) return refuse("Audio pitch must be 0.25..=4");
    // The maximum must be strictly larger, so the span between the distances is never zero: 1 and
    // 1 fails, 1 and 1.5 passes. The minimum needs no upper limit of its own, because it stays
    // below a maximum that has one.
    if (!(is_finite(a.min_distance) && is_finite(a.max_distance) && a.min_distance >= 0.01f &&
          a.max_distance <= 100000.0f && a.max_distance > a.min_distance))
        return refuse("Audio distances must satisfy 0.01 <= min < max <= 100000");
    return {};
}

Status validate_light_source(const LightSource& l) {
    if (!all_in_range(l.color, 0.0f, 1.0f)) return refuse("Light color must be linear RGB 0..=1");
    if (!in_range(l.intensity, 0.0f, 100000.0f)) return refuse("Light intensity must be 0..=100000");
    if (!in_range(l.range, 0.01f, 10000.0f)) return refuse("Light range must be 0.01..=10000 m");
    if (!in_range(l.radius, 0.0f, 100.0f)) return refuse("Light radius must be 0..=100 m");
    // The general rule above lets a radius of 0 through, which other kinds of light may have; a
    // disc needs a real extent.
    if (l.kind == LightKind::Disc && !(l.radius >= 0.001f))
        return refuse("Disc light radius must be at least 1 mm");
    // Size and spot angles are tested whatever the kind, so a light that is neither a rect nor a
    // spot must still carry valid values for them.
    if (!all_in_range(l.size, 0.001f, 1000.0f)) return refuse("Rect light size must be 0.001..=1000 m");
    // The inner angle is bounded above through the outer one. Inner 45 with outer 45 passes; inner
    // 0 with outer 0.05 fails on the outer minimum.
    if (!(is_finite(l.inner_angle) && is_finite(l.outer_angle) && l.inner_angle >= 0.0f &&
          l.inner_angle <= l.outer_angle && l.outer_angle >= 0.1f && l.outer_angle <= 90.0f))
        return refuse("Spot angles must satisfy 0 <= inner <= outer, 0.1 <= outer <= 90 degrees");
    return {};
}

Status validate_decal(const Decal& d) {
    const float start = d.angle_fade[0];
    const float end = d.angle_fade[1];
    // Equal angles pass, so the fade range may have zero width and code using it cannot assume
    // that end - start is positive.
    if (!(is_finite(start) && is_finite(end) && start >= 0.0f && start <= end && end <= 180.0f))
        return refuse("Decal angle fade must satisfy 0 <= start <= end <= 180");
    if (!in_range(d.depth_fade, 0.0f, 1.0f)) return refuse("Decal depth fade must be within 0..1");
    for (float x : d.uv_rect) {
        if (!abs_within(x, 1024.0f)) return refuse("Invalid decal UV rectangle");
    }
    // The last two components may be negative but not zero. Negative zero compares equal to 0.0f
    // and is refused as well.
    if (d.uv_rect[2] == 0.0f || d.uv_rect[3] == 0.0f) return refuse("Invalid decal UV rectangle");
    return {};
}

Status validate_object_effect(const ObjectEffect& e) {
    if (e.template_id == 0) return refuse("Placed effects need a template ID");
    // Has to come before the size test: std::max can pass over a NaN, and a NaN compared with the
    // limit gives false, so it would slip through below.
    if (!all_finite(e.position) || !all_finite(e.rotation)) return refuse("Invalid placed effect transform");
    auto largest = [](Vec3 v) { return std::max({std::fabs(v.x), std::fabs(v.y), std::fabs(v.z)}); };
    // The limit holds per axis, not for the vector's length: a position of (9000000, 9000000, 0)
    // passes.
    if (largest(e.position) > 10000000.0f || largest(e.rotation) > 10000000.0f)
        return refuse("Invalid placed effect transform");
    const float smallest = std::min({e.scale[0], e.scale[1], e.scale[2]});
    const float biggest = std::max({e.scale[0], e.scale[1], e.scale[2]});
    // For a scale of (1, NaN, 1) both extremes come out as 1, so the finiteness test is what
    // refuses it. The lower limit also rules out zero and negative scales.
    if (!all_finite(e.scale) || !(smallest >= 0.001f) || !(biggest <= 1000.0f))
        return refuse("Placed effect scale must be 0.001..=1000");
    return {};
}

Status validate_instance(const Instance& i) {
    const float smallest = std::min({i.scale[0], i.scale[1], i.scale[2]});
    // Position, rotation and scale need only be finite, with a lower limit on scale but no upper
    // one, unlike the scale of a placed effect.
    if (!all_finite(i.position) || !all_finite(i.rotation) || !all_finite(i.scale) || !(smallest >= 0.001f))
        return refuse("Invalid instance transform");
    if (!all_in_range(i.tint, 0.0f, 16.0f))
        return make_error("Invalid instance tint (allowed 0..={} per channel)", 16);
    if (!abs_within(i.roughness_offset, 1.0f))
        return refuse("Invalid instance roughness offset (allowed -1..=1)");
    return {};
}

// Takes the object's material and primitive too, because layers are valid only in combination with
// them. The order is primitive, layer count, base material, weight source, blend settings, each
// layer's numbers and last the texture paths.
Status validate_material_layers(const MaterialLayers& layers, const Material& material,
                                PrimitiveKind primitive) {
    if (primitive != PrimitiveKind::Mesh)
        return refuse(
            "Material layers need a mesh (weights come from its vertex colours or UV0 splat coordinates)");
    // An empty list is refused here as well, with "not 0" at the end of the message.
    if (layers.layers.empty() || layers.layers.size() > 4)
        return make_error("Material layers must list 1 to {} layers, not {}", 4, layers.layers.size());
    // Opacity must equal 1 exactly, so 0.999 is refused. A cutoff of 0 counts as no cutoff.
    if (material.water || material.alpha_cutoff > 0.0f || material.stochastic_opacity ||
        material.opacity != 1.0f)
        return refuse(
            "Layered materials must be opaque: no water, alpha cutoff, stochastic opacity or opacity below "
            "1");
    if (material.uv_mode == UvMode::Spherical)
        return refuse("Layered materials support the auto, box and world UV modes, not spherical");
    const bool splat = layers.weights == LayerWeights::Splat;
    // Two flags that must agree: this refuses both splat weights without a texture and a splat
    // texture given with other weights.
    if (splat != layers.splat_texture.has_value())
        return refuse("Layer weights `splat` need a splat_texture, and `vertex_color` weights take none");
    if (!in_range(layers.splat_scale, 0.0001f, 10000.0f))
        return make_error("Invalid splat scale {} (allowed 0.0001..=10000)",
                          message_float_text(layers.splat_scale));
    if (!all_in_range(layers.splat_offset, -10000.0f, 10000.0f)) return refuse("Invalid splat offset");
    if (!in_range(layers.blend_depth, 0.0f, 1.0f))
        return make_error("Invalid layer blend depth {} (allowed 0..=1)",
                          message_float_text(layers.blend_depth));
    for (size_t i = 0; i < layers.layers.size(); ++i) {
        const MaterialLayer& layer = layers.layers[i];
        // Messages count layers from 1, so index 0 is reported as layer 1. Layers are tested in
        // order, and the lowest bad one is named.
        const size_t number = i + 1;
        if (!all_in_range(layer.color, 0.0f, 16.0f))
            return make_error("Invalid color on material layer {} (allowed 0..={})", number, 16);
        if (!in_range(layer.roughness, 0.04f, 1.0f))
            return make_error("Invalid roughness on material layer {} (allowed 0.04..=1)", number);
        if (!in_range(layer.metallic, 0.0f, 1.0f))
            return make_error("Invalid metallic on material layer {}", number);
        if (!in_range(layer.normal_strength, 0.0f, 4.0f))
            return make_error("Invalid normal strength on material layer {}", number);
        if (!in_range(layer.texture_scale, 0.001f, 100.0f))
            return make_error("Invalid texture scale on material layer {}", number);
        if (!all_in_range(layer.texture_offset, 0.0f, 1.0f))
            return make_error("Invalid texture offset on material layer {}", number);
    }
    // Paths are gathered over all layers after the numbers, so a bad roughness on layer 4 is
    // reported before a bad path on layer 1. Once the flag is false it stays false, and the
    // message names no layer.
    bool paths_ok = optional_path_ok(layers.splat_texture);
    for (const MaterialLayer& layer : layers.layers) {
        paths_ok = paths_ok && optional_path_ok(layer.base_color_texture) &&
                   optional_path_ok(layer.normal_texture) &&
                   optional_path_ok(layer.metallic_roughness_texture) &&
                   optional_path_ok(layer.height_texture);
    }
    if (!paths_ok) return refuse("Texture paths must be relative to the project");
    return {};
}

}  // namespace zerel
