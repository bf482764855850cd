#version 460
// Path-tracer base: the records and bindings of groups 0 and 1 shared by the path tracer and the
// raster module, and the shading helpers both use: sky, fog, ground, water, Fresnel, coverage,
// glass, the surface frame and materials, decals, the local lighting estimate and the transient
// point lights. trace_scene, trace_occluded and trace_transmittance answer for the ground plane
// here; the scene walk replaces them where a pipeline traverses objects.
#extension GL_EXT_null_initializer : require
#extension GL_EXT_shader_non_constant_global_initializers : require

// ---- Records ----

struct CameraRecord {
    mat4 view_projection;
    mat4 unprojection;
    vec4 position;  // eye; w: water time
    vec4 sun;       // unit direction; w: intensity
    vec4 settings;  // exposure, grid, samples this frame, denoise
    uvec4 viewport;  // trace size, accumulated samples, packed record count
    mat4 previous_view_projection;
    vec4 previous_position;
    uvec4 temporal;
    vec4 reconstruction;  // jitter, reconstruction on, decal count
    uvec4 offsets;        // scene root, first previous transform, near and far as bits
    uvec4 lights;
    uvec4 light_sampling;
    uvec4 walk;  // the first walk record's row in the geometry buffer
};

struct AtmosphereRecord {
    vec4 sun_color;  // w: sun disc intensity
    vec4 zenith;     // w: sky intensity
    vec4 horizon;    // w: sun disc sharpness
    vec4 nadir;      // w: sky image present
    vec4 hdri;       // rotations, backdrop intensity; w: backdrop present
    vec4 fog_color;  // w: density
    vec4 fog;        // height, falloff, start, sky fraction
    vec4 fog_scatter;
    vec4 ground;  // on, height, trace distance
};

// The camera fields that the helpers of the fragment stage read, which the background's vertex
// shader hands on.
struct BackgroundCamera {
    mat4 view_projection;
    mat4 unprojection;
    vec4 position;
    vec4 sun;
    vec4 settings;
    uvec4 viewport;
    uvec4 temporal;
    vec4 reconstruction;
    uvec4 offsets;
};

struct Object {
    mat4 model;
    mat4 inverse_model;
    vec4 color;
    vec4 material;  // roughness, metallic, emission, shape
    vec4 texture_info;  // albedo layer, UV scale, normal layer, normal strength
    vec4 bounds_min;
    vec4 bounds_max;
    uvec4 geometry;
    vec4 material_maps;
    vec4 emissive;
    vec4 surface_settings;  // opacity scale, coverage, culling, unlit
    vec4 water_bed;
    vec4 water_absorption;  // w: the flag word
    vec4 optics;
};

struct Node {
    vec4 low;
    vec4 high;
    uvec4 data;
};

struct PointLight {
    vec4 position_radius;
    vec4 color_intensity;
    vec4 direction_cone;
    vec4 extra;
};

// ---- Group 0: the scene ("Scene layout") ----

#if defined(ZEREL_BACKGROUND_FS)
// The background reads the camera and the atmosphere, the same for every pixel, as flat inputs that
// its vertex shader copies once: on a CPU device a pixel's own uniform reads cost more than the rest
// of its shading.
layout(location = 0) flat in BackgroundCamera camera;
layout(location = 15) flat in AtmosphereRecord atmosphere;
#elif defined(ZEREL_COMPUTE)
layout(set = 0, binding = 0, std140) uniform CameraBlock { CameraRecord camera_uniform; };
// A copy made at the top of the pass, where every lane runs: a CPU device reads a uniform word lane
// by lane in code that some lanes have left, and the passes read the camera all through.
CameraRecord camera = camera_uniform;
#elif defined(ZEREL_FRAGMENT) && defined(ZEREL_TEXEL_SCENE)
// A CPU device loads a uniform word lane by lane wherever a pixel shader reads it, as any pixel of a
// chunk may be off the triangle; a texel fetch is a vector gather. So the scene's pixel shaders fetch
// the camera once, at their top, from a texel view of its buffer.
layout(set = 0, binding = 14) uniform usamplerBuffer camera_texels;
vec4 camera_row(int i) { return uintBitsToFloat(texelFetch(camera_texels, i)); }
mat4 camera_matrix(int i) { return mat4(camera_row(i), camera_row(i + 1), camera_row(i + 2), camera_row(i + 3)); }
CameraRecord camera = CameraRecord(camera_matrix(0), camera_matrix(4), camera_row(8), camera_row(9), camera_row(10),
                                   texelFetch(camera_texels, 11), camera_matrix(12), camera_row(16),
                                   texelFetch(camera_texels, 17), camera_row(18), texelFetch(camera_texels, 19),
                                   texelFetch(camera_texels, 20), texelFetch(camera_texels, 21),
                                   uvec4(0u));  // the pixel shaders do not walk
#else
layout(set = 0, binding = 0, std140) uniform CameraBlock { CameraRecord camera; };
#endif
// Restrict: no buffer a pass writes aliases the records, so a compiler may load a record once where
// the walk reads it at several steps (on a CPU device storage words are loaded lane by lane).
layout(set = 0, binding = 1, std430) restrict readonly buffer Objects { Object objects[]; };
#ifdef ZEREL_TEXEL_SCENE
// Where a device fetches texels faster than it loads storage words, the trees and the geometry are
// the same bytes read as 16-byte texels.
layout(set = 0, binding = 2) uniform usamplerBuffer node_texels;
Node node_record(uint i) {
    const int at = int(i * 3u);
    return Node(uintBitsToFloat(texelFetch(node_texels, at)), uintBitsToFloat(texelFetch(node_texels, at + 1)),
                texelFetch(node_texels, at + 2));
}
// A wide node's rows of half planes for x, y and z (the builder's layout), and its references.
uvec4 wide_row(uint node, int axis) { return texelFetch(node_texels, int(node * 3u) + (axis == 2 ? 3 : axis)); }
uvec4 wide_references(uint node) { return texelFetch(node_texels, int(node * 3u) + 2); }
#else
layout(set = 0, binding = 2, std430) readonly buffer Nodes { Node nodes[]; };
Node node_record(uint i) { return nodes[i]; }
uvec4 wide_row(uint node, int axis) {
    return floatBitsToUint(axis == 0 ? nodes[node].low : axis == 1 ? nodes[node].high : nodes[node + 1u].low);
}
uvec4 wide_references(uint node) { return nodes[node].data; }
#endif
#if defined(ZEREL_TEXEL_SCENE) && (defined(ZEREL_COMPUTE) || defined(ZEREL_FRAGMENT))
// The object records again as texels: a storage load of a record whose index differs lane to lane
// goes a word and a lane at a time. The fields a pass leaves unread are never fetched.
layout(set = 0, binding = 6) uniform usamplerBuffer object_texels;
vec4 object_row(uint index, uint row) { return uintBitsToFloat(texelFetch(object_texels, int(index * 20u + row))); }
Object object_record(uint index) {
    return Object(mat4(object_row(index, 0u), object_row(index, 1u), object_row(index, 2u), object_row(index, 3u)),
                  mat4(object_row(index, 4u), object_row(index, 5u), object_row(index, 6u), object_row(index, 7u)),
                  object_row(index, 8u), object_row(index, 9u), object_row(index, 10u), object_row(index, 11u),
                  object_row(index, 12u), floatBitsToUint(object_row(index, 13u)), object_row(index, 14u),
                  object_row(index, 15u), object_row(index, 16u), object_row(index, 17u), object_row(index, 18u),
                  object_row(index, 19u));
}
#elif defined(ZEREL_COMPUTE) || defined(ZEREL_FRAGMENT)
Object object_record(uint index) { return objects[index]; }
#endif
#ifdef ZEREL_COMPUTE
#ifdef ZEREL_TEXEL_SCENE
layout(set = 0, binding = 3) uniform usamplerBuffer geometry_texels;
vec4 geometry_row(uint i) { return uintBitsToFloat(texelFetch(geometry_texels, int(i))); }
#else
layout(set = 0, binding = 3) readonly buffer GeometryData { vec4 geometry_data[]; };
vec4 geometry_row(uint i) { return geometry_data[i]; }
#endif
layout(set = 0, binding = 7) uniform SecondaryParticles { uvec4 secondary_particle_rows[2337]; } secondary_particles;
layout(set = 0, binding = 9) uniform texture2DArray secondary_sprites;
layout(set = 0, binding = 10) uniform sampler secondary_sprite_sampler;
#endif
#ifndef ZEREL_VERTEX
// A storage buffer: lavapipe crashes on the path tracer with this block as a uniform buffer.
layout(set = 0, binding = 8, std430) readonly buffer TransientLights {
    uvec4 count;
    PointLight sources[32];
}
transient_lights;
#if defined(ZEREL_FRAGMENT)
// The raster pixel shaders take the number of transient lights as a flat input that their vertex
// shader reads: a CPU device loads a storage word lane by lane, bounds-checked, at every pixel.
layout(location = 27) flat in uint transient_light_count_in;
uint transient_light_count() { return transient_light_count_in; }
#else
uint transient_light_count() { return transient_lights.count.x; }
#endif
#if defined(ZEREL_COMPUTE)
layout(set = 0, binding = 11, std140) uniform AtmosphereBlock { AtmosphereRecord atmosphere_uniform; };
// Copied at the top of the pass, as the camera is.
AtmosphereRecord atmosphere = atmosphere_uniform;
#elif defined(ZEREL_FRAGMENT) && defined(ZEREL_TEXEL_SCENE) && !defined(ZEREL_BACKGROUND_FS)
// Fetched at the top as texels, as the camera is.
layout(set = 0, binding = 15) uniform usamplerBuffer atmosphere_texels;
vec4 atmosphere_row(int i) { return uintBitsToFloat(texelFetch(atmosphere_texels, i)); }
AtmosphereRecord atmosphere = AtmosphereRecord(atmosphere_row(0), atmosphere_row(1), atmosphere_row(2),
                                               atmosphere_row(3), atmosphere_row(4), atmosphere_row(5),
                                               atmosphere_row(6), atmosphere_row(7), atmosphere_row(8));
#elif !defined(ZEREL_BACKGROUND_FS)
// The block's own members, not an AtmosphereRecord member: with the record the path tracer's passes
// took two to four times as long on lavapipe.
layout(set = 0, binding = 11, std140) uniform AtmosphereBlock {
    vec4 sun_color;
    vec4 zenith;
    vec4 horizon;
    vec4 nadir;
    vec4 hdri;
    vec4 fog_color;
    vec4 fog;
    vec4 fog_scatter;
    vec4 ground;
}
atmosphere;
#endif
layout(set = 0, binding = 12) uniform texture2D sky_texture;
layout(set = 0, binding = 13) uniform texture2D sky_backdrop;

// ---- Group 1: material textures ("Material textures") ----

