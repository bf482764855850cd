// Ray particles in traced paths: emissive particle spheres as geometry and as lights, and the
// integrated media composited along a segment. Reads the bounded ray-particle list (group 0
// binding 7), the scene traversal, light sampling's random numbers and the shared medium march.

const uint PARTICLE_ALPHA = 1u, PARTICLE_INTEGRATED = 2u, PARTICLE_VIEWMODEL = 4u, PARTICLE_SECONDARY = 8u,
           PARTICLE_MEDIUM = 16u;
const uint RAY_PARTICLES = 256u;
const uint PARTICLE_GROUP_ROWS = 1u + RAY_PARTICLES * 9u;
const uint MEDIA_LAYERS = 8u;

struct RayParticle {
    vec4 center_size;
    vec4 color;
    uvec4 atlas;
    vec4 shape;  // age, frames per second, flags, alignment or taper
    vec4 axis;   // axis; soft depth or length scale
    vec4 volume;
    vec4 flow;
    vec4 scattering;
    vec4 lighting;
};

struct EmissiveParticleHit {
    float distance;
    int index;  // −1: none
    vec3 normal;
};

vec4 particle_row(uint row) { return uintBitsToFloat(secondary_particles.secondary_particle_rows[row]); }

RayParticle ray_particle(uint i) {
    const uint b = 1u + i * 9u;
    return RayParticle(particle_row(b), particle_row(b + 1u), secondary_particles.secondary_particle_rows[b + 2u],
                       particle_row(b + 3u), particle_row(b + 4u), particle_row(b + 5u), particle_row(b + 6u),
                       particle_row(b + 7u), particle_row(b + 8u));
}

uint particle_record_count() { return min(secondary_particles.secondary_particle_rows[0].x, RAY_PARTICLES); }
vec4 particle_group_low(uint g) { return particle_row(PARTICLE_GROUP_ROWS + g * 2u); }
vec4 particle_group_high(uint g) { return particle_row(PARTICLE_GROUP_ROWS + g * 2u + 1u); }
uint particle_group_flags(uint g) { return uint(particle_group_low(g).w); }
// List-wide counts: 0 overlay records, 1 integrated, 2 integrated volumes, 3 absorbing or scattering volumes.
uint particle_list_count(uint which) { return uint(particle_group_high(which).w); }
uint particle_flags(RayParticle p) { return uint(p.shape.z); }

bool particle_group_hit(uint g, vec3 origin, vec3 direction, float limit) {
    return box_entry(particle_group_low(g).xyz, particle_group_high(g).xyz, origin, safe_direction(direction, 1e-8),
                     limit) >= 0.0;
}

// Camera rays see every record; bounces skip the viewmodel layer and records hidden from them.
bool particle_seen(uint flags, uint bounce) {
    return bounce == 0u || ((flags & PARTICLE_VIEWMODEL) == 0u && (flags & PARTICLE_SECONDARY) != 0u);
}

EmissiveParticleHit no_particle_hit(float maximum) { return EmissiveParticleHit(maximum, -1, vec3(0.0, 1.0, 0.0)); }

EmissiveParticleHit trace_emissive_particles(vec3 origin, vec3 direction, float maximum, uint bounce) {
    EmissiveParticleHit best = no_particle_hit(maximum);
    if (particle_list_count(1u) <= particle_list_count(2u)) return best;
    const uint count = particle_record_count();
    for (uint i = 0u; i < count; ++i) {
        if (i % 16u == 0u) {
            const uint g = i / 16u;
            if ((particle_group_flags(g) & 1u) == 0u || !particle_group_hit(g, origin, direction, best.distance)) {
                i += 15u;
                continue;
            }
        }
        const RayParticle p = ray_particle(i);
        const uint flags = particle_flags(p);
        if ((flags & PARTICLE_INTEGRATED) == 0u || (flags & PARTICLE_MEDIUM) != 0u || !(p.center_size.w > 0.0) ||
            !(p.color.a > 0.0001) || !particle_seen(flags, bounce))
            continue;
        const float radius = p.center_size.w * 0.5;
        const vec3 oc = origin - p.center_size.xyz;
        const float b = dot(oc, direction);
        const float disc = b * b - (dot(oc, oc) - radius * radius);
        if (disc < 0.0) continue;
        const float root = sqrt(disc);
        float t = -b - root;
        if (t <= 0.0001) t = -b + root;
        if (t > 0.0001 && t < best.distance)
            best = EmissiveParticleHit(t, int(i), normalize(origin + direction * t - p.center_size.xyz));
    }
    return best;
}

