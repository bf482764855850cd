// Prediction of a scene's path-tracer variants.
#include "render/lib/prewarm_prediction.h"

#include <algorithm>

#include "core/scene/scene.h"

namespace zerel::render {

namespace {

// The objects the packed scene draws as surfaces: decals and hidden objects carry no material there.
bool draws_surface(const Object& object) { return object.visible && !object.decal; }

// The path tracer's UV_MODES bits of a drawn surface, as its packed record gives them.
uint32_t uv_bits(const Object& object) {
    // The caller ORs these bits over the whole scene, so a set bit means that at least one drawn
    // surface needs the feature.
    const Material& material = object.material;
    uint32_t bits = 0;
    // Auto adds no bit. A mode whose enumerator is 3 sets bit 2. Modes other than Auto must have
    // values of at least 1, since 0 would wrap in the unsigned subtraction and make the shift
    // undefined.
    if (material.uv_mode != UvMode::Auto) bits |= 1u << (static_cast<unsigned>(material.uv_mode) - 1);
    const bool alpha_tested = material.alpha_cutoff > 0.0f || material.stochastic_opacity;
    if (alpha_tested) bits |= kUvAlphaTests;
    if (object.primitive == PrimitiveKind::Mesh && material.layers) bits |= 1u << 4;
    // Tile blending yields to water and to alpha testing: a material with texture_blend and a
    // cutoff of 0.5 sets kUvAlphaTests but not kUvTileBlend.
    if (material.texture_blend && !material.water && !alpha_tested) bits |= kUvTileBlend;
    return bits;
}

bool has_hero_image(const Material& m) {
    // The hero setting alone is not enough: without an image in one of the five slots nothing
    // would be placed.
    return m.hero_texture && (m.base_color_texture || m.normal_texture || m.metallic_roughness_texture ||
                              m.emissive_texture || m.occlusion_texture);
}

bool is_thin_glass(const Material& material) {
    // thin_glass is tested before it is dereferenced. Zero transmission does not count, and water
    // takes precedence over glass.
    return material.thin_glass && material.thin_glass->transmission > 0.0f && !material.water;
}

bool is_emissive(const Material& material) {
    // One source suffices, and the strength is not multiplied by the colour: emission 0 with the
    // colour (0, 0, 0.2) still counts.
    return material.emission > 0.0f || material.emissive_texture ||
           std::any_of(material.emissive_color.begin(), material.emissive_color.end(),
                       [](float channel) { return channel > 0.0f; });
}

// lights_present has no byte in the key; prewarm_steps expresses it by the choice of table
// instead.
SwitchKey key_of(const PredictedSwitches& s, bool shared_primary) {
    SwitchKey key = 0;
    key = with_byte(key, SwitchByte::DynamicTlas, s.dynamic);
    key = with_byte(key, SwitchByte::HardwareOnly, s.hardware);
    key = with_byte(key, SwitchByte::SharedPrimary, shared_primary);
    key = with_byte(key, SwitchByte::ThinGlass, s.thin_glass);
    key = with_byte(key, SwitchByte::WaterTrace, s.traced_water);
    key = with_byte(key, SwitchByte::LightTree, s.tree);
    key = with_byte(key, SwitchByte::LightAuthoredOnly, s.authored_only);
    return with_byte(key, SwitchByte::UvModes, uv_modes_byte(s.uv_modes));
}

// Used for tables whose keys must not vary with light selection, so that scenes differing only in
// that share one variant.
SwitchKey without_light_bytes(SwitchKey key) {
    return with_byte(with_byte(key, SwitchByte::LightTree, 0), SwitchByte::LightAuthoredOnly, 0);
}

}  // namespace

// A single pass that only ever turns switches on, so the order of the objects does not matter. An
// empty span leaves everything but `hardware` at its default.
PredictedSwitches predict_switches(std::span<const Object> objects, const LightSampling& lighting,
                                   bool hardware, LightSelection selection_override) {
    PredictedSwitches s;
    s.hardware = hardware;
    bool authored_lights = false;
    bool emissive_surfaces = false;
    for (const Object& object : objects) {
        if (draws_surface(object)) {
            s.uv_modes |= uv_bits(object);
            s.thin_glass |= is_thin_glass(object.material);
            s.traced_water |= object.material.water && object.material.water_optics.traced_depth;
        }
        // Visible decals add this bit alone, because draws_surface rejects them above.
        if (object.visible && object.decal) s.uv_modes |= kUvDecals;
        // Any object's hero image is placed in the second arrays. Which images spill into their
        // secondary tier is known only once the textures are placed: a frame that finds some there
        // compiles its own variant.
        if (has_hero_image(object.material)) s.uv_modes |= kUvSecondArrays;
        // Animation, lights and emission count whether the object is visible or not.
        s.dynamic |= hardware && object.animation && object.mesh;
        authored_lights |= object.light.has_value();
        emissive_surfaces |= lighting.emissive_sampling && is_emissive(object.material);
    }
    s.lights_present = authored_lights || emissive_surfaces;
    // Without lights `tree` stays false even when the override asks for Tree. LightSelection::None
    // means that no override is set.
    if (s.lights_present)
        s.tree = selection_override != LightSelection::None
                     ? selection_override == LightSelection::Tree
                     : lighting.selection == zerel::LightSelection::Tree;
    // A scene with a lamp and a glowing mesh gives false while emissive sampling is on, and true
    // once it is off, because the mesh then no longer counts.
    s.authored_only = s.lights_present && !emissive_surfaces;
    return s;
}

PredictedSwitches predict_switches(const Scene& scene, bool hardware, LightSelection selection_override) {
    return predict_switches(scene.objects, scene.lighting, hardware, selection_override);
}

std::vector<PrewarmStep> prewarm_steps(const PredictedSwitches& switches, bool ray_reconstruction,
                                       uint32_t samples_per_frame) {
    if (!ray_reconstruction) {
        // Without ray reconstruction the samples per frame play no part: the shared-primary byte
        // stays 0.
        const SwitchKey key = key_of(switches, false);
        return {{switches.lights_present ? PrewarmTable::PathTracer
                                         : PrewarmTable::PathTracerWithoutLightSampling,
                 key},
                {PrewarmTable::DenoiseAndDisplay, without_light_bytes(key)}};
    }
    // Sharing starts at two samples: 1 gives byte 0, 4 gives byte 1.
    const SwitchKey key = key_of(switches, samples_per_frame >= 2);
    // The input and output tables depend on neither lights nor sharing, so going from 1 to 4
    // samples changes the trace key alone.
    const SwitchKey base = with_byte(without_light_bytes(key), SwitchByte::SharedPrimary, 0);
    return {switches.lights_present
                ? PrewarmStep{PrewarmTable::RrTrace, key}
                : PrewarmStep{PrewarmTable::RrTraceWithoutLightSampling, without_light_bytes(key)},
            {PrewarmTable::RrInputs, base},
            {PrewarmTable::RrPresent, base}};
}

std::vector<PrewarmStep> merged_prewarm_steps(std::vector<PrewarmStep> newer,
                                              std::span<const PrewarmStep> older) {
    // The search also covers steps appended by this loop, so a repeat within `older` is added
    // once: {A, B} merged with {B, C, C} gives {A, B, C}. `older` must not view the storage of
    // `newer`, which push_back may reallocate.
    for (const PrewarmStep& step : older)
        if (std::ranges::find(newer, step) == newer.end()) newer.push_back(step);
    return newer;
}

}  // namespace zerel::render