layout(set = 1, binding = 0) uniform texture2DArray albedo_textures;
layout(set = 1, binding = 1) uniform sampler material_sampler;
layout(set = 1, binding = 2) uniform texture2DArray normal_textures;
layout(set = 1, binding = 3) uniform texture2DArray material_textures;
layout(set = 1, binding = 4) uniform texture2DArray emissive_textures;
layout(set = 1, binding = 5) uniform texture2DArray occlusion_textures;
layout(set = 1, binding = 6) uniform texture2DArray albedo_hero;
layout(set = 1, binding = 7) uniform texture2DArray normal_hero;
layout(set = 1, binding = 8) uniform texture2DArray material_hero;
layout(set = 1, binding = 9) uniform texture2DArray emissive_hero;
layout(set = 1, binding = 10) uniform texture2DArray occlusion_hero;
layout(set = 1, binding = 11) uniform sampler secondary_sampler;
layout(set = 1, binding = 12) uniform MaterialLayers { vec4 material_layer_rows[3584]; } material_layers;
#endif

layout(constant_id = ZEREL_CONSTANT_ID_SECONDARY_SHADING) const uint SECONDARY_SHADING = 7u;
layout(constant_id = ZEREL_CONSTANT_ID_WIDE_CONE) const float WIDE_CONE = 0.2;
layout(constant_id = ZEREL_CONSTANT_ID_THIN_GLASS) const bool THIN_GLASS = false;
layout(constant_id = ZEREL_CONSTANT_ID_WATER_TRACE) const bool WATER_TRACE = false;
layout(constant_id = ZEREL_CONSTANT_ID_SHARED_PRIMARY) const bool SHARED_PRIMARY = false;
layout(constant_id = ZEREL_CONSTANT_ID_LIGHT_TREE) const bool LIGHT_TREE = false;
layout(constant_id = ZEREL_CONSTANT_ID_LIGHT_AUTHORED_ONLY) const bool LIGHT_AUTHORED_ONLY = false;
layout(constant_id = ZEREL_CONSTANT_ID_VERTEX_ROULETTE) const bool VERTEX_ROULETTE = true;
layout(constant_id = ZEREL_CONSTANT_ID_ALPHA_PROBE) const uint ALPHA_PROBE = 0u;
layout(constant_id = ZEREL_CONSTANT_ID_LIGHT_PROFILE) const uint LIGHT_PROFILE = 0u;
// What a scene's materials use, compiled in only where some material does: projected UV modes (1,
// 2, 4), alpha tests (8), layer blending (16), decals (32), the second map arrays (64), water and
// thin glass (128, read by the raster pixel shaders only: the path tracer has switches of its own)
// and tile blending (256); in the raster pixel shaders also the sky image (512), the backdrop
// (1024), the fog (2048) and the metallic-roughness, emissive and occlusion maps (4096). A CPU
// device pays at every pixel and ray for the code of branches it does not take, texture reads
// included.
layout(constant_id = ZEREL_CONSTANT_ID_UV_MODES) const uint UV_MODES = 0u;
// Bit 0: the sky image's reads compiled in; bit 1: the backdrop's; bit 2: the fog; bit 3: the
// analytic ground; bit 5: no transient point lights. The background's pipeline is chosen by the
// atmosphere's own flags and the frame's lights.
layout(constant_id = ZEREL_CONSTANT_ID_SKY_IMAGES) const uint SKY_IMAGES = 15u;
// What of the sky and the fog the stage compiles in: a CPU device pays at every pixel for the code
// of a branch it does not take. The raster pixel shaders take it from their UV_MODES.
#if defined(ZEREL_FRAGMENT) && !defined(ZEREL_BACKGROUND_FS)
const uint SKY_FEATURES = ((UV_MODES >> 9u) & 7u) | 8u;
#else
const uint SKY_FEATURES = SKY_IMAGES;
#endif
// Whether the transient point lights are compiled in: the raster pixel shaders of a frame without
// any leave them out (UV_MODES bit 17, the background's SKY_IMAGES bit 5). On lavapipe the loop
// over them cost about a sixth of the sample's raster frame with no light to run it for.
#if defined(ZEREL_BACKGROUND_FS)
const bool POINT_LIGHTS = (SKY_IMAGES & 32u) == 0u;
#elif defined(ZEREL_FRAGMENT)
const bool POINT_LIGHTS = (UV_MODES & 131072u) == 0u;
#else
const bool POINT_LIGHTS = true;
#endif

const float PI = 3.14159265359;
const uint BVH_LEAF = 0x80000000u;
const uint BVH_EMPTY = 0xffffffffu;
const int BVH_STACK = 37;
const float GROUND_BIAS = 0.001;
const int MAX_DECALS_PER_HIT = 8;
const int DECAL_STACK = 32;

// ---- Numeric guards ----

bool finite1(float v) { return (floatBitsToUint(v) & 0x7f800000u) != 0x7f800000u; }
bool finite3(vec3 v) { return finite1(v.x) && finite1(v.y) && finite1(v.z); }

vec3 safe_normalize(vec3 v, vec3 fallback) {
    const float len2 = dot(v, v);
    if (!(len2 > 1e-24) || !finite1(len2)) return fallback;
    return v * inversesqrt(len2);
}

vec3 any_perpendicular(vec3 n) {
    const vec3 a = abs(n.x) > 0.9 ? vec3(0.0, 0.0, 1.0) : vec3(1.0, 0.0, 0.0);
    return normalize(cross(a, n));
}

vec3 sanitize_radiance(vec3 v) { return finite3(v) ? max(v, vec3(0.0)) : vec3(0.0); }

// ---- Object fields ----

uint flag_word(Object o) {
    const float w = o.water_absorption.w;
    return w > 0.0 ? (w >= 4294967295.0 ? 0xffffffffu : uint(w)) : 0u;
}

vec2 uv_offset(Object o) { return unpackUnorm2x16(o.geometry.w); }

vec3 object_size(Object o) { return vec3(length(o.model[0].xyz), length(o.model[1].xyz), length(o.model[2].xyz)); }

float luminance(vec3 c) { return dot(c, vec3(0.2126, 0.7152, 0.0722)); }

#ifndef ZEREL_VERTEX

// ---- Rays, ground and traces ----

float trace_distance() { return atmosphere.ground.z > 0.0 ? atmosphere.ground.z : 1000.0; }

float ground_height() { return atmosphere.ground.y - GROUND_BIAS; }

vec3 ray_direction(vec2 pixel) {
    const vec2 u = pixel / vec2(camera.viewport.xy);
    const vec4 p = camera.unprojection * vec4(2.0 * u.x - 1.0, 1.0 - 2.0 * u.y, 1.0, 1.0);
    return normalize(p.xyz / p.w);
}

struct Hit {
    float distance;
    int index;  // object, -1 ground, -2 miss
    vec3 normal;
    int triangle;
    vec2 bary;
};

bool camera_ray = false;
bool trace_wide = false;

Hit miss_hit(float maximum) { return Hit(maximum, -2, vec3(0.0, 1.0, 0.0), -1, vec2(0.0)); }

Hit ground_hit(vec3 origin, vec3 direction, float maximum) {
    if (atmosphere.ground.x > 0.5 && abs(direction.y) > 1e-6) {
        const float t = (ground_height() - origin.y) / direction.y;
        if (t > 0.0001 && t < maximum) return Hit(t, -1, vec3(0.0, 1.0, 0.0), -1, vec2(0.0));
    }
    return miss_hit(maximum);
}

// ---- Coverage and glass ----

bool coverage_accepts(Object o, float coverage, float noise) {
    const float s = o.surface_settings.y;
    if (s >= 0.0) return coverage >= s;
    return coverage >= -1.0 - s && coverage > noise;
}

float ray_coverage_noise(vec3 direction, float distance) {
    uint h = floatBitsToUint(direction.x) * 0x9e3779b9u ^ floatBitsToUint(direction.y) * 0x85ebca6bu ^
             floatBitsToUint(direction.z) * 0xc2b2ae35u ^ floatBitsToUint(distance) * 0x27d4eb2fu ^
             camera.temporal.x * 0x165667b1u;
    h = (h ^ (h >> 16)) * 0x7feb352du;
    h = (h ^ (h >> 15)) * 0x846ca68bu;
    h = h ^ (h >> 16);
    return float(h >> 8) / 16777216.0;
}

// (1 − cosine)⁵ as products: a CPU device pays a logarithm and an exponential for each pow.
float schlick_weight(float cosine) {
    const float m = 1.0 - clamp(cosine, 0.0, 1.0);
    const float m2 = m * m;
    return m2 * m2 * m;
}

float glass_reflectance(Object o, float cosine) {
    const float f0 = o.optics.y;
    return f0 + (1.0 - f0) * schlick_weight(cosine);
}

vec3 glass_crossing(Object o, float cosine) {
    return o.water_bed.xyz * o.optics.x * (1.0 - glass_reflectance(o, cosine));
}

// ---- Sky, fog, ground and water ----

float fresnel(float cosine, float f0) { return f0 + (1.0 - f0) * schlick_weight(cosine); }
vec3 fresnel(float cosine, vec3 f0) { return f0 + (1.0 - f0) * schlick_weight(cosine); }

vec3 rough_fresnel(float cosine, vec3 f0, float roughness) {
    return f0 + (max(vec3(1.0 - roughness), f0) - f0) * schlick_weight(cosine);
}

vec4 equirect_sample(uint which, vec3 dir, float rotation, float spread) {
    const ivec2 size = which == 0u ? textureSize(sampler2D(sky_texture, material_sampler), 0)
                                   : textureSize(sampler2D(sky_backdrop, material_sampler), 0);
    const int mips = which == 0u ? textureQueryLevels(sampler2D(sky_texture, material_sampler))
                                 : textureQueryLevels(sampler2D(sky_backdrop, material_sampler));
    const float height = float(size.y);
    const float level = clamp(log2(max(spread * height / PI, 1.0)), 0.0, float(max(mips - 1, 0)));
    const float rows = max(height / exp2(ceil(level)), 1.0);
    const float u = fract((atan(dir.z, dir.x) + rotation) / (2.0 * PI) + 0.5);
    const float v = clamp(acos(clamp(dir.y, -1.0, 1.0)) / PI, 0.5 / rows, 1.0 - 0.5 / rows);
    if (which == 0u) return textureLod(sampler2D(sky_texture, material_sampler), vec2(u, v), level);
    return textureLod(sampler2D(sky_backdrop, material_sampler), vec2(u, v), level);
}

// The gradient's position, |dir.y|^0.55: one power for either half of the sky, since a CPU device
// computes both sides of a per-pixel choice.
float sky_rise(vec3 dir) { return pow(abs(dir.y), 0.55); }

// `sky_cone` with the gradient's position given: a direction and its mirror image in the ground
// plane share it.
vec3 sky_cone_at(vec3 dir, float spread, float rise) {
    vec3 base = mix(atmosphere.horizon.rgb, dir.y >= 0.0 ? atmosphere.zenith.rgb : atmosphere.nadir.rgb, rise);
    if ((SKY_FEATURES & 1u) != 0u && atmosphere.nadir.w > 0.5)
        base = equirect_sample(0u, dir, atmosphere.hdri.x, spread).rgb;
    vec3 colour = base * atmosphere.zenith.w;
    float visibility = 1.0;
    if ((SKY_FEATURES & 2u) != 0u && atmosphere.hdri.w > 0.5) {
        const vec4 b = equirect_sample(1u, dir, atmosphere.hdri.y, spread);
        colour = mix(colour, b.rgb * atmosphere.hdri.z, b.a);
        visibility = 1.0 - b.a;
    }
    const float disc = pow(max(dot(dir, camera.sun.xyz), 0.0), atmosphere.horizon.w);
    colour += atmosphere.sun_color.rgb * vec3(1.0, 0.956044, 0.878049) * disc * camera.sun.w * atmosphere.sun_color.w *
              visibility;
    return colour;
}