vec4 particle_medium_value(RayParticle p, vec3 origin, vec3 direction, float maximum, bool sample_emission) {
    vec4 medium = p.volume;
    if (!sample_emission) medium.y = 0.0;
    vec4 value = integrate_lit_volume(p.center_size, p.color, medium, p.flow, p.scattering, p.axis, p.shape.w,
                                      p.shape.x, origin, direction, maximum, camera.sun, atmosphere.sun_color.rgb,
                                      p.lighting);
    // Additive media emit without absorbing what lies behind them.
    if ((particle_flags(p) & PARTICLE_ALPHA) == 0u) value.a = 0.0;
    return value;
}

// The eight nearest integrated media along a segment, composited front to back.
vec4 trace_particle_volumes(vec3 origin, vec3 direction, float maximum, uint bounce, bool sample_emission) {
    if (particle_list_count(2u) == 0u) return vec4(0.0);
    if (!sample_emission && particle_list_count(3u) == 0u) return vec4(0.0);
    bool any_group = false;
    for (uint g = 0u; g < 16u && !any_group; ++g)
        any_group = (particle_group_flags(g) & 4u) != 0u && particle_group_hit(g, origin, direction, maximum);
    if (!any_group) return vec4(0.0);

    float entry[MEDIA_LAYERS];
    int kept[MEDIA_LAYERS];
    for (uint k = 0u; k < MEDIA_LAYERS; ++k) {
        entry[k] = maximum;
        kept[k] = -1;
    }
    const uint count = particle_record_count();
    for (uint i = 0u; i < count; ++i) {
        if (i % 16u == 0u) {
            const uint g = i / 16u;
            if ((particle_group_flags(g) & 4u) == 0u || !particle_group_hit(g, origin, direction, maximum)) {
                i += 15u;
                continue;
            }
        }
        const RayParticle p = ray_particle(i);
        const uint flags = particle_flags(p);
        if ((flags & (PARTICLE_INTEGRATED | PARTICLE_MEDIUM)) != (PARTICLE_INTEGRATED | PARTICLE_MEDIUM) ||
            !particle_seen(flags, bounce))
            continue;
        // Emission already estimated: additive media without albedo leave nothing to add.
        if (!sample_emission && (flags & PARTICLE_ALPHA) == 0u && !any(greaterThan(p.scattering.rgb, vec3(0.0))))
            continue;
        const vec2 interval = volume_shape_interval(p.center_size, p.axis, origin, direction, maximum);
        if (!(interval.y > interval.x) || interval.x >= entry[MEDIA_LAYERS - 1u]) continue;
        int k = int(MEDIA_LAYERS) - 1;
        while (k > 0 && entry[k - 1] > interval.x) {
            entry[k] = entry[k - 1];
            kept[k] = kept[k - 1];
            --k;
        }
        entry[k] = interval.x;
        kept[k] = int(i);
    }
    vec4 result = vec4(0.0);
    for (uint k = 0u; k < MEDIA_LAYERS; ++k) {
        if (kept[k] < 0) break;
        const vec4 value = particle_medium_value(ray_particle(uint(kept[k])), origin, direction, maximum, sample_emission);
        result += value * (1.0 - result.a);
    }
    return result;
}

