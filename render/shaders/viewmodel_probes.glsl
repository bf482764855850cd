@{0}
// Viewmodel lighting probes: a 4 × 4 × 4 grid over the viewmodels' bounds, each probe holding sun
// visibility and an ambient cube of incident radiance, traced with the scene traversal and blended
// into the stored values. Appended to the assembled path tracer.

struct ViewmodelProbe {
    vec4 cube[6];  // irradiance around +x, −x, +y, −y, +z, −z
    vec4 sun;      // x: sun visibility
};

layout(set = 2, binding = 6, std430) buffer ViewmodelProbes { ViewmodelProbe probes[]; };
layout(set = 2, binding = 7, std140) uniform ViewmodelProbeGrid {
    vec4 low;   // w: the frame index
    vec4 high;  // w: flags (1 resets history, 2 marks the probes valid)
}
probe_grid;

#if defined(viewmodel_probe_main)
layout(local_size_x = 64) in;
#endif

shared vec3 probe_radiance[64];
shared vec3 probe_direction[64];
shared float probe_sun[64];

// The radiance one probe ray sees: farther than 200 m counts as sky.
vec3 viewmodel_probe_radiance(vec3 origin, vec3 direction) {
    const Hit hit = trace_scene(origin, direction, min(200.0, trace_distance()), 2u);
    if (hit.index == -2) return min(sanitize_radiance(sky_cone(direction, 0.5)), vec3(FIREFLY_CLAMP));
    const vec3 point = origin + direction * hit.distance;
    vec3 albedo = ground_color(point);
    vec3 n = vec3(0.0, 1.0, 0.0);
    vec3 emission = vec3(0.0);
    float metallic = 0.0;
    if (hit.index >= 0) {
        const Object o = objects[hit.index];
        const MaterialSurface surface = hit_surface(o, hit, point, false);
        if (o.surface_settings.w > 0.5) return min(sanitize_radiance(surface.color + surface.emission), vec3(FIREFLY_CLAMP));
        albedo = surface.color;
        n = surface.normal;
        emission = surface.emission;
        metallic = surface.metallic;
    }
    vec3 radiance = emission + albedo * (1.0 - metallic) * sky_cone(n, 1.0) * 0.5;
    const vec3 sun = camera.sun.xyz;
    if (dot(n, sun) > 0.0 && dot(hit.normal, sun) > 0.0 &&
        !trace_occluded(point + hit.normal * SURFACE_OFFSET, sun, trace_distance()))
        radiance += albedo * (1.0 - metallic) * dot(n, sun) * camera.sun.w * atmosphere.sun_color.rgb / PI;
    return min(sanitize_radiance(radiance), vec3(FIREFLY_CLAMP));
}

void viewmodel_probe_main() {
    const uint p = gl_WorkGroupID.x;
    const uint lane = gl_LocalInvocationID.x;
    const vec3 cell = vec3(float(p % 4u), float((p / 4u) % 4u), float(p / 16u));
    const vec3 low = probe_grid.low.xyz, high = probe_grid.high.xyz;
    const vec3 position = low + (cell + 0.5) * 0.25 * (high - low);
    const uint frame = uint(probe_grid.low.w);
    uint rng = p * 7919u + lane * 104729u + frame * 2654435761u;

    // A rotating Fibonacci sphere: stratified within a frame, different across frames.
    const float z = 1.0 - 2.0 * (float(lane) + random(rng)) / 64.0;
    const float phi = float(lane) * 2.39996323 + float(frame) * 1.3;
    const float ring = sqrt(max(1.0 - z * z, 0.0));
    const vec3 direction = vec3(ring * cos(phi), z, ring * sin(phi));
    probe_radiance[lane] = viewmodel_probe_radiance(position, direction);
    probe_direction[lane] = direction;

    const vec3 jitter = (vec3(random(rng), random(rng), random(rng)) - 0.5) * 0.25 * (high - low);
    const vec3 sun = normalize(camera.sun.xyz + hemisphere(camera.sun.xyz, rng) * 0.025);
    probe_sun[lane] = trace_occluded(position + jitter, sun, trace_distance()) ? 0.0 : 1.0;
    barrier();
    if (lane >= 7u) return;

    const float blend = (uint(probe_grid.high.w) & 1u) != 0u ? 1.0 : 0.2;
    if (lane == 6u) {
        float sum = 0.0;
        for (int i = 0; i < 64; ++i) sum += probe_sun[i];
        probes[p].sun = vec4(mix(probes[p].sun.x, sum / 64.0, blend), 0.0, 0.0, 0.0);
        return;
    }
    vec3 axis = vec3(0.0);
    axis[lane / 2u] = (lane % 2u) == 0u ? 1.0 : -1.0;
    vec3 irradiance = vec3(0.0);
    for (int i = 0; i < 64; ++i) irradiance += probe_radiance[i] * max(dot(probe_direction[i], axis), 0.0);
    irradiance *= 4.0 * PI / 64.0;
    probes[p].cube[lane] = vec4(mix(probes[p].cube[lane].xyz, irradiance, blend), 0.0);
}