vec3 sky_cone(vec3 dir, float spread) { return sky_cone_at(dir, spread, sky_rise(dir)); }

vec3 sky(vec3 dir) { return sky_cone(dir, 0.0); }

float fog_opacity(vec3 origin, vec3 dir, float distance, bool is_sky) {
    const float density = atmosphere.fog_color.w;
    if (density <= 0.0) return 0.0;
    const float start = min(atmosphere.fog.z, distance);
    const float len = distance - start;
    if (len <= 0.0) return 0.0;
    const float k = atmosphere.fog.y * dir.y * len;
    float depth = density * len * exp(min(-atmosphere.fog.y * (origin.y + dir.y * start - atmosphere.fog.x), 80.0));
    if (abs(k) > 0.0001) depth *= (1.0 - exp(min(-k, 80.0))) / k;
    float opacity = min(1.0 - exp(-depth), atmosphere.fog_scatter.z);
    if (is_sky) opacity *= atmosphere.fog.w;
    return opacity;
}

vec3 fog_inscatter(vec3 dir) {
    return atmosphere.fog_color.rgb + atmosphere.sun_color.rgb * camera.sun.w * atmosphere.fog_scatter.x *
                                          pow(max(dot(dir, camera.sun.xyz), 0.0), atmosphere.fog_scatter.y);
}

// Without fog the colour stays as it is and the in-scattered light is never computed.
vec3 apply_fog(vec3 colour, vec3 origin, vec3 dir, float distance, bool is_sky) {
    if ((SKY_FEATURES & 4u) == 0u) return colour;
    const float opacity = fog_opacity(origin, dir, distance, is_sky);
    return opacity != 0.0 ? mix(colour, fog_inscatter(dir), opacity) : colour;
}

vec3 ground_color(vec3 p) {
    vec3 colour = vec3(0.105, 0.115, 0.14);
    if (camera.settings.y > 0.5) {
        const vec2 g = abs(fract(p.xz + 0.5) - 0.5);
        const float line = 1.0 - smoothstep(0.012, 0.035, min(g.x, g.y));
        colour = mix(colour, vec3(0.18, 0.20, 0.25), line * exp(-length(p.xz) * 0.025));
    }
    if (abs(p.z) < 0.018) colour = vec3(0.40, 0.09, 0.12);
    if (abs(p.x) < 0.018) colour = vec3(0.08, 0.23, 0.44);
    return colour;
}

vec3 water_body(Object o, vec3 p, vec3 v) {
    const vec3 local = (o.inverse_model * vec4(p, 1.0)).xyz;
    const vec2 size = vec2(length(o.model[0].xyz), length(o.model[2].xyz));
    const vec2 bank = max((0.5 - abs(local.xz)) * size, vec2(0.0));
    const float depth = o.water_bed.w >= 0.0 ? o.water_bed.w : 0.04 + min(min(bank.x, bank.y) * 0.24, 5.0);
    const vec3 transmission = exp(-o.water_absorption.xyz * depth / max(abs(v.y), 0.22));
    const float illumination = 0.22 + max(camera.sun.y, 0.0) * camera.sun.w / PI;
    return mix(o.color.rgb * illumination, o.water_bed.xyz * illumination, transmission);
}

vec3 water_sun(vec3 n, vec3 v, float roughness) {
    const vec3 l = camera.sun.xyz;
    const vec3 h = normalize(v + l);
    const float nv = max(dot(n, v), 0.001);
    const float nl = max(dot(n, l), 0.0);
    const float a = max(roughness * roughness, 0.003);
    const float a2 = a * a;
    const float nh = dot(n, h);
    const float d = a2 / max(PI * pow(nh * nh * (a2 - 1.0) + 1.0, 2.0), 1e-6);
    return fresnel(dot(h, v), 0.0204) * d * nl / max(4.0 * nv, 0.01) * camera.sun.w * atmosphere.sun_color.rgb;
}

// ---- Surface frames ----

struct SurfaceFrame {
    vec2 uv;
    vec3 tangent;  // object space
    vec3 bitangent;
    vec4 color;
};

struct MaterialSurface {
    vec3 color;
    vec3 normal;
    float roughness;
    float metallic;
    vec3 emission;
    float occlusion;
};

uint uv_mode(Object o) {
    if ((UV_MODES & 7u) == 0u) return 0u;
    return (flag_word(o) >> 4) & 3u;
}

float spherical_repeats(Object o) {
    const vec3 extent = (o.bounds_max.xyz - o.bounds_min.xyz) * object_size(o);
    return max(round(PI * 0.5 * (extent.x + extent.z) * o.texture_info.y), 1.0);
}

float uv_period(Object o) {
    const uint mode = uv_mode(o);
    if (mode == 3u && (UV_MODES & 4u) != 0u) return spherical_repeats(o);
    if (mode == 0u && o.material.w > 0.5 && o.material.w < 1.5) return length(o.model[0].xyz) * o.texture_info.y;
    return 0.0;
}

SurfaceFrame auto_surface_frame(Object o, vec3 point, vec3 normal) {
    const vec3 local = (o.inverse_model * vec4(point, 1.0)).xyz;
    const vec3 size = object_size(o);
    const float scale = o.texture_info.y;
    const vec3 p = local * size * scale;
    const vec3 n = abs((transpose(o.model) * vec4(normal, 0.0)).xyz);
    SurfaceFrame f;
    f.uv = vec2(p.x, -p.y);
    f.tangent = vec3(1.0, 0.0, 0.0);
    f.bitangent = vec3(0.0, -1.0, 0.0);
    if (n.y >= n.x && n.y >= n.z) {
        f.uv = p.xz;
        f.bitangent = vec3(0.0, 0.0, 1.0);
    } else if (n.x >= n.z) {
        f.uv = vec2(p.z, -p.y);
        f.tangent = vec3(0.0, 0.0, 1.0);
    }
    if (o.material.w > 0.5 && o.material.w < 1.5) {
        const vec3 d = normalize(local);
        const float phi = atan(d.z, d.x);
        f.uv = vec2(phi / (2.0 * PI) + 0.5, acos(clamp(d.y, -1.0, 1.0)) / PI) * size.x * scale;
        f.tangent = vec3(-sin(phi), 0.0, cos(phi));
        f.bitangent = vec3(d.y * cos(phi), -length(d.xz), d.y * sin(phi));
    }
    f.uv += uv_offset(o);
    f.color = vec4(1.0);
    return f;
}

SurfaceFrame projected_surface_frame(Object o, vec3 point, vec3 normal, uint mode) {
    const vec3 local = (o.inverse_model * vec4(point, 1.0)).xyz;
    const vec3 size = object_size(o);
    const float scale = o.texture_info.y;
    SurfaceFrame f;
    f.color = vec4(1.0);
    if (mode == 3u && (UV_MODES & 4u) != 0u) {
        const vec3 centre = (o.bounds_min.xyz + o.bounds_max.xyz) * 0.5;
        const vec3 d = normalize((local - centre) * size);
        const float phi = atan(d.z, d.x);
        const float height = (o.bounds_max.y - o.bounds_min.y) * size.y;
        f.uv = vec2((phi / (2.0 * PI) + 0.5) * spherical_repeats(o), acos(clamp(d.y, -1.0, 1.0)) * 0.5 * height * scale);
        f.tangent = vec3(-sin(phi), 0.0, cos(phi)) / size;
        f.bitangent = vec3(d.y * cos(phi), -length(d.xz), d.y * sin(phi)) / size;
    } else {
        const bool world = ((UV_MODES & 2u) != 0u && mode == 2u) || (UV_MODES & 1u) == 0u;
        const vec3 n = world ? abs(normal) : abs((transpose(o.model) * vec4(normal, 0.0)).xyz) / size;
        const vec3 p = (world ? point : local * size) * scale;
        vec3 tangent = vec3(1.0, 0.0, 0.0), bitangent = vec3(0.0, -1.0, 0.0);
        if (n.y >= n.x && n.y >= n.z) {
            f.uv = p.xz;
            bitangent = vec3(0.0, 0.0, 1.0);
        } else if (n.x >= n.z) {
            f.uv = vec2(p.z, -p.y);
            tangent = vec3(0.0, 0.0, 1.0);
        } else {
            f.uv = vec2(p.x, -p.y);
        }
        if (world) {
            tangent = (o.inverse_model * vec4(tangent, 0.0)).xyz;
            bitangent = (o.inverse_model * vec4(bitangent, 0.0)).xyz;
        }
        f.tangent = tangent;
        f.bitangent = bitangent;
    }
    f.uv += uv_offset(o);
    return f;
}

SurfaceFrame surface_frame(Object o, vec3 point, vec3 normal) {
    const uint mode = uv_mode(o);
    if (mode == 0u) return auto_surface_frame(o, point, normal);
    return projected_surface_frame(o, point, normal, mode);
}

// ---- Material maps ----

const uint MAP_ALBEDO = 0u, MAP_NORMAL = 1u, MAP_MATERIAL = 2u, MAP_EMISSIVE = 3u, MAP_OCCLUSION = 4u;

// Layer 0: no map; 1..64 the shared array at that index; 65 and up the hero array.
// Whether a layer lies in the second arrays (the hero images and the secondary tier), which are
// read only for a scene with a map there (UV_MODES bit 64).
bool second_array(float layer) {
    if ((UV_MODES & 64u) == 0u) return false;
    return layer >= 64.5;
}

vec4 sample_map_grad(uint map, vec2 uv, float layer, vec2 dx, vec2 dy) {
    if (layer < 0.5) return vec4(1.0);
    const bool hero = second_array(layer);
    const vec3 c = vec3(uv, hero ? layer - 65.0 : layer);
    switch (map) {
        case 0u: return hero ? textureGrad(sampler2DArray(albedo_hero, material_sampler), c, dx, dy)
                             : textureGrad(sampler2DArray(albedo_textures, material_sampler), c, dx, dy);
        case 1u: return hero ? textureGrad(sampler2DArray(normal_hero, material_sampler), c, dx, dy)
                             : textureGrad(sampler2DArray(normal_textures, material_sampler), c, dx, dy);
        case 2u: return hero ? textureGrad(sampler2DArray(material_hero, material_sampler), c, dx, dy)
                             : textureGrad(sampler2DArray(material_textures, material_sampler), c, dx, dy);
        case 3u: return hero ? textureGrad(sampler2DArray(emissive_hero, material_sampler), c, dx, dy)
                             : textureGrad(sampler2DArray(emissive_textures, material_sampler), c, dx, dy);
        default: return hero ? textureGrad(sampler2DArray(occlusion_hero, material_sampler), c, dx, dy)
                             : textureGrad(sampler2DArray(occlusion_textures, material_sampler), c, dx, dy);
    }
}

