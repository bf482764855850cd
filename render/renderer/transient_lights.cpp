// Building the transient-light uniforms.
#include "render/renderer/transient_lights.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "render/scene/sip_hash.h"

namespace zerel::render {

namespace {

// Merges effect lights and authored lights into one bounded array, then makes two uniform blocks
// from it that differ at most in their light count. Effect lights go in first, in the order given;
// authored lights fill the slots left, nearest to the eye first, each converted to the same
// record. The effect hash is taken before any authored light is added, and the optional indirect
// hash only once the world count is final.
float distance_squared(Vec3 a, Vec3 b) {
    const float x = a.x - b.x, y = a.y - b.y, z = a.z - b.z;
    return x * x + y * y + z * z;
}

}  // namespace

PointLightRecord authored_point_light(const AuthoredLight& light) {
    // A cone of -2 lies below the -1.5 limit for omni lights, and no real cosine reaches it. Kinds
    // without a case of their own keep it, as do two-sided areas.
    float area = 1.0f, cone = -2.0f, inner = 1.0f;
    const bool two_sided = (light.flags & kLightTwoSided) != 0;
    switch (light.kind) {
        case LIGHT_SPOT:
            cone = light.cos_outer;
            inner = light.cos_inner;
            break;
        case LIGHT_RECT:
            // u and v count as half extents, so the sides are twice their lengths: lengths 0.5 and
            // 0.25 give an area of 0.5.
            area = 4.0f * length(light.u) * length(light.v);
            cone = two_sided ? -2.0f : 0.0f;
            break;
        case LIGHT_DISC:
            area = std::numbers::pi_v<float> * length(light.u) * length(light.v);
            cone = two_sided ? -2.0f : 0.0f;
            break;
        default:
            break;
    }
    const Vec3 p = light.position, c = light.radiance, d = light.direction;
    // The area is already multiplied into the colour, so the intensity stays 1.
    return {{p.x, p.y, p.z, light.range},
            {c.x * area, c.y * area, c.z * area, 1.0f},
            {d.x, d.y, d.z, cone},
            {0.0f, inner, 0.0f, 0.0f}};
}

TransientLightBlocks build_transient_lights(std::span<const EffectLightCandidate> effect,
                                            std::span<const AuthoredLight> authored, Vec3 eye,
                                            bool path_traced) {
    TransientLightBlocks blocks;
    TransientLights& list = blocks.viewmodel;
    uint32_t n = 0;
    bool indirect = false;
    for (const EffectLightCandidate& c : effect) {
        if (n == kMaxTransientLights) break;
        list.sources[n++] = c.light;
        indirect = indirect || c.light.extra.x > 0.5f;
    }
    const uint32_t effect_count = n;
    SipHasher13 effect_hasher;
    effect_hasher.write_u32(effect_count);
    effect_hasher.write(list.sources.data(), effect_count * sizeof(PointLightRecord));
    blocks.effect_hash = effect_hasher.finish();
    std::vector<size_t> order(authored.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    // Sorting indices leaves the caller's span untouched, and the stable sort keeps lights at
    // equal distance in authored order.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return distance_squared(authored[a].position, eye) < distance_squared(authored[b].position, eye);
    });
    for (size_t i : order) {
        if (n == kMaxTransientLights) break;
        list.sources[n++] = authored_point_light(authored[i]);
    }
    list.count = {n, 0, 0, 0};
    blocks.world = list;
    // Only the count is cut. With 5 effect and 10 authored lights the viewmodel block reads 15 and
    // the world block 5, while the authored records stay in the world array behind the count.
    if (path_traced) blocks.world.count.x = effect_count;
    if (indirect) {
        SipHasher13 hasher;
        // This hashes the full block, slots past the count included, so a change in any of them
        // changes the hash.
        hasher.write(&blocks.world, sizeof(TransientLights));
        blocks.indirect_hash = hasher.finish();
    }
    return blocks;
}

}  // namespace zerel::render
