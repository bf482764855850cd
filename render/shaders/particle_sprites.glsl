#version 460
// Particle sprites: billboards of the culled particles composited into the linear HDR image,
// additive ones in cull order, alpha ones back to front, world and viewmodel layers apart.
#extension GL_EXT_samplerless_texture_functions : require

struct Emitter {
    mat4 transform;
    vec4 velocity;
    vec4 spread;
    vec4 gravity_drag;
    vec4 color_start;
    vec4 color_end;
    vec4 size_life;
    vec4 timing;
    vec4 shape;  // radius, frames per second, fade start, fade end
    uvec4 allocation;
    uvec4 identity;  // identity pair, sprite layer, flags
    uvec4 atlas;     // columns, rows, frames, ray-record range
    vec4 midpoint;
    vec4 curve;  // midpoint size, size midpoint age, colour midpoint age, soft depth
    vec4 alignment;
    vec4 collision;
    vec4 dynamics;
    vec4 volume;
    vec4 flow;
    vec4 scattering;
    vec4 lighting;
};

struct Particle {
    vec4 position_age;
    vec4 velocity_life;
    uvec4 identity;
};

layout(set = 0, binding = 0) uniform View {
    mat4 projection;
    mat4 viewmodel_projection;
    vec4 viewmodel_clip;
    vec4 right;
    vec4 up;
    vec4 position;
    vec4 clock;
    vec4 viewport;
    vec4 sun;
    vec4 sun_color;
} view;
layout(std430, set = 0, binding = 1) readonly buffer Emitters { Emitter emitters[]; };
layout(std430, set = 0, binding = 2) readonly buffer Particles { Particle particles[]; };
#ifdef ZEREL_VERTEX
layout(std430, set = 0, binding = 3) readonly buffer Visible { uint visible[]; };
#endif
#ifdef ZEREL_FRAGMENT
layout(std430, set = 0, binding = 4) readonly buffer SunOcclusion { float sun_occlusion[]; };
#endif
layout(set = 1, binding = 0) uniform texture2DArray sprite_array;
#ifdef ZEREL_FRAGMENT
layout(set = 1, binding = 1) uniform sampler sprite_sampler;
layout(set = 2, binding = 0) uniform texture2D scene_depth;
layout(std430, set = 2, binding = 1) readonly buffer PrimaryGuides { vec4 primary_guides[]; };
#endif

const uint FLAG_LOCAL = 1u, FLAG_VIEWMODEL = 2u, FLAG_ALPHA = 4u, FLAG_VOLUME = 64u;

@{0}

float over_life(float start, float middle, float end, float midpoint, float t) {
    if (midpoint > 0.0 && midpoint < 1.0)
        return t < midpoint ? mix(start, middle, t / midpoint) : mix(middle, end, (t - midpoint) / (1.0 - midpoint));
    return mix(start, end, t);
}

vec4 particle_color(Emitter e, float t) {
    const float m = e.curve.z;
    if (m > 0.0 && m < 1.0)
        return t < m ? mix(e.color_start, e.midpoint, t / m) : mix(e.midpoint, e.color_end, (t - m) / (1.0 - m));
    return mix(e.color_start, e.color_end, t);
}

float particle_age(Particle p) { return clamp(p.position_age.w / max(p.velocity_life.w, 1e-6), 0.0, 1.0); }
float particle_size(Emitter e, float t) { return over_life(e.size_life.x, e.curve.x, e.size_life.y, e.curve.y, t); }
vec3 particle_centre(Particle p, Emitter e) {
    return (e.identity.w & FLAG_LOCAL) != 0u ? (e.transform * vec4(p.position_age.xyz, 1.0)).xyz : p.position_age.xyz;
}

// The world axis of a medium: the transform's unit columns weighted by the authored axis.
vec3 medium_axis(Emitter e) {
    const vec3 a = e.alignment.xyz;
    return normalize(normalize(e.transform[0].xyz) * a.x + normalize(e.transform[1].xyz) * a.y +
                     normalize(e.transform[2].xyz) * a.z);
}

// The projection's signed scales along the camera's right and up vectors.
vec2 projected_scales(mat4 projection) {
    return vec2((projection * vec4(view.right.xyz, 0.0)).x, (projection * vec4(view.up.xyz, 0.0)).y);
}