vec4 sample_map_level(uint map, vec2 uv, float layer, float level) {
    if (layer < 0.5) return vec4(1.0);
    const bool hero = second_array(layer);
    const vec3 c = vec3(uv, hero ? layer - 65.0 : layer);
    switch (map) {
        case 0u: return hero ? textureLod(sampler2DArray(albedo_hero, material_sampler), c, level)
                             : textureLod(sampler2DArray(albedo_textures, material_sampler), c, level);
        case 1u: return hero ? textureLod(sampler2DArray(normal_hero, material_sampler), c, level)
                             : textureLod(sampler2DArray(normal_textures, material_sampler), c, level);
        case 2u: return hero ? textureLod(sampler2DArray(material_hero, material_sampler), c, level)
                             : textureLod(sampler2DArray(material_textures, material_sampler), c, level);
        case 3u: return hero ? textureLod(sampler2DArray(emissive_hero, material_sampler), c, level)
                             : textureLod(sampler2DArray(emissive_textures, material_sampler), c, level);
        default: return hero ? textureLod(sampler2DArray(occlusion_hero, material_sampler), c, level)
                             : textureLod(sampler2DArray(occlusion_textures, material_sampler), c, level);
    }
}

// A negative level samples with the footprint gradients, others at that level.
vec4 decal_map(uint map, vec2 uv, float layer, vec2 dx, vec2 dy, float level) {
    return level < 0.0 ? sample_map_grad(map, uv, layer, dx, dy) : sample_map_level(map, uv, layer, level);
}

vec3 mesh_tangent(vec3 n, vec4 t) { return safe_normalize(t.xyz, any_perpendicular(n)); }

vec3 mesh_bitangent(vec3 n, vec3 tangent, float w) {
    const vec3 b = safe_normalize(cross(n, tangent), any_perpendicular(n));
    return w < 0.0 ? -b : b;
}

vec3 normal_from_sample(Object o, SurfaceFrame frame, vec3 gn, vec3 s) {
    const float strength = o.texture_info.w;
    if (o.texture_info.z < 0.5 || strength == 0.0) return gn;
    const vec3 ts = vec3(s.xy * strength, max(s.z, 0.001));
    vec3 t = (o.model * vec4(frame.tangent, 0.0)).xyz;
    t -= gn * dot(gn, t);
    if (!(dot(t, t) > 1e-8)) return gn;
    t = normalize(t);
    vec3 b = (o.model * vec4(frame.bitangent, 0.0)).xyz;
    b -= gn * dot(gn, b);
    b -= t * dot(t, b);
    if (!(dot(b, b) > 1e-8)) return gn;
    b = normalize(b);
    return safe_normalize(t * ts.x + b * ts.y + gn * ts.z, gn);
}

vec2 tile_hash(vec2 p) { return fract(sin(vec2(dot(p, vec2(127.1, 311.7)), dot(p, vec2(269.5, 183.3)))) * 43758.5453); }

float surface_noise(vec2 p) {
    const vec2 i = floor(p), f = fract(p);
    const vec2 w = f * f * (3.0 - 2.0 * f);
    const float a = tile_hash(i).x, b = tile_hash(i + vec2(1.0, 0.0)).x;
    const float c = tile_hash(i + vec2(0.0, 1.0)).x, d = tile_hash(i + vec2(1.0, 1.0)).x;
    return mix(mix(a, b, w.x), mix(c, d, w.x), w.y);
}

vec2 variation_uv(Object o, SurfaceFrame frame) {
    const bool varied = o.bounds_max.w > 0.5 || o.bounds_min.w != 0.0;
    const uint mode = uv_mode(o);
    if (!varied || o.material.w > 0.5 || mode > 1u) return frame.uv;
    const vec3 t = safe_normalize((o.model * vec4(frame.tangent, 0.0)).xyz, vec3(1.0, 0.0, 0.0));
    const vec3 b = safe_normalize((o.model * vec4(frame.bitangent, 0.0)).xyz, vec3(0.0, 1.0, 0.0));
    const vec3 translation = o.model[3].xyz;
    return frame.uv + floor(vec2(dot(translation, t), dot(translation, b)) * o.texture_info.y);
}

struct Tiles {
    vec2 uv[3];
    vec3 weights;
};

Tiles surface_tiles(Object o, vec2 uv) {
    Tiles tiles;
    tiles.uv[0] = uv;
    tiles.uv[1] = uv;
    tiles.uv[2] = uv;
    tiles.weights = vec3(1.0, 0.0, 0.0);
    // Tiles blend only for a scene with a material that does (UV_MODES bit 256): each blended map
    // costs three reads.
    if ((UV_MODES & 256u) == 0u) return tiles;
    if (!(o.bounds_max.w > 0.5)) return tiles;
    const vec2 skew = vec2(uv.x - 0.57735027 * uv.y, 1.15470054 * uv.y) / 3.0;
    const vec2 cell = floor(skew), f = fract(skew);
    vec2 corners[3];
    vec3 w;
    if (f.x + f.y > 1.0) {
        corners = vec2[3](cell + vec2(1.0, 1.0), cell + vec2(0.0, 1.0), cell + vec2(1.0, 0.0));
        w = vec3(f.x + f.y - 1.0, 1.0 - f.x, 1.0 - f.y);
    } else {
        corners = vec2[3](cell, cell + vec2(1.0, 0.0), cell + vec2(0.0, 1.0));
        w = vec3(1.0 - f.x - f.y, f.x, f.y);
    }
    w = w * w * w * w;
    tiles.weights = w / max(w.x + w.y + w.z, 1e-6);
    for (int i = 0; i < 3; ++i) tiles.uv[i] = uv + tile_hash(corners[i]);
    return tiles;
}

float weathering(Object o, vec2 uv) {
    if (o.bounds_min.w == 0.0) return 0.0;
    return (surface_noise(uv * 0.065) * 0.65 + surface_noise(uv * 0.19 + 17.0) * 0.35 - 0.5) * o.bounds_min.w;
}

vec4 sample_tiled_grad(uint map, Tiles tiles, float layer, vec2 dx, vec2 dy) {
    if (tiles.weights.x == 1.0 || layer < 0.5) return sample_map_grad(map, tiles.uv[0], layer, dx, dy);
    return sample_map_grad(map, tiles.uv[0], layer, dx, dy) * tiles.weights.x +
           sample_map_grad(map, tiles.uv[1], layer, dx, dy) * tiles.weights.y +
           sample_map_grad(map, tiles.uv[2], layer, dx, dy) * tiles.weights.z;
}

MaterialSurface material_surface_grad(Object o, SurfaceFrame frame, vec3 gn, vec2 dx, vec2 dy) {
    const vec2 uv = variation_uv(o, frame);
    const Tiles tiles = surface_tiles(o, uv);
    const float w = weathering(o, uv);
    const vec3 albedo = o.color.rgb * frame.color.rgb * sample_tiled_grad(MAP_ALBEDO, tiles, o.texture_info.x, dx, dy).rgb;
    vec3 s = sample_tiled_grad(MAP_NORMAL, tiles, o.texture_info.z, dx, dy).xyz * 2.0 - 1.0;
    if (o.emissive.w > 0.5) {
        const float t = camera.position.w;
        const vec3 a = sample_map_grad(MAP_NORMAL, frame.uv + vec2(0.018, -0.011) * t, o.texture_info.z, dx, dy).xyz * 2.0 - 1.0;
        const vec2 ruv = vec2(-frame.uv.y, frame.uv.x) * 0.43 + vec2(-0.008, 0.014) * t;
        const vec3 b = sample_map_grad(MAP_NORMAL, ruv, o.texture_info.z, vec2(-dx.y, dx.x) * 0.43,
                                       vec2(-dy.y, dy.x) * 0.43).xyz * 2.0 - 1.0;
        s = vec3(a.xy + vec2(b.y, -b.x) * 0.6, a.z);
    }
#ifdef ZEREL_FRAGMENT
    // The raster pixel shaders read these three maps only for a scene with one (UV_MODES bit 4096);
    // without a map each read gives one.
    const bool extra_maps = (UV_MODES & 4096u) != 0u;
#else
    const bool extra_maps = true;
#endif
    const vec4 m = extra_maps ? sample_tiled_grad(MAP_MATERIAL, tiles, o.material_maps.x, dx, dy) : vec4(1.0);
    const vec3 e = extra_maps ? sample_tiled_grad(MAP_EMISSIVE, tiles, o.material_maps.y, dx, dy).rgb : vec3(1.0);
    const float occ = extra_maps ? sample_tiled_grad(MAP_OCCLUSION, tiles, o.material_maps.z, dx, dy).r : 1.0;
    MaterialSurface surface;
    surface.color = albedo * (1.0 + w);
    surface.normal = normal_from_sample(o, frame, gn, s);
    surface.roughness = clamp(o.material.x * m.g - 0.12 * w, 0.04, 1.0);
    surface.metallic = o.material.y * m.b;
    surface.emission = albedo * o.material.z + e * o.emissive.xyz;
    surface.occlusion = mix(1.0, occ, o.material_maps.w);
    return surface;
}

vec4 layer_row(uint row) { return material_layers.material_layer_rows[min(row, 3583u)]; }

