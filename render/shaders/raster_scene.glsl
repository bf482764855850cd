const float CAMERA_NEAR = @{0};
const float CAMERA_FAR = @{1};
// The background's two forms: drawn first, writing the ground's depth, or drawn after the scene
// where nothing is nearer, leaving the depth as the scene left it.
#if defined(fs_background) || defined(fs_background_behind)
#define ZEREL_BACKGROUND_FS
#endif
#if defined(vs_background) || defined(vs_background_behind)
#define ZEREL_BACKGROUND_VS
#endif
// Mesh draws on a device that reads the scene as texels: the vertex shader hands the pixel shader the
// record's index, which fetches the fields it reads, instead of the whole record.
#if defined(vs_mesh) || defined(fs_mesh_main) || defined(fs_mesh_opaque)
#define ZEREL_FETCHED_RECORD
#endif
@{2}
// Raster entry points: the scene pass, the first-person viewmodels and the sky with its ground.
// Shading is local and shadowless: sun, flat ambient, filtered sky reflection and point lights.

// Group 2: viewmodel probe sampling.
struct ViewmodelProbe {
    vec4 cube[6];  // irradiance around +x, -x, +y, -y, +z, -z
    vec4 sun;      // x: sun visibility
};
#ifdef ZEREL_FRAGMENT
layout(set = 2, binding = 0, std430) readonly buffer ViewmodelProbes { ViewmodelProbe viewmodel_probes[64]; };
layout(set = 2, binding = 1, std140) uniform ViewmodelGrid {
    vec4 low;
    vec4 high;  // w: flags; 2 marks the probes valid
}
viewmodel_grid;
#endif

// 1 at the near plane, 0 at the far plane once divided by w.
float reversed_depth(float w) {
    const float near = camera.offsets.z != 0u ? uintBitsToFloat(camera.offsets.z) : CAMERA_NEAR;
    const float far = camera.offsets.w != 0u ? uintBitsToFloat(camera.offsets.w) : CAMERA_FAR;
    return near * (far - w) / (far - near);
}

#if defined(ZEREL_BACKGROUND_VS)
// The scene's atmosphere block, which the base declares for the other stages only.
layout(set = 0, binding = 11, std140) uniform AtmosphereBlock { AtmosphereRecord atmosphere; };

layout(location = 0) flat out BackgroundCamera camera_out;
layout(location = 15) flat out AtmosphereRecord atmosphere_out;
// The unprojected point of `ray_direction`, linear in the screen position: interpolated, it
// spares every pixel the matrix product and the divisions.
layout(location = 24) noperspective out vec4 ray_out;
#endif

#ifdef ZEREL_VERTEX
// The transient lights' count, which every pixel shader of this module takes as a flat input.
layout(set = 0, binding = 8, std430) readonly buffer TransientLightCount { uvec4 count; }
transient_light_block;
layout(location = 27) flat out uint out_light_count;

#if !defined(ZEREL_BACKGROUND_VS)
layout(location = 0) in vec3 in_position;
layout(location = 1) in vec3 in_normal;
layout(location = 2) in vec2 in_uv;
layout(location = 3) in vec4 in_tangent;
layout(location = 4) in vec4 in_color;
#if defined(vs_ordered) || defined(vs_mesh)
// The drawn record, from a buffer of the records in instance order, as attributes of the instance:
// a CPU device fetches attributes as vectors but loads a storage buffer lane by lane. The rows
// after the two matrices, colour to optics; the geometry row holds its words' bits.
layout(location = 5) in mat4 in_model;
layout(location = 9) in mat4 in_inverse_model;
#endif
#if defined(vs_ordered)
layout(location = 13) in vec4 in_rows[12];
#endif
#if defined(vs_mesh)
// The record's index in the scene's records, from the instance order.
layout(location = 13) in uint in_object;
#endif

layout(location = 0) out vec3 out_world;
layout(location = 1) out vec3 out_normal;
layout(location = 3) out vec2 out_uv;
layout(location = 4) out vec4 out_tangent;
layout(location = 5) out vec3 out_object_normal;
layout(location = 6) out vec4 out_color;
#if defined(ZEREL_FETCHED_RECORD)
// A mesh's many small triangles: a CPU device writes every output of every vertex, and the record is
// twenty of them, where its pixels are few.
layout(location = 7) flat out uint out_object;
#else
// The drawn record, the same for every pixel of a triangle: a pixel's own reads of the object
// buffer cost a CPU device more than interpolating it.
layout(location = 7) flat out Object out_record;
#endif