// Flat outputs: layer, flags, slot; soft depth, near, far.
#ifdef ZEREL_VERTEX
#define VARYING out
#else
#define VARYING in
#endif
layout(location = 0) VARYING vec4 v_color;
layout(location = 1) VARYING vec3 v_uv;
layout(location = 2) VARYING vec3 v_world;
layout(location = 3) flat VARYING uvec3 v_info;
layout(location = 4) flat VARYING vec3 v_depth;

#ifdef ZEREL_VERTEX
const vec2 CORNERS[6] = vec2[6](vec2(-0.5, -0.5), vec2(0.5, -0.5), vec2(-0.5, 0.5), vec2(-0.5, 0.5), vec2(0.5, -0.5),
                                vec2(0.5, 0.5));

void draw_particle(uint slot) {
    const Particle p = particles[slot];
    const Emitter e = emitters[p.identity.z];
    const uint flags = e.identity.w;
    const bool local = (flags & FLAG_LOCAL) != 0u;
    const bool viewmodel = (flags & FLAG_VIEWMODEL) != 0u;
    const float t = particle_age(p);
    const float size = particle_size(e, t);
    const vec3 centre = particle_centre(p, e);
    vec3 right = view.right.xyz, up = view.up.xyz;
    if (e.alignment.w > 0.5) {
        up = normalize(local ? mat3(e.transform) * e.alignment.xyz : e.alignment.xyz);
        vec3 side = cross(up, view.position.xyz - centre);
        if (dot(side, side) <= 1e-6) side = cross(up, abs(up.z) < 0.9 ? vec3(0.0, 0.0, 1.0) : vec3(1.0, 0.0, 0.0));
        right = normalize(side);
    }
    const vec2 corner = CORNERS[gl_VertexIndex % 6];
    const vec3 world = centre + (right * corner.x + up * corner.y) * size;
    const mat4 projection = viewmodel ? view.viewmodel_projection : view.projection;
    const float near = viewmodel ? view.viewmodel_clip.x : view.viewport.z;
    const float far = viewmodel ? view.viewmodel_clip.y : view.viewport.w;
    vec4 clip = projection * vec4(world, 1.0);
    clip.z = near * (far - clip.w) / (far - near);  // reversed depth, as the raster pipeline
    if ((flags & FLAG_VOLUME) != 0u) {
        // A conservative proxy of the medium's sphere, expanded toward the camera; full screen
        // when the camera is near or inside, so that it is never lost.
        const float length_scale = e.dynamics.w;
        const vec3 shape_centre = centre + medium_axis(e) * size * 0.5 * (length_scale - 1.0);
        const float radius = size * 0.5 * length_scale;
        const vec4 shape_clip = projection * vec4(shape_centre, 1.0);
        vec2 ndc = corner * 2.0;
        if (shape_clip.w > radius + near) {
            const vec2 centre_ndc = shape_clip.xy / shape_clip.w;
            const vec2 extent =
                (abs(projected_scales(projection)) + abs(centre_ndc)) * radius / (shape_clip.w - radius);
            ndc = centre_ndc + corner * 2.0 * extent;
        }
        clip = vec4(ndc, 0.5, 1.0);
    }
    gl_Position = clip;

    float fade = 1.0;
    if (e.shape.w > e.shape.z) fade = 1.0 - smoothstep(e.shape.z, e.shape.w, distance(centre, view.position.xyz));
    vec4 color = particle_color(e, t);
    color.a *= fade;
    v_color = color;

    // Flipbook frame with a half-texel inset, so neighbouring frames never bleed.
    const uint columns = max(e.atlas.x, 1u), rows = max(e.atlas.y, 1u), frames = max(e.atlas.z, 1u);
    const uint frame = min(uint(p.position_age.w * e.shape.y), frames - 1u);
    const float side = float(textureSize(sprite_array, 0).x);
    const vec2 tile_size = vec2(side) / vec2(columns, rows);
    const vec2 tile = vec2(frame % columns, frame / columns);
    const vec2 uv = (tile * tile_size + 0.5 + (corner + 0.5) * (tile_size - 1.0)) / side;
    v_uv = vec3(uv, float(e.identity.z));
    v_world = world;
    v_info = uvec3(e.identity.z, flags, slot);
    v_depth = vec3(e.curve.w, near, far);
}

void vs_main() { draw_particle(visible[gl_InstanceIndex]); }
void vs_alpha() { draw_particle(visible[uint(view.clock.z) + gl_InstanceIndex]); }
#endif