MaterialSurface layered_surface_grad(Object o, SurfaceFrame frame, vec3 gn, vec2 dx, vec2 dy) {
    const uint r = uint(-o.emissive.w - 1.0) * 14u;
    const vec4 header = layer_row(r);
    const vec4 splat = layer_row(r + 1u);
    const float scale = max(o.texture_info.y, 1e-6);
    const vec2 raw = (frame.uv - uv_offset(o)) / scale;
    const int count = int(clamp(header.x, 0.0, 4.0));
    vec4 weights;
    if (header.y > 0.5) {
        const float ratio = splat.x / scale;
        weights = sample_map_grad(MAP_MATERIAL, raw * splat.x + splat.yz, header.z, dx * ratio, dy * ratio);
    } else {
        weights = frame.color;
        frame.color = vec4(1.0);
    }
    weights = clamp(weights, 0.0, 1.0);
    for (int k = 0; k < 4; ++k)
        if (k >= count) weights[k] = 0.0;
    const float total = weights.x + weights.y + weights.z + weights.w;
    float remainder = max(1.0 - total, 0.0);
    if (total > 1.0) weights /= total;
    vec2 layer_uv[4];
    vec4 maps[4];
    for (int k = 0; k < 4; ++k) {
        maps[k] = layer_row(r + 2u + 3u * uint(k));
        const vec4 extra = layer_row(r + 4u + 3u * uint(k));
        layer_uv[k] = raw * extra.z + unpackUnorm2x16(floatBitsToUint(extra.w));
    }
    const float d = header.w;
    if (d > 0.0) {
        vec4 lifted;
        float top = remainder > 0.0 ? 0.5 + remainder : -1e30;
        for (int k = 0; k < 4; ++k) {
            float height = 0.5;
            if (weights[k] > 0.0 && maps[k].w > 0.5)
                height = sample_map_grad(MAP_OCCLUSION, layer_uv[k], maps[k].w, dx, dy).r;
            lifted[k] = height + weights[k];
            if (weights[k] > 0.0) top = max(top, lifted[k]);
        }
        top -= d;
        float sum = 0.0;
        for (int k = 0; k < 4; ++k) {
            weights[k] = weights[k] > 0.0 ? max(lifted[k] - top, 0.0) : 0.0;
            sum += weights[k];
        }
        if (remainder > 0.0) remainder = max(0.5 + remainder - top, 0.0);
        const float norm = max(sum + remainder, 1e-6);
        weights /= norm;
        remainder /= norm;
    }
    MaterialSurface result;
    result.color = vec3(0.0);
    result.normal = vec3(0.0);
    result.roughness = 0.0;
    result.metallic = 0.0;
    result.emission = vec3(0.0);
    result.occlusion = 0.0;
    float sum = 0.0;
    if (remainder > 0.001) {
        const MaterialSurface base = material_surface_grad(o, frame, gn, dx, dy);
        result.color += base.color * remainder;
        result.normal += base.normal * remainder;
        result.roughness += base.roughness * remainder;
        result.metallic += base.metallic * remainder;
        result.occlusion += base.occlusion * remainder;
        result.emission = base.emission * remainder;
        sum += remainder;
    }
    for (int k = 0; k < 4; ++k) {
        if (!(weights[k] > 0.001)) continue;
        const vec4 params = layer_row(r + 3u + 3u * uint(k));
        const vec4 extra = layer_row(r + 4u + 3u * uint(k));
        const vec2 ratio = vec2(extra.z / scale);
        const vec2 ldx = dx * ratio, ldy = dy * ratio;
        const vec3 colour = o.color.rgb * frame.color.rgb * params.rgb *
                            sample_map_grad(MAP_ALBEDO, layer_uv[k], maps[k].x, ldx, ldy).rgb;
        const vec4 m = sample_map_grad(MAP_MATERIAL, layer_uv[k], maps[k].z, ldx, ldy);
        float roughness = params.w * m.g;
        const float metallic = extra.x * m.b;
        vec3 n = gn;
        if (maps[k].y > 0.5 && extra.y != 0.0) {
            const vec3 s = sample_map_grad(MAP_NORMAL, layer_uv[k], maps[k].y, ldx, ldy).xyz * 2.0 - 1.0;
            Object layered = o;
            layered.texture_info.zw = vec2(maps[k].y, extra.y);
            n = normal_from_sample(layered, frame, gn, s);
        }
        roughness = clamp(roughness, 0.04, 1.0);
        result.color += colour * weights[k];
        result.normal += n * weights[k];
        result.roughness += roughness * weights[k];
        result.metallic += metallic * weights[k];
        result.occlusion += weights[k];
        sum += weights[k];
    }
    const float norm = max(sum, 1e-6);
    result.color /= norm;
    result.roughness = clamp(result.roughness / norm, 0.04, 1.0);
    result.metallic /= norm;
    result.occlusion /= norm;
    result.emission /= norm;
    result.normal = dot(result.normal, result.normal) > 1e-8 ? normalize(result.normal) : gn;
    return result;
}

MaterialSurface sample_surface_grad(Object o, SurfaceFrame frame, vec3 gn, vec2 dx, vec2 dy) {
    MaterialSurface surface = (UV_MODES & 16u) != 0u && o.emissive.w < -0.5
                                  ? layered_surface_grad(o, frame, gn, dx, dy)
                                  : material_surface_grad(o, frame, gn, dx, dy);
    surface.color = min(surface.color, vec3(1.0));
    return surface;
}

// ---- Decals ----

uint decal_root() {
    const uint count = camera.viewport.w;
    return camera.offsets.x + (count > 0u ? 3u * max(count, 2u) - 3u : 0u);
}

bool box_contains(Node n, vec3 p) { return all(greaterThanEqual(p, n.low.xyz)) && all(lessThanEqual(p, n.high.xyz)); }

MaterialSurface apply_decals(Object receiver, MaterialSurface surface, vec3 p, vec3 gn, vec3 dpdx, vec3 dpdy,
                             float level) {
    const uint decal_count = uint(camera.reconstruction.w);
    const uint flags = flag_word(receiver);
    const uint accepted = ~(flags >> 8) & 0xffu;
    // Without decals in the scene their walk stays out of the shader, whose every pixel pays for it
    // on a CPU device even where it returns at once.
    if ((UV_MODES & 32u) == 0u) return surface;
    if (decal_count == 0u || (flags & 8u) != 0u || accepted == 0u) return surface;
    const uint first_decal = camera.viewport.w;
    uint kept[MAX_DECALS_PER_HIT];
    int kept_count = 0;
    uint stack[DECAL_STACK];
    int top = 0;
    stack[top++] = decal_root() + ((flags >> 16) & 0xffu);
    while (top > 0) {
        const uint index = stack[--top];
        const Node node = node_record(index);
        if (!box_contains(node, p)) continue;
        if (node.data.w == 0u) {
            if (top + 2 <= DECAL_STACK) {
                stack[top++] = node.data.x;
                stack[top++] = node.data.y;
            }
            continue;
        }
        const uint decal = node.data.x;
        if ((objects[first_decal + decal].geometry.x & accepted) == 0u) continue;
        // Keep the eight highest indices in ascending order.
        if (kept_count == MAX_DECALS_PER_HIT) {
            if (decal <= kept[0]) continue;
            for (int i = 1; i < MAX_DECALS_PER_HIT; ++i) kept[i - 1] = kept[i];
            --kept_count;
        }
        int at = kept_count;
        while (at > 0 && kept[at - 1] > decal) {
            kept[at] = kept[at - 1];
            --at;
        }
        kept[at] = decal;
        ++kept_count;
    }
    for (int i = 0; i < kept_count; ++i) {
        const uint d = first_decal + kept[i];
        const mat4 inverse_model = objects[d].inverse_model;
        const vec3 local = (inverse_model * vec4(p, 1.0)).xyz;
        if (any(greaterThan(abs(local), vec3(0.5)))) continue;
        const mat4 model = objects[d].model;
        const vec4 fade_info = objects[d].bounds_min;
        const vec4 size_info = objects[d].bounds_max;
        const float angle = smoothstep(fade_info.w, fade_info.z + 0.00001, dot(gn, normalize(model[1].xyz)));
        const float depth = size_info.z > 0.0 ? 1.0 - smoothstep(0.5 * (1.0 - size_info.z), 0.5, abs(local.y)) : 1.0;
        const float fade = angle * depth;
        if (fade <= 0.0) continue;
        const vec2 uv = fade_info.xy + (local.xz + 0.5) * size_info.xy;
        const vec2 dx = (inverse_model * vec4(dpdx, 0.0)).xz * size_info.xy;
        const vec2 dy = (inverse_model * vec4(dpdy, 0.0)).xz * size_info.xy;
        const vec4 texture_info = objects[d].texture_info;
        const vec4 tint = objects[d].color;
        const vec4 albedo = decal_map(MAP_ALBEDO, uv, texture_info.x, dx, dy, level);
        const float alpha = clamp(albedo.a * tint.a * fade, 0.0, 1.0);
        if (alpha <= 0.001) continue;
        const uint decal_flags = uint(max(size_info.w, 0.0));
        if ((decal_flags & 1u) != 0u) surface.color = mix(surface.color, albedo.rgb * tint.rgb, alpha);
        if ((decal_flags & 4u) != 0u) {
            const vec2 rm = objects[d].material.xy;
            const vec4 m = decal_map(MAP_MATERIAL, uv, objects[d].material_maps.x, dx, dy, level);
            surface.roughness = mix(surface.roughness, clamp(rm.x * m.g, 0.04, 1.0), alpha);
            surface.metallic = mix(surface.metallic, rm.y * m.b, alpha);
        }
        if ((decal_flags & 2u) != 0u && texture_info.z > 0.5) {
            const vec3 n = surface.normal;
            vec3 t = model[0].xyz - n * dot(n, model[0].xyz);
            vec3 b = model[2].xyz - n * dot(n, model[2].xyz);
            if (dot(t, t) > 1e-8 && dot(b, b) > 1e-8) {
                const vec3 s = decal_map(MAP_NORMAL, uv, texture_info.z, dx, dy, level).xyz * 2.0 - 1.0;
                const float k = texture_info.w;
                const vec3 mapped = normalize(normalize(t) * s.x * k + normalize(b) * s.y * k + n * max(s.z, 0.001));
                surface.normal = normalize(mix(n, mapped, alpha));
            }
        }
    }
    return surface;
}

// ---- Lighting ----

vec3 point_light_brdf(PointLight light, vec3 p, vec3 n, vec3 v, vec3 albedo, float roughness, float metallic) {
    const vec3 d = light.position_radius.xyz - p;
    const float d2 = dot(d, d);
    const float radius = light.position_radius.w;
    if (d2 >= radius * radius || d2 < 1e-6) return vec3(0.0);
    const vec3 l = d * inversesqrt(d2);
    const float nl = dot(n, l);
    if (nl <= 0.0) return vec3(0.0);
    const vec3 h = normalize(v + l);
    const float nv = max(dot(n, v), 0.001);
    const float a = max(roughness * roughness, 0.003);
    const float a2 = a * a;
    const float nh = max(dot(n, h), 0.0);
    const float dist = a2 / max(PI * pow(nh * nh * (a2 - 1.0) + 1.0, 2.0), 1e-5);
    const float k = (roughness + 1.0) * (roughness + 1.0) / 8.0;
    const float g = nv / max(nv * (1.0 - k) + k, 0.001) * nl / max(nl * (1.0 - k) + k, 0.001);
    const vec3 f = fresnel(max(dot(h, v), 0.0), mix(vec3(0.04), albedo, metallic));
    const vec3 specular = dist * g * f / max(4.0 * nl * nv, 0.001);
    const vec3 diffuse = (1.0 - f) * (1.0 - metallic) * albedo / PI;
    float window = max(1.0 - pow(d2 / (radius * radius), 2.0), 0.0);
    window *= window;
    if (light.direction_cone.w > -1.5) {
        const float outer = light.direction_cone.w, inner = light.extra.y;
        window *= smoothstep(0.0, 1.0, (dot(-l, light.direction_cone.xyz) - outer) / max(inner - outer, 0.0001));
    }
    const vec3 irradiance = light.color_intensity.rgb * light.color_intensity.w * window / max(d2, 0.01);
    return (diffuse + specular) * nl * irradiance;
}

vec3 point_lighting(vec3 p, vec3 n, vec3 v, vec3 albedo, float roughness, float metallic) {
    vec3 sum = vec3(0.0);
    if (!POINT_LIGHTS) return sum;
    const uint count = min(transient_light_count(), 32u);
    for (uint i = 0u; i < count; ++i)
        sum += point_light_brdf(transient_lights.sources[i], p, n, v, albedo, roughness, metallic);
    return sum;
}