void vertex_main(mat4 model, mat4 inverse_model) {
    const vec4 world = model * vec4(in_position, 1.0);
    vec4 clip = camera.view_projection * world;
    clip.z = reversed_depth(clip.w);
    gl_Position = clip;
    out_world = world.xyz;
    out_normal = normalize((transpose(inverse_model) * vec4(in_normal, 0.0)).xyz);
    out_uv = in_uv;
    out_tangent = in_tangent;
    out_object_normal = in_normal;
    out_color = in_color;
    out_light_count = transient_light_block.count.x;
}
#endif

#if defined(vs_main)
void vs_main() {
    const Object o = objects[gl_InstanceIndex];
    vertex_main(o.model, o.inverse_model);
    out_record = o;
}
#endif
#if defined(vs_ordered)
void vs_ordered() {
    vertex_main(in_model, in_inverse_model);
    out_record = Object(in_model, in_inverse_model, in_rows[0], in_rows[1], in_rows[2], in_rows[3], in_rows[4],
                        floatBitsToUint(in_rows[5]), in_rows[6], in_rows[7], in_rows[8], in_rows[9], in_rows[10],
                        in_rows[11]);
}
#endif
#if defined(vs_mesh)
void vs_mesh() {
    vertex_main(in_model, in_inverse_model);
    out_object = in_object;
}
#endif
#if defined(ZEREL_BACKGROUND_VS)
// The full-screen triangle at depth `z`.
void background_vertex(float z) {
    const vec2 corners[3] = vec2[3](vec2(-1.0, -1.0), vec2(3.0, -1.0), vec2(-1.0, 3.0));
    const vec2 corner = corners[gl_VertexIndex];
    gl_Position = vec4(corner, z, 1.0);
    // The corner's clip position is its `ray_direction` point's: the viewport flips y on the screen.
    ray_out = camera.unprojection * vec4(corner, 1.0, 1.0);
    camera_out = BackgroundCamera(camera.view_projection, camera.unprojection, camera.position, camera.sun,
                                  camera.settings, camera.viewport, camera.temporal, camera.reconstruction,
                                  camera.offsets);
    atmosphere_out = atmosphere;
    out_light_count = transient_light_block.count.x;
}
#endif
#if defined(vs_background)
void vs_background() { background_vertex(1.0); }
#endif
// At the far plane: only pixels the scene left empty pass the depth test, before their shading.
#if defined(vs_background_behind)
void vs_background_behind() { background_vertex(0.0); }
#endif
#endif  // ZEREL_VERTEX

#ifdef ZEREL_FRAGMENT
layout(location = 0) out vec4 out_color;

#if !defined(ZEREL_BACKGROUND_FS)
layout(location = 0) in vec3 in_world;
layout(location = 1) in vec3 in_normal;
layout(location = 3) in vec2 in_uv;
layout(location = 4) in vec4 in_tangent;
layout(location = 5) in vec3 in_object_normal;
layout(location = 6) in vec4 in_color;
#if defined(ZEREL_FETCHED_RECORD)
layout(location = 7) flat in uint in_object;
// Fetched at the top, where every pixel of the chunk runs; the fields the shader leaves unread are
// never fetched.
Object in_record = object_record(in_object);
#else
layout(location = 7) flat in Object in_record;
#endif

// A mesh with its own UVs; other surfaces project theirs from the world position.
bool mesh_uv(Object o) { return o.material.w > 1.5 && o.material.w < 2.5 && uv_mode(o) == 0u; }

SurfaceFrame raster_frame(Object o, vec3 gn) {
    if (mesh_uv(o)) {
        SurfaceFrame f;
        const vec3 n = safe_normalize(in_object_normal, vec3(0.0, 1.0, 0.0));
        f.tangent = mesh_tangent(n, in_tangent);
        f.bitangent = mesh_bitangent(n, f.tangent, in_tangent.w);
        f.uv = in_uv * o.texture_info.y + uv_offset(o);
        f.color = in_color;
        return f;
    }
    SurfaceFrame f = surface_frame(o, in_world, gn);
    if (o.material.w > 1.5 && o.material.w < 2.5) f.color = in_color;
    return f;
}

struct ViewmodelLight {
    float sun;
    vec3 cube[6];
};

