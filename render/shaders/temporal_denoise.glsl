// Temporal accumulation and denoise: temporal_main keeps a per-pixel radiance history that may
// survive camera motion, present_main filters it for display into the linear HDR target.
// Reads the camera record, ray_direction and the objects of the path-tracer base, and the
// group 2 buffers (accumulation, guides, previous guides and histories, output image).

const float GUIDE_SKY = -2.0;

struct Guide {
    vec4 normal_depth;
    vec4 albedo_object;
};

Guide guide_at(uint index) { return Guide(guides[index * 2u], guides[index * 2u + 1u]); }
Guide previous_guide_at(uint index) { return Guide(previous_guides[index * 2u], previous_guides[index * 2u + 1u]); }

float radiance_luminance(vec3 c) { return dot(c, vec3(0.2126, 0.7152, 0.0722)); }

void temporal_main() {
    const uvec2 pixel = gl_GlobalInvocationID.xy;
    const uvec2 size = camera.viewport.xy;
    if (pixel.x >= size.x || pixel.y >= size.y) return;
    const uint index = pixel.y * size.x + pixel.x;
    const Guide center = guide_at(index);
    const vec3 current = accumulation[index].xyz;
    const float sample_count = float(camera.viewport.z) + camera.settings.z;
    history[index] = vec4(current, sample_count);
    if (camera.temporal.y == 0u || camera.settings.z == 0.0 || center.albedo_object.w == GUIDE_SKY) return;

    // Reproject the primary hit through the pixel centre into the previous frame.
    const vec3 direction = ray_direction(vec2(pixel) + 0.5);
    const vec3 point = camera.position.xyz + direction * center.normal_depth.w;
    const vec4 clip = camera.previous_view_projection * vec4(point, 1.0);
    if (clip.w <= 0.0) return;
    const vec3 ndc = clip.xyz / clip.w;
    if (ndc.z < 0.0 || ndc.z > 1.0) return;
    const vec2 uv = vec2(ndc.x * 0.5 + 0.5, 0.5 - ndc.y * 0.5);
    if (any(lessThan(uv, vec2(0.0))) || any(greaterThanEqual(uv, vec2(1.0)))) return;
    const vec2 previous_pixel = uv * vec2(size) - 0.5;
    const vec2 base = floor(previous_pixel);
    const vec2 f = previous_pixel - base;
    const float expected_depth = length(point - camera.previous_position.xyz);
    const float tolerance = max(expected_depth * 2.0 / float(size.y), 0.005);

    vec3 radiance = vec3(0.0);
    float count = 0.0, weights = 0.0;
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 2; ++x) {
            const ivec2 tap = ivec2(base) + ivec2(x, y);
            if (tap.x < 0 || tap.y < 0 || tap.x >= int(size.x) || tap.y >= int(size.y)) continue;
            const uint tap_index = uint(tap.y) * size.x + uint(tap.x);
            const Guide g = previous_guide_at(tap_index);
            const vec3 delta = center.albedo_object.xyz - g.albedo_object.xyz;
            const float delta2 = dot(delta, delta);
            if (g.albedo_object.w != center.albedo_object.w ||
                dot(center.normal_depth.xyz, g.normal_depth.xyz) < 0.95 ||
                abs(g.normal_depth.w - expected_depth) > tolerance || delta2 > 0.04)
                continue;
            const float weight = (x == 1 ? f.x : 1.0 - f.x) * (y == 1 ? f.y : 1.0 - f.y) * exp(-64.0 * delta2);
            const vec4 h = previous_history[tap_index];
            radiance += h.xyz * weight;
            count += h.w * weight;
            weights += weight;
        }
    }
    if (weights < 0.25) return;
    radiance /= weights;
    count /= weights;
    // The exact average of a camera that has not moved beats a shorter reprojected history.
    if (camera.viewport.z > 0u && sample_count >= count) return;

    vec3 low = current, high = current;
    for (int y = -1; y <= 1; ++y) {
        for (int x = -1; x <= 1; ++x) {
            const ivec2 p = ivec2(pixel) + ivec2(x, y);
            if (p.x < 0 || p.y < 0 || p.x >= int(size.x) || p.y >= int(size.y)) continue;
            const uint i = uint(p.y) * size.x + uint(p.x);
            const Guide g = guide_at(i);
            if (g.albedo_object.w != center.albedo_object.w || dot(center.normal_depth.xyz, g.normal_depth.xyz) < 0.95)
                continue;
            low = min(low, accumulation[i].xyz);
            high = max(high, accumulation[i].xyz);
        }
    }
    radiance = clamp(radiance, low, high);
    float retained = min(count, camera.settings.z * 7.0) * min(weights, 1.0);
    if (center.albedo_object.w >= 0.0) {
        const Object o = objects[uint(center.albedo_object.w)];
        // Glossy surfaces keep less history: primary-hit motion cannot follow reflections.
        retained *= mix(1.0, 0.3, o.material.y * (1.0 - o.material.x));
        if (o.emissive.w > 0.5) retained = min(retained, camera.settings.z);
    }
    history[index] =
        vec4((current * sample_count + radiance * retained) / (sample_count + retained), sample_count + retained);
}

