// The two transient-light uniforms of a frame ("Bounded transient point lights" for the world
// passes, "Viewmodel point lights" for the viewmodel pass): the selected effect lights first,
// then the authored lights nearest to the eye, at most 32 in all.
#pragma once

#include <array>
#include <optional>
#include <span>

#include "render/gpu/gpu.h"
#include "render/resources/effect_lights.h"
#include "render/scene/gpu_records.h"
#include "render/scene/scene_lights.h"

namespace zerel::render {

struct TransientLights {
    UVec4 count;  // x: lights read, at most 32
    std::array<PointLightRecord, kMaxTransientLights> sources{};
};
static_assert(sizeof(TransientLights) == 2064);

struct TransientLightBlocks {
    TransientLights world;
    TransientLights viewmodel;
    // SipHash-1-3 of the whole world block when one of its lights is marked indirect.
    std::optional<uint64_t> indirect_hash;
    // SipHash-1-3 of the effect lights alone: a change keeps a converged view recording.
    uint64_t effect_hash = 0;
};

// `effect` is the selection of select_effect_lights. In path-traced mode the world count covers
// the effect lights only: the path tracer samples authored lights from the scene light list.
TransientLightBlocks build_transient_lights(std::span<const EffectLightCandidate> effect,
                                            std::span<const AuthoredLight> authored, Vec3 eye,
                                            bool path_traced);

// The authored light as a transient light: areas scale the radiance; one-sided areas light a
// hemisphere around their direction.
PointLightRecord authored_point_light(const AuthoredLight& light);

}  // namespace zerel::render