ViewmodelLight viewmodel_probe(vec3 p) {
    const vec3 size = max(viewmodel_grid.high.xyz - viewmodel_grid.low.xyz, vec3(0.0001));
    const vec3 g = clamp((p - viewmodel_grid.low.xyz) / size * 4.0 - 0.5, 0.0, 3.0);
    const ivec3 base = min(ivec3(floor(g)), ivec3(2));
    const vec3 f = g - vec3(base);
    ViewmodelLight light;
    light.sun = 0.0;
    for (int k = 0; k < 6; ++k) light.cube[k] = vec3(0.0);
    for (int i = 0; i < 8; ++i) {
        const ivec3 offset = ivec3(i & 1, (i >> 1) & 1, i >> 2);
        const ivec3 c = base + offset;
        const vec3 axis = mix(1.0 - f, f, vec3(offset));
        const float weight = axis.x * axis.y * axis.z;
        const uint index = uint(c.x + 4 * c.y + 16 * c.z);
        light.sun += viewmodel_probes[index].sun.x * weight;
        for (int k = 0; k < 6; ++k) light.cube[k] += viewmodel_probes[index].cube[k].xyz * weight;
    }
    return light;
}

vec3 probe_irradiance(ViewmodelLight light, vec3 n) {
    return n.x * n.x * (n.x >= 0.0 ? light.cube[0] : light.cube[1]) +
           n.y * n.y * (n.y >= 0.0 ? light.cube[2] : light.cube[3]) +
           n.z * n.z * (n.z >= 0.0 ? light.cube[4] : light.cube[5]);
}

bool viewmodel_grid_valid() { return (uint(max(viewmodel_grid.high.w, 0.0)) & 2u) != 0u; }

vec3 viewmodel_lighting(vec3 p, vec3 n, vec3 v, vec3 albedo, float roughness, float metallic, float occlusion) {
    if (!viewmodel_grid_valid()) return lighting(p, n, v, albedo, roughness, metallic, occlusion);
    const ViewmodelLight light = viewmodel_probe(p);
    const vec3 points = point_lighting(p, n, v, albedo, roughness, metallic);
    const vec3 direct = lighting(p, n, v, albedo, roughness, metallic, 0.0) - points;
    const float nv = max(dot(n, v), 0.001);
    const vec3 f0 = mix(vec3(0.04), albedo, metallic);
    const vec3 ambient = albedo * (1.0 - metallic) * probe_irradiance(light, n) / PI;
    const vec3 reflection = probe_irradiance(light, reflect(-v, n)) / PI * rough_fresnel(nv, f0, roughness) *
                            (1.0 - 0.6 * roughness);
    return direct * light.sun + (ambient + reflection) * occlusion + points;
}

// Derivatives are taken before any discard, where every pixel of the quad still runs, and only of
// interpolated inputs: lavapipe's helper pixels read the object records as zeros, so a UV built
// from them there (its scale, offset or projection) would turn a triangle's edge into a coarse mip.
struct Footprint {
    SurfaceFrame frame;
    vec3 gn;
    vec3 v;
    vec2 dx;
    vec2 dy;
    vec3 world_dx;
    vec3 world_dy;
};

Footprint footprint(Object o, bool front, bool seam) {
    Footprint fp;
    fp.gn = normalize(in_normal);
    if (!front) fp.gn = -fp.gn;
    fp.v = normalize(camera.position.xyz - in_world);
    fp.frame = raster_frame(o, fp.gn);
    fp.world_dx = dFdx(in_world);
    fp.world_dy = dFdy(in_world);
    if (mesh_uv(o)) {
        fp.dx = dFdx(in_uv) * o.texture_info.y;
        fp.dy = dFdy(in_uv) * o.texture_info.y;
    } else {
        // The neighbours' projected UVs, from this pixel's own record.
        fp.dx = surface_frame(o, in_world + fp.world_dx, fp.gn).uv - fp.frame.uv;
        fp.dy = surface_frame(o, in_world + fp.world_dy, fp.gn).uv - fp.frame.uv;
    }
    const float period = seam ? uv_period(o) : 0.0;
    if (period > 0.0) {
        fp.dx.x -= round(fp.dx.x / period) * period;
        fp.dy.x -= round(fp.dy.x / period) * period;
    }
    return fp;
}

// Below the analytic ground plane, where the camera's ray meets the plane first and nearer than 0.9 of
// the trace distance, the ground hides the surface: the background draws the ground there, also when
// it is drawn after the scene.
bool under_ground(vec3 p) {
    const vec3 eye = camera.position.xyz;
    const float height = ground_height();
    if (!(atmosphere.ground.x > 0.5) || !(p.y < height)) return false;
    const vec3 d = normalize(p - eye);
    if (!(d.y < -0.00001)) return false;
    const float t = (height - eye.y) / d.y;
    return t > 0.0 && t < 0.9 * trace_distance();
}

float pixel_dither() {
    return fract(52.9829189 * fract(0.06711056 * gl_FragCoord.x + 0.00583715 * gl_FragCoord.y));
}

