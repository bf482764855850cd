// Particle media: the march of one ellipsoidal medium along a ray, with emission, absorption and
// single-scattered sunlight. Shared, unchanged, by the path tracer and the particle draw; it reads
// no binding.

// The medium's frame: the axial component is kept, the transverse one scaled by the length scale,
// so that an axial half-length R leaves the authored transverse radius.
vec3 volume_local(vec3 v, vec4 axis_length) {
    const vec3 a = axis_length.xyz;
    const float along = dot(a, v);
    return (v - a * along) * axis_length.w + a * along;
}

// The ray interval inside the ellipsoid, (0, 0) when the ray misses it.
vec2 volume_shape_interval(vec4 centre_size, vec4 axis_length, vec3 origin, vec3 direction, float maximum) {
    const float radius = centre_size.w * 0.5;
    const vec3 o = volume_local(origin - centre_size.xyz, axis_length);
    const vec3 d = volume_local(direction, axis_length);
    const float a = dot(d, d);
    const float along = -dot(o, d) / a;
    const vec3 p = o + d * along;
    const float disc = radius * radius - dot(p, p);
    if (radius <= 0.0 || disc <= 0.0 || !(a > 0.0)) return vec2(0.0);
    const float root = sqrt(disc / a);
    return vec2(max(along - root, 0.0), min(along + root, maximum));
}

float volume_hash(ivec3 cell) {
    const uvec3 c = uvec3(cell);
    uint h = c.x * 1597334677u ^ c.y * 3812015801u ^ c.z * 2798796415u;
    h = (h ^ (h >> 16u)) * 2246822519u;
    return float(h ^ (h >> 13u)) / 4294967295.0;
}

// Value noise: the eight lattice hashes around p, blended with f²(3 − 2f).
float volume_noise(vec3 p) {
    const vec3 cell = floor(p);
    const vec3 f = p - cell;
    const vec3 w = f * f * (3.0 - 2.0 * f);
    const ivec3 c = ivec3(cell);
    const float x00 = mix(volume_hash(c), volume_hash(c + ivec3(1, 0, 0)), w.x);
    const float x10 = mix(volume_hash(c + ivec3(0, 1, 0)), volume_hash(c + ivec3(1, 1, 0)), w.x);
    const float x01 = mix(volume_hash(c + ivec3(0, 0, 1)), volume_hash(c + ivec3(1, 0, 1)), w.x);
    const float x11 = mix(volume_hash(c + ivec3(0, 1, 1)), volume_hash(c + ivec3(1, 1, 1)), w.x);
    return mix(mix(x00, x10, w.y), mix(x01, x11, w.y), w.z);
}

// The exact optical depth of the (1 − r²)² envelope from `local` to the boundary along `step`.
float volume_envelope_depth(vec3 local, vec3 step) {
    const float a = max(dot(step, step), 1e-12);
    const float b = dot(local, step);
    const float c = 1.0 - dot(local, local);
    if (c <= 0.0) return 0.0;
    const float s = (-b + sqrt(max(b * b + a * c, 0.0))) / a;
    const float s2 = s * s, s3 = s2 * s, s4 = s3 * s, s5 = s4 * s;
    return c * c * s - 2.0 * b * c * s2 + (4.0 * b * b - 2.0 * a * c) * s3 / 3.0 + a * b * s4 + a * a * s5 / 5.0;
}

float henyey_greenstein(float cosine, float g) {
    const float d = max(1.0 + g * g - 2.0 * g * cosine, 0.0001);
    return (1.0 - g * g) / (4.0 * 3.14159265359 * d * sqrt(d));
}

// The envelope² and the noise factor of a medium at a local point (radius units).
vec2 volume_density_terms(vec3 local, vec4 axis_length, float taper, vec4 medium, vec4 flow, float seed, float age) {
    const float axial = dot(local, axis_length.xyz);
    const vec3 radial = local - axis_length.xyz * axial;
    const float width = 1.0 - taper * 0.85 * clamp(axial * 0.5 + 0.5, 0.0, 1.0);
    const float edge = max(1.0 - axial * axial - dot(radial, radial) / (width * width), 0.0);
    float noise = 1.0;
    if (medium.w > 0.0) {
        const vec3 coordinate = local * medium.z + flow.xyz * age + vec3(seed * 0.0137);
        noise = mix(1.0, smoothstep(0.15, 0.85, volume_noise(coordinate)), medium.w);
    }
    return vec2(edge, noise);
}