// Next-event estimation of one emissive particle for the diffuse lobe of weight `weight`.
vec3 sample_particle_emission(vec3 point, vec3 geometric_normal, vec3 n, vec3 weight, inout uint rng) {
    const uint count = min(particle_list_count(1u), RAY_PARTICLES);
    if (count == 0u) return vec3(0.0);
    const uint i = min(uint(floor(random(rng) * float(count))), count - 1u);
    const RayParticle p = ray_particle(i);
    const uint flags = particle_flags(p);
    if ((flags & PARTICLE_VIEWMODEL) != 0u || (flags & PARTICLE_SECONDARY) == 0u || p.color.a <= 0.0001)
        return vec3(0.0);
    const vec3 origin = point + geometric_normal * 0.002;
    const vec3 delta = p.center_size.xyz - origin;
    const float radius = p.center_size.w * 0.5;
    const float d2 = dot(delta, delta);
    if (d2 <= radius * radius || radius <= 0.0) return vec3(0.0);

    // A direction uniform in the cone the sphere subtends; 1 − cos stays exact for small lights.
    const float sin2 = min(radius * radius / d2, 1.0);
    const float one_minus_cos = sin2 / (1.0 + sqrt(1.0 - sin2));
    const float cos_t = 1.0 - random(rng) * one_minus_cos;
    const float phi = 2.0 * PI * random(rng);
    const vec3 w = delta * inversesqrt(d2);
    const vec3 a = abs(w.y) > 0.95 ? vec3(1.0, 0.0, 0.0) : vec3(0.0, 1.0, 0.0);
    const vec3 tangent = normalize(cross(a, w));
    const vec3 bitangent = cross(w, tangent);
    const float sin_t = sqrt(max(1.0 - cos_t * cos_t, 0.0));
    const vec3 direction = tangent * (sin_t * cos(phi)) + bitangent * (sin_t * sin(phi)) + w * cos_t;
    if (dot(n, direction) <= 0.0 || dot(geometric_normal, direction) <= 0.0) return vec3(0.0);
    const float omega = 2.0 * PI * one_minus_cos;
    const float reach = sqrt(d2) + radius + 0.001;
    const float scale = dot(n, direction) * omega * float(count) / PI;

    if ((flags & PARTICLE_MEDIUM) != 0u) {
        const vec2 interval = volume_shape_interval(p.center_size, p.axis, origin, direction, reach);
        if (!(interval.y > interval.x)) return vec3(0.0);
        // The smooth envelope integrates to at most this along a full chord; noise and taper only reduce it.
        const vec3 mid = volume_local(origin + direction * (0.5 * (interval.x + interval.y)) - p.center_size.xyz,
                                      p.axis) / radius;
        const float peak = max(1.0 - dot(mid, mid), 0.0);
        const float depth_bound = p.volume.x * p.color.a * (interval.y - interval.x) * peak * peak * 8.0 / 15.0;
        const vec3 bound = weight * p.color.rgb * p.volume.y * (1.0 - exp(-depth_bound)) * scale;
        const float survival = min(1.0, max(max(bound.x, bound.y), bound.z) / 0.25);
        if (survival <= 0.0 || (survival < 1.0 && random(rng) >= survival)) return vec3(0.0);
        // Only geometry before the medium can shadow it.
        if (trace_occluded(origin, direction, interval.x)) return vec3(0.0);
        const EmissiveParticleHit sphere = trace_emissive_particles(origin, direction, reach, 1u);
        const vec4 value = integrate_lit_volume(p.center_size, p.color, p.volume, p.flow, vec4(vec3(0.0), p.scattering.w),
                                                p.axis, p.shape.w, p.shape.x, origin, direction, sphere.distance,
                                                vec4(0.0), vec3(0.0), vec4(0.15, 0.0, 0.0, 1.0));
        return weight * value.rgb * scale / survival;
    }
    const vec3 contribution = weight * p.color.rgb * p.color.a * scale;
    const float survival = min(1.0, max(max(contribution.x, contribution.y), contribution.z) / 0.25);
    if (survival <= 0.0 || (survival < 1.0 && random(rng) >= survival)) return vec3(0.0);
    // Other spheres cast shadows: the first one met must be the chosen one.
    const EmissiveParticleHit hit = trace_emissive_particles(origin, direction, reach, 1u);
    if (hit.index != int(i)) return vec3(0.0);
    if (trace_occluded(origin, direction, hit.distance - 0.0001)) return vec3(0.0);
    return contribution / survival;
}