vec4 shade_surface(Object o, bool front, bool viewmodel) {
    const Footprint fp = footprint(o, front, true);
    if (!front && o.surface_settings.z != 1.0) discard;
    if (!viewmodel && under_ground(in_world)) discard;
    const vec3 gn = fp.gn, v = fp.v, p = in_world;
    const float dither = pixel_dither();
    // Without alpha tests in the scene every coverage passes, and its read of the albedo map stays out
    // (first-person records test theirs whatever the scene).
    if (viewmodel || (UV_MODES & 8u) != 0u) {
        const float coverage = sample_map_grad(MAP_ALBEDO, fp.frame.uv, o.texture_info.x, fp.dx, fp.dy).a *
                               o.surface_settings.x * fp.frame.color.a;
        if (!coverage_accepts(o, coverage, dither)) discard;
    }
    const MaterialSurface s = apply_decals(o, sample_surface_grad(o, fp.frame, gn, fp.dx, fp.dy), p, gn, fp.world_dx,
                                           fp.world_dy, -1.0);
    const vec3 n = s.normal;
    vec3 colour = viewmodel ? viewmodel_lighting(p, n, v, s.color, s.roughness, s.metallic, s.occlusion)
                            : lighting(p, n, v, s.color, s.roughness, s.metallic, s.occlusion);
    if (o.surface_settings.w > 0.5) colour = s.color;
    // Water and thin glass (UV_MODES bit 128) are compiled in only for a scene that has either.
    const bool water_or_glass = (UV_MODES & 128u) != 0u;
    if (water_or_glass && o.emissive.w > 0.5) {
        const float f = fresnel(max(dot(n, v), 0.0), 0.0204);
        colour = water_body(o, p, v) * (1.0 - f) + sky(reflect(-v, n)) * f + water_sun(n, v, s.roughness);
    }
    if (water_or_glass && o.optics.x > 0.0) {
        const float f = glass_reflectance(o, max(dot(n, v), 0.0));
        const float clear = o.optics.x * (1.0 - f) * ((o.water_bed.r + o.water_bed.g + o.water_bed.b) / 3.0);
        if (dither < clear) discard;
        colour = (colour * (1.0 - o.optics.x) + (sky(reflect(-v, n)) * f + water_sun(n, v, s.roughness)) * o.optics.x) /
                 max(1.0 - clear, 0.05);
    }
    colour += s.emission;
    if (o.color.w > 0.5) {
        const float edge = pow(1.0 - max(dot(gn, v), 0.0), 4.0);
        colour += vec3(0.45, 0.25, 0.95) * edge * 1.8;
    }
    const vec3 d = p - camera.position.xyz;
    colour = apply_fog(colour, camera.position.xyz, normalize(d), length(d), false);
    return vec4(colour, 1.0);
}

struct GlassResult {
    vec3 transmission;
    vec3 radiance;
};

GlassResult viewmodel_glass(Object o, bool front) {
    const Footprint fp = footprint(o, front, false);
    if ((flag_word(o) & 8u) == 0u) discard;
    if (!front && o.surface_settings.z < 0.5) discard;
    const vec3 gn = fp.gn, v = fp.v, p = in_world;
    const float alpha =
        sample_map_grad(MAP_ALBEDO, fp.frame.uv, o.texture_info.x, fp.dx, fp.dy).a * fp.frame.color.a;
    const float cutoff = o.surface_settings.y >= 0.0 ? o.surface_settings.y : -1.0 - o.surface_settings.y;
    if (alpha * o.surface_settings.x < cutoff) discard;
    const MaterialSurface s = sample_surface_grad(o, fp.frame, gn, fp.dx, fp.dy);
    const float coverage = clamp(alpha * o.surface_settings.x, 0.0, 1.0);
    const vec3 n = s.normal;
    const vec3 f = fresnel(max(dot(n, v), 0.0), mix(vec3(0.04), s.color, s.metallic));
    const vec3 lit = o.surface_settings.w > 0.5
                         ? s.color
                         : viewmodel_lighting(p, n, v, s.color, s.roughness, s.metallic, s.occlusion);
    const vec3 clear = viewmodel_lighting(p, n, v, vec3(0.0), s.roughness, 0.0, s.occlusion);
    GlassResult r;
    r.transmission = (1.0 - coverage) * (1.0 - f) * s.color;
    r.radiance = lit * coverage + clear * (1.0 - coverage) + s.emission;
    return r;
}