// `lighting` with the sky seen along reflect(−v, n) given.
vec3 lighting_reflecting(vec3 p, vec3 n, vec3 v, vec3 albedo, float roughness, float metallic, float occlusion,
                         vec3 reflected_sky) {
    const vec3 l = camera.sun.xyz;
    const vec3 f0 = mix(vec3(0.04), albedo, metallic);
    const float nv = max(dot(n, v), 0.001);
    const float nl = max(dot(n, l), 0.0);
    vec3 direct = vec3(0.0);
    if (nl > 0.0) {
        const vec3 h = normalize(v + l);
        const float a = max(roughness * roughness, 0.003);
        const float a2 = a * a;
        const float nh = max(dot(n, h), 0.0);
        const float q = nh * nh * (a2 - 1.0) + 1.0;
        const float k = (roughness + 1.0) * (roughness + 1.0) / 8.0;
        // The distribution, the geometry term and 1 / (4 n·l n·v) as one quotient.
        const float lobe = a2 * nv * nl /
                           (max(PI * q * q, 1e-5) * max(nv * (1.0 - k) + k, 0.001) *
                            max(nl * (1.0 - k) + k, 0.001) * max(4.0 * nl * nv, 0.001));
        const vec3 f = fresnel(max(dot(h, v), 0.0), f0);
        const vec3 diffuse = (1.0 - f) * ((1.0 - metallic) * (1.0 / PI)) * albedo;
        direct = (diffuse + lobe * f) * (nl * camera.sun.w) * atmosphere.sun_color.rgb;
    }
    const vec3 ambient = albedo * (1.0 - metallic) * (0.14 + 0.08 * max(n.y, 0.0));
    const vec3 reflection =
        reflected_sky * rough_fresnel(max(dot(n, v), 0.0), f0, roughness) * (1.0 - 0.6 * roughness);
    return direct + (ambient + reflection) * occlusion + point_lighting(p, n, v, albedo, roughness, metallic);
}

vec3 lighting(vec3 p, vec3 n, vec3 v, vec3 albedo, float roughness, float metallic, float occlusion) {
    return lighting_reflecting(p, n, v, albedo, roughness, metallic, occlusion,
                               sky_cone(reflect(-v, n), 0.5 * roughness * roughness));
}

// ---- Traces ----

#ifndef ZEREL_COMPUTE

Hit trace_scene(vec3 origin, vec3 direction, float maximum, uint visibility) {
    camera_ray = visibility == 1u;
    return ground_hit(origin, direction, maximum);
}

bool trace_occluded(vec3 origin, vec3 direction, float maximum) {
    camera_ray = false;
    return ground_hit(origin, direction, maximum).index == -1;
}

vec3 trace_transmittance(vec3 origin, vec3 direction, float maximum) {
    camera_ray = false;
    return ground_hit(origin, direction, maximum).index == -1 ? vec3(0.0) : vec3(1.0);
}

#else

// Scene traversal: the portable walk of the packed 4-wide trees behind trace_scene, trace_occluded
// and trace_transmittance, with the box, sphere and triangle tests and the coverage of candidates.
// Reads the records, ground_hit, the coverage rule and the glass optics of the path-tracer base.

vec3 safe_direction(vec3 d, float floor_value) {
    return vec3(d.x < 0.0 ? -1.0 : 1.0, d.y < 0.0 ? -1.0 : 1.0, d.z < 0.0 ? -1.0 : 1.0) *
           max(abs(d), vec3(floor_value));
}

bool is_mesh(Object o) { return o.material.w > 1.5 && o.material.w < 2.5; }
bool is_sphere(Object o) { return o.material.w > 0.5 && o.material.w < 1.5; }

// Entry distance of each of the four children, or -1 when the lane misses within `limit`.
vec4 wide_children(uint node, vec3 o, vec3 inv, float limit) {
    const uvec4 rx = wide_row(node, 0), ry = wide_row(node, 1), rz = wide_row(node, 2);
    const vec4 lowx = vec4(unpackHalf2x16(rx.x), unpackHalf2x16(rx.y)), highx = vec4(unpackHalf2x16(rx.z), unpackHalf2x16(rx.w));
    const vec4 lowy = vec4(unpackHalf2x16(ry.x), unpackHalf2x16(ry.y)), highy = vec4(unpackHalf2x16(ry.z), unpackHalf2x16(ry.w));
    const vec4 lowz = vec4(unpackHalf2x16(rz.x), unpackHalf2x16(rz.y)), highz = vec4(unpackHalf2x16(rz.z), unpackHalf2x16(rz.w));
    // Each axis's near and far planes picked by the direction's sign, where min and max would order
    // them: the same distances for any box with low <= high, and a CPU device's min and max guard
    // against NaN with two steps more each.
    const bvec3 back = lessThan(inv, vec3(0.0));
    const vec4 nearx = ((back.x ? highx : lowx) - o.x) * inv.x, farx = ((back.x ? lowx : highx) - o.x) * inv.x;
    const vec4 neary = ((back.y ? highy : lowy) - o.y) * inv.y, fary = ((back.y ? lowy : highy) - o.y) * inv.y;
    const vec4 nearz = ((back.z ? highz : lowz) - o.z) * inv.z, farz = ((back.z ? lowz : highz) - o.z) * inv.z;
    const vec4 near = max(max(max(nearx, neary), nearz), vec4(0.0));
    const vec4 far = min(min(farx, fary), farz);
    const bvec4 hit = bvec4(uvec4(greaterThanEqual(far, near)) & uvec4(lessThanEqual(near, vec4(limit))) &
                            uvec4(notEqual(wide_references(node), uvec4(BVH_EMPTY))));
    return mix(vec4(-1.0), near, hit);
}

// Sorts the lanes by descending distance, so that pushing them in order leaves the nearest on top.
void far_to_near(inout vec4 d, inout uvec4 c) {
    if (d.y > d.x) { d.xy = d.yx; c.xy = c.yx; }
    if (d.w > d.z) { d.zw = d.wz; c.zw = c.wz; }
    if (d.z > d.x) { d.xz = d.zx; c.xz = c.zx; }
    if (d.w > d.y) { d.yw = d.wy; c.yw = c.wy; }
    if (d.z > d.y) { d.yz = d.zy; c.yz = c.zy; }
}

// The last lane whose child the ray reaches, -1 for none; after far_to_near, the nearest child.
// A walk takes that child next instead of pushing it and popping it at once: on a CPU device every
// stack entry is written and read lane by lane.
int last_hit_lane(vec4 d) { return d.w >= 0.0 ? 3 : d.z >= 0.0 ? 2 : d.y >= 0.0 ? 1 : d.x >= 0.0 ? 0 : -1; }
uint lane_value(uvec4 v, int lane) { return lane == 0 ? v.x : lane == 1 ? v.y : lane == 2 ? v.z : v.w; }
float lane_value(vec4 v, int lane) { return lane == 0 ? v.x : lane == 1 ? v.y : lane == 2 ? v.z : v.w; }

float box_entry(vec3 low, vec3 high, vec3 o, vec3 safe_dir, float limit) {
    const vec3 inv = 1.0 / safe_dir;
    const vec3 a = (low - o) * inv, b = (high - o) * inv;
    const vec3 lo = min(a, b), hi = max(a, b);
    const float near = max(max(max(lo.x, lo.y), lo.z), 0.0);
    const float far = min(min(hi.x, hi.y), hi.z);
    return (far < near || near > limit) ? -1.0 : near;
}

// Whether the object's coverage is tested, compiled in only for a scene with alpha tests.
bool alpha_tested(Object o) { return (UV_MODES & 8u) != 0u && o.surface_settings.y != 0.0; }

bool culls_back_faces(Object o) {
    return o.surface_settings.z > 1.5 || (camera_ray && o.surface_settings.z < 0.5);
}

vec3 turned_against(vec3 n, vec3 direction) { return dot(n, direction) > 0.0 ? -n : n; }

vec4 triangle_row(uint triangle, uint row) { return geometry_row(triangle * 12u + row); }

// The alpha-test UV of a triangle: UV0 (scaled and offset), or the projected frame (at the world
// point and normal) where the scene has projected UV modes.
vec2 mesh_alpha_uv(Object o, uint triangle, vec3 w, vec3 point, vec3 normal) {
    const uint mode = uv_mode(o);
    if (mode != 0u) return projected_surface_frame(o, point, normal, mode).uv;
    const vec4 a = triangle_row(triangle, 0u), b = triangle_row(triangle, 1u), c = triangle_row(triangle, 2u);
    const vec4 na = triangle_row(triangle, 3u), nb = triangle_row(triangle, 4u), nc = triangle_row(triangle, 5u);
    const vec2 uv = vec2(a.w, b.w) * w.x + vec2(c.w, na.w) * w.y + vec2(nb.w, nc.w) * w.z;
    return uv * o.texture_info.y + uv_offset(o);
}

// The crossing of the ray (ro, rd in the mesh's space, rd_length2 = dot(rd, rd)) with a triangle:
// its distance and barycentrics, or false when the triangle is too flat, faces away from a culling
// ray, or is crossed at or beyond `limit`.
bool corners_crossing(vec3 a, vec3 b, vec3 c, vec3 ro, vec3 rd, float rd_length2, bool culls, float limit,
                      out float t, out vec2 bary) {
    t = 0.0;
    bary = vec2(0.0);
    const vec3 e1 = b - a, e2 = c - a;
    const vec3 p = cross(rd, e2);
    const float det = dot(e1, p);
    // The flatness bound squared, and one division where the C++ walk takes three: on a CPU device
    // square roots and divisions are the slowest steps of the test, and the answers differ by
    // rounding only.
    if (det * det <= 1e-16 * (dot(e1, e1) * dot(e2, e2) * rd_length2)) return false;
    if (det < 0.0 && culls) return false;
    const float inv_det = 1.0 / det;
    const vec3 s = ro - a;
    const float u = dot(s, p) * inv_det;
    const vec3 q = cross(s, e1);
    const float v = dot(rd, q) * inv_det;
    t = dot(e2, q) * inv_det;
    bary = vec2(u, v);
    return !(u < 0.0 || v < 0.0 || u + v > 1.0 || t <= 0.0001 || t >= limit);
}

bool triangle_crossing(uint triangle, vec3 ro, vec3 rd, float rd_length2, bool culls, float limit, out float t,
                       out vec2 bary) {
    return corners_crossing(triangle_row(triangle, 0u).xyz, triangle_row(triangle, 1u).xyz,
                            triangle_row(triangle, 2u).xyz, ro, rd, rd_length2, culls, limit, t, bary);
}

vec3 bary_weights(vec2 bary) { return vec3(1.0 - bary.x - bary.y, bary.x, bary.y); }

// The world normal of a mesh triangle at barycentric weights w: the interpolated shading normal,
// else the face's.
vec3 mesh_normal(Object o, uint triangle, vec3 w) {
    const vec3 a = triangle_row(triangle, 0u).xyz, b = triangle_row(triangle, 1u).xyz,
               c = triangle_row(triangle, 2u).xyz;
    const vec3 e1 = b - a, e2 = c - a;
    const vec3 shading = triangle_row(triangle, 3u).xyz * w.x + triangle_row(triangle, 4u).xyz * w.y +
                         triangle_row(triangle, 5u).xyz * w.z;
    const vec3 local = safe_normalize(shading, safe_normalize(cross(e1, e2), vec3(0.0, 1.0, 0.0)));
    return safe_normalize(transpose(mat3(o.inverse_model)) * local, vec3(0.0, 1.0, 0.0));
}

