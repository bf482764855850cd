@{0}
// Ray Reconstruction kernels, appended to the assembled path tracer: rr_trace_main traces the
// frame's radiance into the colour image, rr_inputs_main writes the guide images the reconstruction
// reads, rr_present_main brings its output back into the path tracer's output image. All images are
// linear; tone mapping happens afterwards.
#extension GL_EXT_samplerless_texture_functions : require

layout(set = 3, binding = 0, rgba16f) uniform writeonly image2D rr_color;
layout(set = 3, binding = 1, r32f) uniform writeonly image2D rr_depth;
layout(set = 3, binding = 2, rg32f) uniform writeonly image2D rr_motion;
layout(set = 3, binding = 3, rgba16f) uniform writeonly image2D rr_diffuse;
layout(set = 3, binding = 4, rgba16f) uniform writeonly image2D rr_specular;
layout(set = 3, binding = 5, rgba16f) uniform writeonly image2D rr_normal_roughness;
layout(set = 3, binding = 6, r32f) uniform writeonly image2D rr_hit_distance;
layout(set = 3, binding = 7) uniform texture2D rr_output;

// rr_trace_main takes the path tracer's trace workgroup, declared with it.
#if defined(rr_inputs_main) || defined(rr_present_main)
layout(local_size_x = 8, local_size_y = 8) in;
#endif

bool rr_inside(uvec2 pixel) { return pixel.x < camera.viewport.x && pixel.y < camera.viewport.y; }

void rr_trace_main() {
    const uvec2 pixel = gl_GlobalInvocationID.xy;
    if (!rr_inside(pixel) || trace_cut_now()) return;
    imageStore(rr_color, ivec2(pixel), vec4(trace_pixel(pixel), 1.0));
}

// Screen position in pixels of a clip-space point; w is kept away from zero.
vec2 rr_screen(vec4 clip) {
    const vec2 ndc = clip.xy / max(clip.w, 0.00001);
    return vec2(ndc.x * 0.5 + 0.5, 0.5 - ndc.y * 0.5) * vec2(camera.viewport.xy);
}