float preview_weight(Guide c, Guide n, float depth_scale, ivec2 offset) {
    if (c.albedo_object.w != n.albedo_object.w) return 0.0;
    const vec3 delta = c.albedo_object.xyz - n.albedo_object.xyz;
    const float w = pow(max(dot(c.normal_depth.xyz, n.normal_depth.xyz), 0.0), 32.0) *
                    exp(-abs(c.normal_depth.w - n.normal_depth.w) / depth_scale) * exp(-64.0 * dot(delta, delta)) *
                    exp(-float(offset.x * offset.x + offset.y * offset.y) / 4.0);
    return finite1(w) ? w : 0.0;
}

void present_main() {
    const uvec2 pixel = gl_GlobalInvocationID.xy;
    const uvec2 size = camera.viewport.xy;
    if (pixel.x >= size.x || pixel.y >= size.y) return;
    const uint index = pixel.y * size.x + pixel.x;
    const vec4 own = history[index];
    vec3 color = sanitize_radiance(own.xyz);
    const Guide center = guide_at(index);
    if (camera.settings.w > 0.5 && center.albedo_object.w != GUIDE_SKY) {
        const float depth_scale = max(center.normal_depth.w * 4.0 / float(size.y), 0.005);
        // Pass 1: the neighbourhood's robust level, in tone-mapped space.
        float level = 0.0, level_weights = 0.0;
        for (int y = -2; y <= 2; ++y) {
            for (int x = -2; x <= 2; ++x) {
                const ivec2 p = ivec2(pixel) + ivec2(x, y);
                if (p.x < 0 || p.y < 0 || p.x >= int(size.x) || p.y >= int(size.y)) continue;
                const uint i = uint(p.y) * size.x + uint(p.x);
                const float w = preview_weight(center, guide_at(i), depth_scale, ivec2(x, y));
                const vec3 v = history[i].xyz;
                if (w <= 0.0 || !finite3(v)) continue;
                const float l = max(radiance_luminance(v), 0.0) * camera.settings.x;
                level += w * l / (1.0 + l);
                level_weights += w / (1.0 + l);
            }
        }
        const float exposure = max(camera.settings.x, 1e-6);
        const float ceiling =
            4.0 * max(level / max(level_weights, 1e-6), radiance_luminance(color) * exposure) / exposure + 1e-4;
        // Pass 2: the filter, with each neighbour clamped to a multiple of that level.
        vec3 sum = vec3(0.0);
        float weights = 0.0;
        for (int y = -2; y <= 2; ++y) {
            for (int x = -2; x <= 2; ++x) {
                const ivec2 p = ivec2(pixel) + ivec2(x, y);
                if (p.x < 0 || p.y < 0 || p.x >= int(size.x) || p.y >= int(size.y)) continue;
                const uint i = uint(p.y) * size.x + uint(p.x);
                const float w = preview_weight(center, guide_at(i), depth_scale, ivec2(x, y));
                const vec3 v = history[i].xyz;
                if (w <= 0.0 || !finite3(v)) continue;
                const float l = max(radiance_luminance(v), 0.0);
                sum += sanitize_radiance(v) * min(1.0, ceiling / max(l, 1e-6)) * w;
                weights += w;
            }
        }
        // The filter fades out as samples accumulate.
        const float strength = 1.0 / (1.0 + own.w / 128.0);
        if (weights > 0.0) color = mix(color, sum / weights, strength);
    }
    imageStore(output_image, ivec2(pixel), vec4(sanitize_radiance(transient_overlay(pixel, color)), 1.0));
}