#if defined(fs_main) || defined(fs_opaque) || defined(fs_mesh_main) || defined(fs_mesh_opaque)
// What every record of a scene draw shares, from UV_MODES bits 13 to 16: its shape (bits 13 and 14:
// 0 any, 1 boxes, 2 spheres, 3 meshes), with bit 15 no albedo or normal map, and with bit 16 no
// texture variation, weathering or tile blending. Held as constants, they fold the other shapes'
// surface frames, the map reads and the weathering noise out of the draw's pixel shader.
Object draw_record(Object o) {
    const uint shape = (UV_MODES >> 13u) & 3u;
    if (shape != 0u) o.material.w = float(shape - 1u);
    if ((UV_MODES & 32768u) != 0u) {
        o.texture_info.x = 0.0;
        o.texture_info.z = 0.0;
    }
    if ((UV_MODES & 65536u) != 0u) {
        o.bounds_min.w = 0.0;
        o.bounds_max.w = 0.0;
    }
    return o;
}
#endif
#if defined(fs_main) || defined(fs_mesh_main)
void scene_main() {
    const Object o = draw_record(in_record);
    if ((flag_word(o) & 1u) == 0u) discard;
    out_color = shade_surface(o, gl_FrontFacing, false);
}
#endif
#if defined(fs_main)
void fs_main() { scene_main(); }
#endif
#if defined(fs_mesh_main)
void fs_mesh_main() { scene_main(); }
#endif
// Records that none of the discards can reach, their back faces culled: a pixel a nearer one covers
// is not shaded.
#if defined(fs_opaque) || defined(fs_mesh_opaque)
layout(early_fragment_tests) in;
void scene_opaque() { out_color = shade_surface(draw_record(in_record), true, false); }
#endif
#if defined(fs_opaque)
void fs_opaque() { scene_opaque(); }
#endif
#if defined(fs_mesh_opaque)
void fs_mesh_opaque() { scene_opaque(); }
#endif
#if defined(fs_viewmodel)
void fs_viewmodel() {
    const Object o = in_record;
    if ((flag_word(o) & 8u) == 0u) discard;
    out_color = shade_surface(o, gl_FrontFacing, true);
}
#endif
#if defined(fs_viewmodel_tint)
void fs_viewmodel_tint() { out_color = vec4(viewmodel_glass(in_record, gl_FrontFacing).transmission, 1.0); }
#endif
#if defined(fs_viewmodel_glass)
void fs_viewmodel_glass() { out_color = vec4(viewmodel_glass(in_record, gl_FrontFacing).radiance, 0.0); }
#endif
#endif  // !ZEREL_BACKGROUND_FS

#if defined(ZEREL_BACKGROUND_FS)
layout(location = 24) noperspective in vec4 background_ray;

// The sky fogged as a miss, or the ground where it is hit nearer than 0.9 of the trace distance, with
// the ground's depth (0, the far plane, for the sky).
vec3 background(out float depth) {
    const vec2 pixel = gl_FragCoord.xy;
    // Any error of the reciprocal scales the point, which the normalisation takes out again.
    const vec3 d = normalize(background_ray.xyz * (1.0 / background_ray.w));
    depth = 0.0;
    const float spread = length(ray_direction(pixel + vec2(0.0, 1.0)) - d);
    const vec3 eye = camera.position.xyz;
    const float rise = sky_rise(d);
    const vec3 sky_colour = sky_cone_at(d, spread, rise);
    vec3 colour = apply_fog(sky_colour, eye, d, trace_distance(), true);
    if ((SKY_FEATURES & 8u) != 0u && atmosphere.ground.x > 0.5 && d.y < -0.00001) {
        const float t = (ground_height() - eye.y) / d.y;
        if (t > 0.0 && t < 0.9 * trace_distance()) {
            const vec3 p = eye + t * d;
            // The ground reflects the sky along d mirrored in the plane, whose gradient position
            // is the view's own.
            const vec3 mirrored = vec3(d.x, -d.y, d.z);
            colour = lighting_reflecting(p, vec3(0.0, 1.0, 0.0), -d, ground_color(p), 0.8, 0.05, 1.0,
                                         sky_cone_at(mirrored, 0.5 * 0.8 * 0.8, rise));
            colour = apply_fog(mix(colour, sky_colour, 1.0 - exp(-0.003 * t)), eye, d, t, false);
            const float w = (camera.view_projection * vec4(p, 1.0)).w;
            depth = clamp(reversed_depth(w) / w, 0.0, 1.0);
        }
    }
    return colour;
}
#endif
#if defined(fs_background)
void fs_background() {
    float depth;
    out_color = vec4(background(depth), 1.0);
    gl_FragDepth = depth;
}
#endif
#if defined(fs_background_behind)
void fs_background_behind() {
    float depth;
    out_color = vec4(background(depth), 1.0);
}
#endif
#endif  // ZEREL_FRAGMENT