void rr_inputs_main() {
    const uvec2 pixel = gl_GlobalInvocationID.xy;
    if (!rr_inside(pixel)) return;
    const uint index = pixel.y * camera.viewport.x + pixel.x;
    const vec2 sample_position = vec2(pixel) + 0.5 + camera.reconstruction.xy;
    const vec3 direction = ray_direction(sample_position);
    const vec3 eye = camera.position.xyz;

    vec4 guide_normal = guides[index * 2u];
    vec4 guide_albedo = guides[index * 2u + 1u];
    float roughness = 0.85;
    float metallic = 0.0;
    float recorded_distance = -1.0;  // the first sample's specular bounce distance, when it took one
    bool material_known = false;
    if (THIN_GLASS && reuse_rr_primary && history[index].w > 0.5) {
        // The first sample stopped at clear glass: the guide becomes the surface behind it, for the
        // passes that follow too.
        vec3 tint;
        const Hit first = trace_scene(eye, direction, trace_distance(), 1u);
        const Hit hit = look_through_glass(eye, direction, first, tint);
        const vec3 point = eye + direction * hit.distance;
        vec3 albedo = vec3(0.0);
        vec3 normal = hit.normal;
        if (hit.index == -1) {
            albedo = ground_color(point) * tint;
        } else if (hit.index >= 0) {
            const MaterialSurface surface = primary_surface(objects[hit.index], point, hit, sample_position);
            albedo = sanitize_radiance(surface.color) * tint;
            normal = surface.normal;
            roughness = surface.roughness;
            metallic = surface.metallic;
            material_known = true;
        }
        guide_normal = vec4(normal, hit.distance);
        guide_albedo = vec4(albedo, float(hit.index));
        guides[index * 2u] = guide_normal;
        guides[index * 2u + 1u] = guide_albedo;
    }
    const int kind = int(guide_albedo.w);
    const vec3 position = eye + direction * guide_normal.w;
    const vec3 normal = guide_normal.xyz;
    bool water = false;
    vec3 previous_position = position;

    if (kind >= 0) {
        const Object o = objects[kind];
        if (!material_known && reuse_rr_primary) {
            // The first sample's material values, kept beside its guide.
            const vec4 kept = history[index];
            roughness = kept.x;
            metallic = kept.y;
            recorded_distance = kept.z;
        } else if (!material_known) {
            const Hit hit = trace_scene(eye, direction, trace_distance(), 1u);
            if (hit.index == kind) {
                const MaterialSurface surface = primary_surface(o, position, hit, sample_position);
                roughness = surface.roughness;
                metallic = surface.metallic;
            } else {
                roughness = o.material.x;
                metallic = o.material.y;
            }
        }
        water = o.emissive.w > 0.5;
        const vec3 local = (o.inverse_model * vec4(position, 1.0)).xyz;
        previous_position = (previous_model(uint(kind)) * vec4(local, 1.0)).xyz;
    }

    float depth = 1.0;
    vec4 packed_normal = vec4(0.0, 0.0, 0.0, 1.0);
    vec3 diffuse = vec3(0.0);
    vec3 specular = vec3(0.0);
    float hit_distance = 0.0;
    if (kind == -2) {
        // Sky: the camera's rotation alone moves it.
        previous_position = camera.previous_position.xyz + direction * trace_distance();
    } else {
        const vec4 clip = camera.view_projection * vec4(position, 1.0);
        depth = clamp(clip.z / clip.w, 0.0, 1.0);
        packed_normal = vec4(normal, roughness);
    }
    if (kind != -2 && kind != -3) {
        const vec3 v = -direction;
        const float nv = max(dot(normal, v), 0.0);
        if (water) {
            specular = vec3(fresnel(nv, 0.0204));
            const vec3 body = WATER_TRACE ? guide_albedo.rgb : water_body(objects[kind], position, v);
            diffuse = body * (1.0 - specular);
        } else {
            const vec3 f0 = mix(vec3(0.04), guide_albedo.rgb, metallic);
            specular = rough_fresnel(nv, f0, roughness);
            diffuse = guide_albedo.rgb * (1.0 - specular) * (1.0 - metallic);
        }
        // Only glossy surfaces get a mirror distance; rough dielectrics keep 0.
        const bool glossy = roughness < 0.5 || metallic > 0.5 || water;
        if (glossy && recorded_distance >= 0.0) {
            hit_distance = recorded_distance;
        } else if (glossy) {
            const vec3 mirror = reflect(direction, normal);
            const vec3 origin = eye + direction * (guide_normal.w - 0.002);
            const Hit reflected = trace_scene(origin, mirror, trace_distance(), 2u);
            if (reflected.index != -2) hit_distance = reflected.distance;
            const EmissiveParticleHit particle = trace_emissive_particles(origin, mirror, reflected.distance, 1u);
            if (particle.index >= 0) hit_distance = particle.distance;
        }
    }

    vec2 motion = vec2(0.0);
    const vec4 previous_clip = camera.previous_view_projection * vec4(previous_position, 1.0);
    if (camera.temporal.w == 0u && previous_clip.w > 0.0) motion = rr_screen(previous_clip) - sample_position;

    const ivec2 at = ivec2(pixel);
    imageStore(rr_depth, at, vec4(depth));
    imageStore(rr_motion, at, vec4(motion, 0.0, 0.0));
    imageStore(rr_diffuse, at, vec4(diffuse, 1.0));
    imageStore(rr_specular, at, vec4(specular, 1.0));
    imageStore(rr_normal_roughness, at, packed_normal);
    imageStore(rr_hit_distance, at, vec4(hit_distance));
}

void rr_present_main() {
    const uvec2 pixel = gl_GlobalInvocationID.xy;
    if (!rr_inside(pixel)) return;
    const vec3 reconstructed = texelFetch(rr_output, ivec2(pixel), 0).rgb;
    imageStore(output_image, ivec2(pixel), vec4(sanitize_radiance(transient_overlay(pixel, reconstructed)), 1.0));
}