// The alpha test of an alpha-tested mesh's triangle crossed at distance t of the world ray.
bool mesh_triangle_covers(Object o, uint triangle, vec2 bary, vec3 origin, vec3 direction, float t) {
    const vec3 w = bary_weights(bary);
    const vec2 uv = mesh_alpha_uv(o, triangle, w, origin + direction * t, mesh_normal(o, triangle, w));
    const float vertex_alpha = triangle_row(triangle, 9u).w * w.x + triangle_row(triangle, 10u).w * w.y +
                               triangle_row(triangle, 11u).w * w.z;
    const float coverage =
        sample_map_level(MAP_ALBEDO, uv, o.texture_info.x, 0.0).a * o.surface_settings.x * vertex_alpha;
    return coverage_accepts(o, coverage, ray_coverage_noise(direction, t));
}

Hit mesh_hit(vec3 origin, vec3 direction, float maximum, uint index, bool any_hit) {
    const Object o = object_record(index);
    Hit best = miss_hit(maximum);
    if (o.geometry.z == 0u) return best;
    const vec3 ro = (o.inverse_model * vec4(origin, 1.0)).xyz;
    const vec3 rd = (o.inverse_model * vec4(direction, 0.0)).xyz;
    const vec3 inv = 1.0 / safe_direction(rd, 1e-8);
    const bool culls = culls_back_faces(o);
    const float rd_length2 = dot(rd, rd);
    // References with their entry distances, as in the scene walk; the distances cull nothing in an
    // any-hit walk, which ends at its first crossing.
    uvec2 stack[BVH_STACK];
    uint next = o.geometry.x;
    float next_entry = 0.0;
    bool has_next = true;
    int top = 0;
    while (has_next || top > 0) {
        if (!has_next) {
            --top;
            next = stack[top].x;
            if (!any_hit) next_entry = uintBitsToFloat(stack[top].y);
        }
        has_next = false;
        const uint ref = next;
        if (next_entry > best.distance) continue;
        if (ref < BVH_LEAF) {
            vec4 d = wide_children(ref, ro, inv, best.distance);
            uvec4 c = wide_references(ref);
            far_to_near(d, c);
            const int nearest = last_hit_lane(d);
            for (int lane = 0; lane < 3; ++lane) {
                if (lane < nearest && top < BVH_STACK) {
                    stack[top] = uvec2(c[lane], any_hit ? 0u : floatBitsToUint(d[lane]));
                    ++top;
                }
            }
            if (nearest >= 0 && top < BVH_STACK) {
                next = lane_value(c, nearest);
                if (!any_hit) next_entry = lane_value(d, nearest);
                has_next = true;
            }
            continue;
        }
        const uint triangle = ref & ~BVH_LEAF;
        float t;
        vec2 bary;
        if (!triangle_crossing(triangle, ro, rd, rd_length2, culls, best.distance, t, bary)) continue;
        if (alpha_tested(o) && !mesh_triangle_covers(o, triangle, bary, origin, direction, t)) continue;
        // The normal is found once, for the crossing that stays nearest.
        best = Hit(t, int(index), vec3(0.0), int(triangle), bary);
        if (any_hit) break;
    }
    if (best.index >= 0)
        best.normal = turned_against(mesh_normal(o, uint(best.triangle), bary_weights(best.bary)), direction);
    return best;
}

// The crossing of a box or sphere with the ray (ro, rd) in its space: its distance, -1 for none.
// The walks find the normal only for the crossing that counts.
float shape_crossing(bool sphere, vec3 ro, vec3 rd) {
    if (sphere) {
        const float a = dot(rd, rd);
        const float b = dot(ro, rd);
        const float disc = b * b - a * (dot(ro, ro) - 0.25);
        if (disc < 0.0) return -1.0;
        const float root = sqrt(disc);
        // One division: on a CPU device it is among the slowest steps of the test.
        const float inv_a = 1.0 / a;
        const float t = (-b - root) * inv_a;
        return t < 0.0001 ? (-b + root) * inv_a : t;
    }
    const vec3 inv = 1.0 / safe_direction(rd, 1e-7);
    const vec3 l = (vec3(-0.5) - ro) * inv, h = (vec3(0.5) - ro) * inv;
    const vec3 lo = min(l, h), hi = max(l, h);
    const float near = max(max(lo.x, lo.y), lo.z);
    const float far = min(min(hi.x, hi.y), hi.z);
    if (!(far >= near && far > 0.0001)) return -1.0;
    return near > 0.0001 ? near : far;
}

float analytic_crossing(Object o, vec3 ro, vec3 rd) { return shape_crossing(is_sphere(o), ro, rd); }

// The normal in the shape's space where the ray (ro, rd) crosses it at t.
vec3 analytic_local_normal(Object o, vec3 ro, vec3 rd, float t) {
    const vec3 p = ro + rd * t;
    if (is_sphere(o)) return normalize(p);
    const vec3 m = abs(p);
    if (m.x >= m.y && m.x >= m.z) return vec3(p.x < 0.0 ? -1.0 : 1.0, 0.0, 0.0);
    if (m.y >= m.z) return vec3(0.0, p.y < 0.0 ? -1.0 : 1.0, 0.0);
    return vec3(0.0, 0.0, p.z < 0.0 ? -1.0 : 1.0);
}

vec3 analytic_normal(Object o, vec3 ro, vec3 rd, float t) {
    return safe_normalize(transpose(mat3(o.inverse_model)) * analytic_local_normal(o, ro, rd, t), vec3(0.0, 1.0, 0.0));
}

// Whether a crossing of a box or sphere counts: within (0.0001, maximum), and covered where the
// object's coverage is tested. A rejected shape is a miss as a whole: the ray does not go on to its
// far side.
bool analytic_counts(Object o, vec3 ro, vec3 rd, float t, vec3 origin, vec3 direction, float maximum) {
    if (!(t > 0.0001 && t < maximum)) return false;
    if (!alpha_tested(o)) return true;
    const vec2 uv = surface_frame(o, origin + direction * t, analytic_normal(o, ro, rd, t)).uv;
    const float coverage = sample_map_level(MAP_ALBEDO, uv, o.texture_info.x, 0.0).a * o.surface_settings.x;
    return coverage_accepts(o, coverage, ray_coverage_noise(direction, t));
}

// The hit of a box or sphere whose space the ray (ro, rd) is already in: a walk that has moved
// the ray into an object's space for either kind of shape reads the transform once.
Hit analytic_hit_in_space(Object o, uint index, vec3 ro, vec3 rd, vec3 origin, vec3 direction, float maximum) {
    const float t = analytic_crossing(o, ro, rd);
    if (!analytic_counts(o, ro, rd, t, origin, direction, maximum)) return miss_hit(maximum);
    return Hit(t, int(index), turned_against(analytic_normal(o, ro, rd, t), direction), -1, vec2(0.0));
}

Hit analytic_hit(vec3 origin, vec3 direction, float maximum, uint index) {
    const Object o = object_record(index);
    return analytic_hit_in_space(o, index, (o.inverse_model * vec4(origin, 1.0)).xyz,
                                 (o.inverse_model * vec4(direction, 0.0)).xyz, origin, direction, maximum);
}

Hit object_hit(vec3 origin, vec3 direction, float maximum, uint index) {
    if (is_mesh(object_record(index))) return mesh_hit(origin, direction, maximum, index, false);
    return analytic_hit(origin, direction, maximum, index);
}

bool object_occludes(vec3 origin, vec3 direction, float maximum, uint index) {
    if ((flag_word(object_record(index)) & 4u) == 0u) return false;
    if (is_mesh(object_record(index))) return mesh_hit(origin, direction, maximum, index, true).index >= 0;
    return analytic_hit(origin, direction, maximum, index).index >= 0;
}

// Every crossing of one glass object along the segment (a box gives its entry and its exit).
vec3 glass_transmittance(vec3 origin, vec3 direction, float maximum, uint index) {
    vec3 result = vec3(1.0);
    float start = 0.0;
    for (int crossing = 0; crossing < 8; ++crossing) {
        const Hit hit = object_hit(origin + direction * start, direction, maximum - start, index);
        if (hit.index < 0) break;
        result *= glass_crossing(object_record(index), abs(dot(hit.normal, direction)));
        start += hit.distance;
    }
    return result;
}

mat4 previous_model(uint index) {
    const uint base = camera.offsets.y + index * 4u;
    return mat4(geometry_row(base), geometry_row(base + 1u), geometry_row(base + 2u), geometry_row(base + 3u));
}

// A walk's ray in the space of the tree it is in: the world ray in the scene's, the ray moved into
// an object's space in the object's mesh's.
struct TreeRay {
    vec3 origin;
    vec3 direction;
    vec3 inv;
    float direction_length2;  // dot(direction, direction)
    bool culls;
};

// An object at a leaf of the scene tree as the walks read it: its walk record's four rows, which a
// leaf of a mesh's tree reads as its triangle's first four rows, so that a walk fetches one leaf of
// either kind with the same four reads (a CPU device runs both leaf tests of a walk for every lane).
struct WalkObject {
    mat4x3 inverse_model;
    uint shape;    // 0 box, 1 sphere, 2 mesh
    uint culling;  // 0 camera rays cull back faces, 1 no ray, 2 every ray
    uint flags;
    uint root;
    uint triangles;
};

WalkObject walk_object(vec4 r0, vec4 r1, vec4 r2, vec4 r3) {
    const uvec4 fields = floatBitsToUint(r3);
    // Column by column, as the record's matrix: a transposed matrix is multiplied by dot products,
    // which round otherwise.
    const mat4x3 inverse_model = mat4x3(vec3(r0.x, r1.x, r2.x), vec3(r0.y, r1.y, r2.y), vec3(r0.z, r1.z, r2.z),
                                        vec3(r0.w, r1.w, r2.w));
    return WalkObject(inverse_model, fields.x & 3u, (fields.x >> 2) & 3u, fields.y, fields.z, fields.w);
}

// The first row of a leaf's four: an object's walk record in the scene tree, a triangle in a mesh's.
uint leaf_row(uint leaf, bool in_scene) { return in_scene ? camera.walk.x + leaf * 4u : leaf * 12u; }

// Whether a box's or sphere's crossing counts, as analytic_counts, the object's record read only
// where coverage is tested.
bool walk_shape_counts(uint index, vec3 ro, vec3 rd, float t, vec3 origin, vec3 direction, float maximum) {
    if ((UV_MODES & 8u) == 0u) return t > 0.0001 && t < maximum;
    return analytic_counts(object_record(index), ro, rd, t, origin, direction, maximum);
}