// Premultiplied radiance and opacity of one medium up to `maximum`. medium: density, emission,
// noise scale, noise strength; flow: noise velocity, march steps; scattering: albedo, noise seed;
// lighting: ambient scale, sun scattering, anisotropy, sun visibility; sun: direction, intensity.
vec4 integrate_lit_volume(vec4 centre_size, vec4 colour, vec4 medium, vec4 flow, vec4 scattering, vec4 axis_length,
                          float taper, float age, vec3 origin, vec3 direction, float maximum, vec4 sun,
                          vec3 sun_colour, vec4 lighting) {
    const vec2 interval = volume_shape_interval(centre_size, axis_length, origin, direction, maximum);
    if (!(interval.y > interval.x) || medium.x <= 0.0 || colour.a <= 0.0) return vec4(0.0);
    const float radius = centre_size.w * 0.5;
    const uint steps = clamp(uint(max(flow.w, 0.0)), 4u, 64u);
    const float stride = (interval.y - interval.x) / float(steps);
    const vec3 albedo = scattering.rgb;
    const vec3 source = colour.rgb * medium.y + albedo * lighting.x;
    const float extinction_scale = medium.x * colour.a;
    const bool sunlit = lighting.y * lighting.w * sun.w > 0.0 && any(greaterThan(albedo, vec3(0.0)));
    if (!sunlit) {
        float depth = 0.0;
        for (uint i = 0u; i < steps; ++i) {
            const vec3 point = origin + direction * (interval.x + (float(i) + 0.5) * stride);
            const vec3 local = volume_local(point - centre_size.xyz, axis_length) / radius;
            const vec2 terms = volume_density_terms(local, axis_length, taper, medium, flow, scattering.w, age);
            depth += extinction_scale * terms.x * terms.x * terms.y * stride;
            if (depth > 6.907755) break;
        }
        const float opacity = 1.0 - exp(-depth);
        return vec4(source * opacity, opacity);
    }
    // A sun radiance that varies along the ray is composited per step; for a constant source the
    // sum telescopes to the unlit result.
    const vec3 sun_local = volume_local(sun.xyz, axis_length) / radius;
    const float mean_noise = 1.0 - 0.5 * medium.w;
    const vec3 sun_radiance = albedo * sun_colour * sun.w * lighting.y * lighting.w *
                              henyey_greenstein(dot(sun.xyz, direction), lighting.z);
    vec3 radiance = vec3(0.0);
    float transmittance = 1.0;
    for (uint i = 0u; i < steps; ++i) {
        const vec3 point = origin + direction * (interval.x + (float(i) + 0.5) * stride);
        const vec3 local = volume_local(point - centre_size.xyz, axis_length) / radius;
        const vec2 terms = volume_density_terms(local, axis_length, taper, medium, flow, scattering.w, age);
        if (terms.x <= 0.0) continue;
        const float extinction = extinction_scale * terms.x * terms.x * terms.y;
        const float sun_transmittance =
            exp(-extinction_scale * mean_noise * volume_envelope_depth(local, sun_local));
        const float segment = exp(-extinction * stride);
        radiance += transmittance * (1.0 - segment) * (source + sun_radiance * sun_transmittance);
        transmittance *= segment;
        if (transmittance < 0.001) break;
    }
    return vec4(radiance, 1.0 - transmittance);
}

// The ambient-only medium: albedo × 0.15, no sun.
vec4 integrate_volume(vec4 centre_size, vec4 colour, vec4 medium, vec4 flow, vec4 scattering, vec4 axis_length,
                      float taper, float age, vec3 origin, vec3 direction, float maximum) {
    return integrate_lit_volume(centre_size, colour, medium, flow, scattering, axis_length, taper, age, origin,
                                direction, maximum, vec4(0.0), vec3(0.0), vec4(0.15, 0.0, 0.0, 1.0));
}