#ifdef ZEREL_FRAGMENT
layout(location = 0) out vec4 out_color;

float linear_distance(float depth, float near, float far) { return near * far / (near + depth * (far - near)); }

vec4 shade_sprite() {
    const uint flags = v_info.y;
    const bool alpha_blend = (flags & FLAG_ALPHA) != 0u;
    float fade = 1.0;
    const float soft = v_depth.x, near = v_depth.y, far = v_depth.z;
    if ((flags & FLAG_VIEWMODEL) == 0u) {
        const ivec2 pixel = ivec2(gl_FragCoord.xy);
        if (view.clock.w > 0.5) {
            const uint index = uint(pixel.y) * uint(view.viewport.x) + uint(pixel.x);
            const float guide = primary_guides[index * 2u].w;
            if (guide > 0.0) {
                const float gap = guide - distance(v_world, view.position.xyz);
                if (gap < -0.01) discard;
                if (soft > 0.0) fade = clamp(gap / soft, 0.0, 1.0);
            }
        } else {
            const float scene = texelFetch(scene_depth, pixel, 0).r;
            if (gl_FragCoord.z + 1e-6 < scene) discard;
            if (soft > 0.0) {
                const float gap =
                    linear_distance(scene, near, far) - linear_distance(gl_FragCoord.z, near, far);
                fade = clamp(gap / soft, 0.0, 1.0);
            }
        }
    }
    const vec4 texel = textureLod(sampler2DArray(sprite_array, sprite_sampler), v_uv, 0.0);
    const float a = texel.a * v_color.a * fade;
    return vec4(texel.rgb * v_color.rgb * a, alpha_blend ? a : 0.0);
}

vec4 shade_medium() {
    const uint slot = v_info.z;
    const Particle p = particles[slot];
    const Emitter e = emitters[p.identity.z];
    const uint flags = v_info.y;
    const bool viewmodel = (flags & FLAG_VIEWMODEL) != 0u;
    const mat4 projection = viewmodel ? view.viewmodel_projection : view.projection;
    const vec2 scales = projected_scales(projection);
    const vec2 ndc = gl_FragCoord.xy / view.viewport.xy * 2.0 - 1.0;
    const vec3 right = view.right.xyz, up = view.up.xyz;
    const vec3 forward = cross(up, right);
    const vec3 direction = normalize(forward + right * ndc.x / scales.x + up * ndc.y / scales.y);
    const float near = v_depth.y, far = v_depth.z;
    float limit = far;
    if (!viewmodel) {
        const ivec2 pixel = ivec2(gl_FragCoord.xy);
        float scene;
        if (view.clock.w > 0.5) {
            scene = primary_guides[(uint(pixel.y) * uint(view.viewport.x) + uint(pixel.x)) * 2u].w;
        } else {
            const float depth = texelFetch(scene_depth, pixel, 0).r;
            scene = linear_distance(depth, near, far) / max(dot(direction, forward), 1e-6);
        }
        if (scene > 0.0) limit = scene;
    }
    const float t = particle_age(p);
    const float length_scale = e.dynamics.w;
    const float size = particle_size(e, t);
    const vec3 axis = medium_axis(e);
    const vec3 centre = particle_centre(p, e) + axis * size * 0.5 * (length_scale - 1.0);
    vec4 color = v_color;
    const vec4 value = integrate_lit_volume(
        vec4(centre, size * length_scale), color, e.volume, e.flow,
        vec4(e.scattering.xyz, float(p.identity.w & 0xffffu)), vec4(axis, length_scale), e.velocity.w,
        p.position_age.w, view.position.xyz, direction, limit, view.sun, view.sun_color.rgb,
        vec4(e.lighting.xyz, 1.0 - sun_occlusion[slot]));
    return (flags & FLAG_ALPHA) != 0u ? value : vec4(value.rgb, 0.0);
}

vec4 shade() { return (v_info.y & FLAG_VOLUME) != 0u ? shade_medium() : shade_sprite(); }

void fs_main() {
    if ((v_info.y & FLAG_VIEWMODEL) != 0u) discard;
    out_color = shade();
}

void fs_viewmodel() {
    if ((v_info.y & FLAG_VIEWMODEL) == 0u) discard;
    out_color = shade();
}
#endif