TreeRay mesh_ray(uint culling, vec3 origin, vec3 direction) {
    return TreeRay(origin, direction, 1.0 / safe_direction(direction, 1e-8), dot(direction, direction),
                   culling == 2u || (camera_ray && culling == 0u));
}

// The end of a lane's mesh: the walk goes on in the scene tree with the world ray. False for a lane
// in the scene tree, whose walk is then over.
bool leave_mesh(inout int mesh_base, inout TreeRay ray, vec3 origin, vec3 world_inv) {
    if (mesh_base < 0) return false;
    mesh_base = -1;
    ray.origin = origin;
    ray.inv = world_inv;
    return true;
}

// The walks take the scene tree and the trees of the meshes they reach in one loop, sharing one
// stack: a CPU device runs a loop's lanes in step, so with a loop per mesh the lanes that reach a
// mesh at different steps would each walk theirs while the others wait. Each level of the stack
// holds up to BVH_STACK entries, as a walk of its own would.
// Such a device also runs every branch of a loop's body at every step, so the loop has two parts:
// an inner loop of node steps, which a lane leaves on reaching a leaf (an object of the scene tree
// or a mesh's triangle), then the test of every lane's leaf at once. Leaf tests cost as much as node
// steps and are much rarer; only a loop skips work, the lanes that it leaves waiting.

// The closest-hit walk: nearest child first, children beyond the nearest hit left out. A mesh's
// crossings keep no normal; the nearest hit's is found at the end.
Hit trace_scene(vec3 origin, vec3 direction, float maximum, uint visibility) {
    camera_ray = visibility == 1u;
    Hit best = ground_hit(origin, direction, maximum);
    if (camera.viewport.w == 0u) return best;
    const vec3 world_inv = 1.0 / safe_direction(direction, 1e-7);
    // References without their entry distances: a CPU device writes and reads the stack lane by lane
    // and word by word, and a step costs the same whether it tests a popped node's children or skips
    // the node for its distance. A popped leaf beyond the nearest hit is tested, and found beyond.
    uint stack[2 * BVH_STACK + 1];
    uint next = camera.offsets.x;
    bool has_next = true;
    uint leaf = 0u;
    bool has_leaf = false;
    int top = 0;
    // Inside a mesh: the stack height at its entry (-1 in the scene tree) and the mesh's object.
    int mesh_base = -1;
    uint mesh = 0u;
    TreeRay ray = TreeRay(origin, direction, world_inv, 1.0, false);
    while (true) {
        // A lane leaves the inner loop also at the end of its mesh: the loop then keeps one ray.
        while (!has_leaf && (has_next || top > max(mesh_base, 0))) {
            if (!has_next) next = stack[--top];
            has_next = false;
            // Every lane of the loop takes the node step's stores, a lane without a node on a slot
            // above its stack: a CPU device stores lane by lane behind a branch on each lane's mask,
            // which costs least when the stores' masks are the loop's.
            const bool node_step = next < BVH_LEAF;
            if (!node_step) {
                leaf = next;
                has_leaf = true;
            }
            const uint node = node_step ? next : 0u;
            const int limit = max(mesh_base, 0) + BVH_STACK;
            vec4 d = wide_children(node, ray.origin, ray.inv, best.distance);
            uvec4 c = wide_references(node);
            far_to_near(d, c);
            const int nearest = node_step ? last_hit_lane(d) : -1;
            for (int lane = 0; lane < 3; ++lane) {
                stack[top] = c[lane];
                top += lane < nearest && top < limit ? 1 : 0;
            }
            // The nearest child next, without a push and a pop.
            if (nearest >= 0 && top < limit) {
                next = lane_value(c, nearest);
                has_leaf = next >= BVH_LEAF;
                has_next = !has_leaf;
                leaf = next;
            }
        }
        if (!has_leaf) {
            if (!leave_mesh(mesh_base, ray, origin, world_inv)) break;
            continue;
        }
        has_leaf = false;
        const uint index = leaf & ~BVH_LEAF;
        const uint row = leaf_row(index, mesh_base < 0);
        const vec4 r0 = geometry_row(row), r1 = geometry_row(row + 1u), r2 = geometry_row(row + 2u),
                   r3 = geometry_row(row + 3u);
        if (mesh_base < 0) {
            const WalkObject o = walk_object(r0, r1, r2, r3);
            if ((o.flags & visibility) != 0u) {
                const vec3 object_ro = o.inverse_model * vec4(origin, 1.0);
                const vec3 object_rd = o.inverse_model * vec4(direction, 0.0);
                if (o.shape != 2u) {
                    // The normal of a box or sphere too is found at the end, for the nearest hit.
                    const float t = shape_crossing(o.shape == 1u, object_ro, object_rd);
                    if (walk_shape_counts(index, object_ro, object_rd, t, origin, direction, best.distance))
                        best = Hit(t, int(index), vec3(0.0), -1, vec2(0.0));
                } else if (o.triangles != 0u) {
                    mesh_base = top;
                    mesh = index;
                    ray = mesh_ray(o.culling, object_ro, object_rd);
                    next = o.root;
                    has_next = true;
                }
            }
        } else {
            float t;
            vec2 bary;
            if (corners_crossing(r0.xyz, r1.xyz, r2.xyz, ray.origin, ray.direction, ray.direction_length2, ray.culls,
                                 best.distance, t, bary) &&
                (!alpha_tested(object_record(mesh)) ||
                 mesh_triangle_covers(object_record(mesh), index, bary, origin, direction, t)))
                best = Hit(t, int(mesh), vec3(0.0), int(index), bary);
        }
    }
    // The nearest hit's normal, its object read once: a CPU device reads both branches' records.
    if (best.index >= 0) {
        const Object o = object_record(best.index);
        const vec3 ro = (o.inverse_model * vec4(origin, 1.0)).xyz, rd = (o.inverse_model * vec4(direction, 0.0)).xyz;
        best.normal = turned_against(best.triangle >= 0
                                         ? mesh_normal(o, uint(best.triangle), bary_weights(best.bary))
                                         : analytic_normal(o, ro, rd, best.distance),
                                     direction);
    }
    return best;
}

// The shadow walk: children in the node's order, ended by the first blocking crossing.
bool trace_occluded(vec3 origin, vec3 direction, float maximum) {
    camera_ray = false;
    if (ground_hit(origin, direction, maximum).index == -1) return true;
    if (camera.viewport.w == 0u) return false;
    const vec3 world_inv = 1.0 / safe_direction(direction, 1e-7);
    uint stack_ref[2 * BVH_STACK + 1];
    uint next = camera.offsets.x;
    bool has_next = true;
    uint leaf = 0u;
    bool has_leaf = false;
    int top = 0;
    // Inside a mesh: the stack height at its entry (-1 in the scene tree) and the mesh's object.
    int mesh_base = -1;
    uint mesh = 0u;
    TreeRay ray = TreeRay(origin, direction, world_inv, 1.0, false);
    while (true) {
        while (!has_leaf && (has_next || top > max(mesh_base, 0))) {
            if (!has_next) next = stack_ref[--top];
            has_next = false;
            if (next >= BVH_LEAF) {
                leaf = next;
                has_leaf = true;
            }
            // The stores of every lane alike, as in the closest-hit walk.
            const bool node_step = next < BVH_LEAF;
            const uint node = node_step ? next : 0u;
            const int limit = max(mesh_base, 0) + BVH_STACK;
            vec4 d = wide_children(node, ray.origin, ray.inv, maximum);
            uvec4 c = wide_references(node);
            const int last = node_step ? last_hit_lane(d) : -1;
            for (int lane = 0; lane < 3; ++lane) {
                stack_ref[top] = c[lane];
                top += lane < last && d[lane] >= 0.0 && top < limit ? 1 : 0;
            }
            if (last >= 0 && top < limit) {
                next = lane_value(c, last);
                has_leaf = next >= BVH_LEAF;
                has_next = !has_leaf;
                leaf = next;
            }
        }
        if (!has_leaf) {
            if (!leave_mesh(mesh_base, ray, origin, world_inv)) break;
            continue;
        }
        has_leaf = false;
        const uint index = leaf & ~BVH_LEAF;
        const uint row = leaf_row(index, mesh_base < 0);
        const vec4 r0 = geometry_row(row), r1 = geometry_row(row + 1u), r2 = geometry_row(row + 2u),
                   r3 = geometry_row(row + 3u);
        if (mesh_base < 0) {
            const WalkObject o = walk_object(r0, r1, r2, r3);
            if ((o.flags & 4u) != 0u) {
                const vec3 object_ro = o.inverse_model * vec4(origin, 1.0);
                const vec3 object_rd = o.inverse_model * vec4(direction, 0.0);
                if (o.shape != 2u) {
                    if (walk_shape_counts(index, object_ro, object_rd,
                                          shape_crossing(o.shape == 1u, object_ro, object_rd), origin, direction,
                                          maximum))
                        return true;
                } else if (o.triangles != 0u) {
                    mesh_base = top;
                    mesh = index;
                    ray = mesh_ray(o.culling, object_ro, object_rd);
                    next = o.root;
                    has_next = true;
                }
            }
        } else {
            float t;
            vec2 bary;
            if (corners_crossing(r0.xyz, r1.xyz, r2.xyz, ray.origin, ray.direction, ray.direction_length2, ray.culls,
                                 maximum, t, bary) &&
                (!alpha_tested(object_record(mesh)) ||
                 mesh_triangle_covers(object_record(mesh), index, bary, origin, direction, t)))
                return true;
        }
    }
    return false;
}

vec3 trace_transmittance(vec3 origin, vec3 direction, float maximum) {
    camera_ray = false;
    if (ground_hit(origin, direction, maximum).index == -1) return vec3(0.0);
    vec3 result = vec3(1.0);
    if (camera.viewport.w == 0u) return result;
    const vec3 inv = 1.0 / safe_direction(direction, 1e-7);
    uint stack_ref[BVH_STACK];
    uint next = camera.offsets.x;
    bool has_next = true;
    int top = 0;
    while (has_next || top > 0) {
        if (!has_next) next = stack_ref[--top];
        has_next = false;
        const uint ref = next;
        if (ref < BVH_LEAF) {
            const vec4 d = wide_children(ref, origin, inv, maximum);
            const uvec4 c = wide_references(ref);
            const int last = last_hit_lane(d);
            for (int lane = 0; lane < 3; ++lane)
                if (lane < last && d[lane] >= 0.0 && top < BVH_STACK) stack_ref[top++] = c[lane];
            if (last >= 0 && top < BVH_STACK) {
                next = lane_value(c, last);
                has_next = true;
            }
            continue;
        }
        const uint index = ref & ~BVH_LEAF;
        if (object_record(index).optics.x > 0.0) {
            // Glass never blocks: it tints, and only a shadow caster tints.
            if ((flag_word(object_record(index)) & 4u) == 0u) continue;
            result *= glass_transmittance(origin, direction, maximum, index);
            if (all(lessThanEqual(result, vec3(0.0)))) return vec3(0.0);
            continue;
        }
        if (object_occludes(origin, direction, maximum, index)) return vec3(0.0);
    }
    return result;
}

#endif  // ZEREL_COMPUTE

#endif  // ZEREL_VERTEX
