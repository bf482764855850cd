// Which path-tracer variants a scene will need, predicted from its records: the switches, and the
// table compilations the prewarm runs so that the first frame after a material upload finds them.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/records/object.h"
#include "core/scene/environment.h"
#include "render/lib/pipeline_variants.h"

namespace zerel {
struct Scene;
}

namespace zerel::render {

struct PredictedSwitches {
    uint32_t uv_modes = 0;  // UV_MODES bits
    bool thin_glass = false;
    bool traced_water = false;
    bool hardware = false;  // hardware traversal: the device has it and the setting is on
    bool dynamic = false;   // hardware, and some mesh object is animated
    bool lights_present = false;
    bool tree = false;
    bool authored_only = false;

    bool operator==(const PredictedSwitches&) const = default;
};

// Reads `emissive_sampling` and `selection` of the scene's lighting record. `selection_override` is
// ZEREL_LIGHT_SELECTION (light_selection_override()); it replaces the scene's selection when set.
PredictedSwitches predict_switches(std::span<const Object> objects, const LightSampling& lighting,
                                   bool hardware, LightSelection selection_override);
PredictedSwitches predict_switches(const Scene& scene, bool hardware, LightSelection selection_override);

// The variant tables a prewarm compiles into.
enum class PrewarmTable : uint8_t {
    PathTracer,
    PathTracerWithoutLightSampling,
    DenoiseAndDisplay,
    RrTrace,
    RrTraceWithoutLightSampling,
    RrInputs,
    RrPresent,
};

struct PrewarmStep {
    PrewarmTable table;
    SwitchKey key;

    bool operator==(const PrewarmStep&) const = default;
};

// The compilations of one prewarm, in order, with the keys the frame recording will ask for: the
// path tracer and its display, or with ray reconstruction its trace, input and output tables.
std::vector<PrewarmStep> prewarm_steps(const PredictedSwitches& switches, bool ray_reconstruction,
                                       uint32_t samples_per_frame);

// The steps a newer upload queues beside an older one's not begun yet: the newer ones first (the scene
// as it is now), then those of the older ones it does not repeat. None is dropped, so the variants a
// session prewarms, and a later start finds, do not depend on which upload came last.
std::vector<PrewarmStep> merged_prewarm_steps(std::vector<PrewarmStep> newer,
                                              std::span<const PrewarmStep> older);

// Whether the step compiles into a ray-reconstruction table.
inline bool ray_reconstruction_step(const PrewarmStep& step) { return step.table >= PrewarmTable::RrTrace; }

}  // namespace zerel::render
