@{0}
#extension GL_EXT_control_flow_attributes : require
// Path-tracer integration: particle media, light sampling, the path integrator and the entry
// points trace_main, temporal_main and present_main.

// Group 2: the viewport's trace target ("Path trace target").
layout(set = 2, binding = 0, rgba16f) uniform writeonly image2D output_image;
layout(set = 2, binding = 1) buffer Accumulation { vec4 accumulation[]; };
layout(set = 2, binding = 2) buffer Guides { vec4 guides[]; };
layout(set = 2, binding = 5) buffer History { vec4 history[]; };
// Not 0: the frame on its way was dropped, and its bands still on the device trace nothing. The host
// writes it while they run, so every workgroup reads it anew.
layout(set = 2, binding = 9) coherent readonly buffer TraceCut { uint trace_cut; };
#ifdef ZEREL_TEXEL_SCENE
// The read-only buffers, and views of the written ones for the passes after, as 16-byte texels.
layout(set = 2, binding = 3) uniform usamplerBuffer previous_guide_texels;
layout(set = 2, binding = 4) uniform usamplerBuffer previous_history_texels;
layout(set = 2, binding = 6) uniform usamplerBuffer accumulation_texels;
layout(set = 2, binding = 7) uniform usamplerBuffer guide_texels;
layout(set = 2, binding = 8) uniform usamplerBuffer history_texels;
#else
layout(set = 2, binding = 3) readonly buffer PreviousGuides { vec4 previous_guides[]; };
layout(set = 2, binding = 4) readonly buffer PreviousHistory { vec4 previous_history[]; };
#endif

// Denoise reads: the temporal and display passes read the targets through these, the trace the
// previous guides; written values go through the storage buffers.
struct Guide {
    vec4 normal_depth;
    vec4 albedo_object;
};

#ifdef ZEREL_TEXEL_SCENE
vec4 texel_row(usamplerBuffer rows, uint i) { return uintBitsToFloat(texelFetch(rows, int(i))); }
Guide guide_at(uint i) { return Guide(texel_row(guide_texels, i * 2u), texel_row(guide_texels, i * 2u + 1u)); }
Guide previous_guide_at(uint i) {
    return Guide(texel_row(previous_guide_texels, i * 2u), texel_row(previous_guide_texels, i * 2u + 1u));
}
vec4 accumulation_at(uint i) { return texel_row(accumulation_texels, i); }
vec4 history_at(uint i) { return texel_row(history_texels, i); }
vec4 previous_history_at(uint i) { return texel_row(previous_history_texels, i); }
#else
Guide guide_at(uint i) { return Guide(guides[i * 2u], guides[i * 2u + 1u]); }
Guide previous_guide_at(uint i) { return Guide(previous_guides[i * 2u], previous_guides[i * 2u + 1u]); }
vec4 accumulation_at(uint i) { return accumulation[i]; }
vec4 history_at(uint i) { return history[i]; }
vec4 previous_history_at(uint i) { return previous_history[i]; }
#endif

layout(constant_id = ZEREL_CONSTANT_ID_LIGHT_SAMPLING) const bool LIGHT_SAMPLING = true;
layout(constant_id = ZEREL_CONSTANT_ID_LIGHT_ROULETTE) const float LIGHT_ROULETTE = 0.01;
layout(constant_id = ZEREL_CONSTANT_ID_reuse_rr_primary) const bool reuse_rr_primary = true;
// Off in the display pipeline of frames with no particle and no transient light, whose overlay
// adds nothing: a CPU device runs every branch, and the overlay's ray would cost each pixel.
layout(constant_id = ZEREL_CONSTANT_ID_TRANSIENT_OVERLAY) const bool TRANSIENT_OVERLAY = true;
// Off in the trace pipelines of such frames: particle hits, media, particle emission and effect
// lights then compile out of every path vertex.
layout(constant_id = ZEREL_CONSTANT_ID_TRANSIENT_EFFECTS) const bool TRANSIENT_EFFECTS = true;

// The trace's workgroup (also the reconstruction's trace) is 8 x 4 unless the trace-group constants
// say otherwise; the temporal and display passes always run 8 x 8. Declared before the integrator,
// whose shared primary slots are sized by it.
#if defined(trace_main) || defined(rr_trace_main)
layout(local_size_x = 8, local_size_y = 4, local_size_x_id = ZEREL_CONSTANT_ID_TRACE_GROUP_X,
       local_size_y_id = ZEREL_CONSTANT_ID_TRACE_GROUP_Y) in;
#elif defined(temporal_main) || defined(present_main)
layout(local_size_x = 8, local_size_y = 8) in;
#endif


// Light sampling: the random sequence of a path, the selection of scene-light entries by the
// power alias table or the light tree, resampled candidates on emitters and authored lights with
// the shadow ray that gates them, and the MIS weight of emission that a bounce finds.
// Reads the records of the path-tracer base and the ray casts of the scene traversal.

// ---- Random numbers ----

// A PCG step with the RXS-M-XS output, in [0, 1).
float random(inout uint state) {
    state = state * 747796405u + 2891336453u;
    const uint word = ((state >> ((state >> 28u) + 4u)) ^ state) * 277803737u;
    return float((word >> 22u) ^ word) / 4294967296.0;
}

// Cosine-weighted direction about `normal`.
vec3 hemisphere(vec3 normal, inout uint state) {
    const float phi = 2.0 * PI * random(state);
    const float rho2 = random(state);
    const vec3 a = abs(normal.y) > 0.95 ? vec3(1.0, 0.0, 0.0) : vec3(0.0, 1.0, 0.0);
    const vec3 tangent = normalize(cross(a, normal));
    const vec3 bitangent = cross(normal, tangent);
    const float rho = sqrt(rho2);
    return normalize(tangent * (rho * cos(phi)) + bitangent * (rho * sin(phi)) + normal * sqrt(1.0 - rho2));
}

// ---- Light records ----

const uint LIGHT_TRIANGLE = 0u, LIGHT_CUBE = 1u, LIGHT_SPHERE = 2u, LIGHT_POINT = 3u, LIGHT_SPOT = 4u,
           LIGHT_RECT = 5u, LIGHT_DISC = 6u;
const uint LIGHT_LEAF = 0x80000000u;
const uint LIGHT_TREE_DEPTH = 64u;
const uint NO_LIGHT = 0xffffffffu;

vec4 light_entry(uint entry) { return geometry_row(camera.lights.z + entry * 2u); }
uvec4 light_source(uint entry) { return floatBitsToUint(geometry_row(camera.lights.z + entry * 2u + 1u)); }
uint light_word(uint word) {
    const vec4 row = geometry_row(word / 4u);
    return floatBitsToUint(row[word % 4u]);
}
// The object's first list entry, or NO_LIGHT.
uint object_first_light(uint index) { return light_word(camera.lights.y * 4u + index); }

struct LightNodeRecord {
    vec4 sphere;
    vec4 axis_power;
    uvec4 info;
};

LightNodeRecord light_node(uint node) {
    const uint base = camera.light_sampling.w + node * 3u;
    return LightNodeRecord(geometry_row(base), geometry_row(base + 1u), floatBitsToUint(geometry_row(base + 2u)));
}

float light_window(float d2, float range) {
    const float q = d2 / (range * range);
    const float w = max(1.0 - q * q, 0.0);
    return w * w;
}

// GGX and Lambert response without the cosine (the point-light BRDF).
vec3 light_brdf(vec3 n, vec3 v, vec3 l, vec3 albedo, float roughness, float metallic) {
    const vec3 h = normalize(v + l);
    const float nv = max(dot(n, v), 0.001);
    const float nl = max(dot(n, l), 0.0);
    const float nh = max(dot(n, h), 0.0);
    const float r2 = max(roughness * roughness, 0.003);
    const float a2 = r2 * r2;
    const float q = nh * nh * (a2 - 1.0) + 1.0;
    const float d = a2 / max(PI * q * q, 1e-5);
    const float k = (roughness + 1.0) * (roughness + 1.0) / 8.0;
    const float g = nv / (nv * (1.0 - k) + k) * nl / max(nl * (1.0 - k) + k, 0.001);
    const vec3 f0 = mix(vec3(0.04), albedo, metallic);
    const vec3 f = f0 + (1.0 - f0) * pow(1.0 - max(dot(h, v), 0.0), 5.0);
    return d * g * f / max(4.0 * nl * nv, 0.001) + (1.0 - f) * (1.0 - metallic) * albedo / PI;
}

// ---- Light tree ----

// cos and sin of max(0, a − b) from the cosines and sines of a and b.
vec2 cos_sin_clamped_difference(float cos_a, float sin_a, float cos_b, float sin_b) {
    const bool none = cos_a > cos_b;
    return vec2(none ? 1.0 : cos_a * cos_b + sin_a * sin_b, none ? 0.0 : sin_a * cos_b - cos_a * sin_b);
}

// The estimated contribution of a subtree at p with shading normal n; zero only where no light of
// it can reach p. Straight-line code: it is inlined into the walk inside the bounce loop.
float light_node_importance(uint node, vec3 p, vec3 n) {
    const LightNodeRecord record = light_node(node);
    const vec3 offset = p - record.sphere.xyz;
    const float d2 = dot(offset, offset);
    const float inv = inversesqrt(max(d2, 1e-30));
    const float radius = record.sphere.w;
    const float power = record.axis_power.w;
    const bool reachable = power > 0.0 && sqrt(d2) - radius < uintBitsToFloat(record.info.y);
    const bool outside = d2 > radius * radius;
    const float sin2_b = outside ? radius * radius / d2 : 0.0;
    const float sin_b = sqrt(sin2_b);
    const float cos_b = outside ? sqrt(max(1.0 - sin2_b, 0.0)) : -1.0;
    const vec3 away = offset * inv;
    const vec2 cones = unpackSnorm2x16(record.info.x);
    const float cos_o = cones.x, cos_e = cones.y;
    const float sin_o = sqrt(max(1.0 - cos_o * cos_o, 0.0));
    const float cos_w = dot(record.axis_power.xyz, away);
    const float sin_w = sqrt(max(1.0 - cos_w * cos_w, 0.0));
    const vec2 x = cos_sin_clamped_difference(cos_w, sin_w, cos_o, sin_o);
    const float cos_emit = cos_sin_clamped_difference(x.x, x.y, cos_b, sin_b).x;
    const float cos_i = -dot(n, away);
    const float sin_i = sqrt(max(1.0 - cos_i * cos_i, 0.0));
    const float cos_incident = cos_sin_clamped_difference(cos_i, sin_i, cos_b, sin_b).x;
    const float importance = power * cos_emit * cos_incident / max(max(d2, radius), 1e-12);
    return (reachable && cos_emit > cos_e && cos_incident > 0.0) ? importance : 0.0;
}

struct LightChoice {
    uint entry;
    float pmf;
};

LightChoice sample_light_tree(vec3 p, vec3 n, inout uint rng) {
    uint word = light_node(0u).info.z;
    float pmf = 1.0;
    for (uint level = 0u; level < LIGHT_TREE_DEPTH; ++level) {
        if ((word & LIGHT_LEAF) != 0u) return LightChoice(word & ~LIGHT_LEAF, pmf);
        // Both children in one dependent fetch; the chosen one's child word is already loaded.
        const LightNodeRecord right = light_node(word + 1u);
        const float left_importance = light_node_importance(word, p, n);
        const float right_importance = light_node_importance(word + 1u, p, n);
        const float sum = left_importance + right_importance;
        if (!(sum > 0.0)) break;
        if (random(rng) * sum >= left_importance) {
            pmf *= right_importance / sum;
            word = right.info.z;
        } else {
            pmf *= left_importance / sum;
            word = light_node(word).info.z;
        }
    }
    return LightChoice(0u, 0.0);
}

// The probability that sample_light_tree picks the entry at `leaf`, retraced through the parents.
float light_tree_pmf(uint leaf, vec3 p, vec3 n) {
    if (leaf == NO_LIGHT) return 0.0;
    float pmf = 1.0;
    uint node = leaf;
    for (uint level = 0u; level < LIGHT_TREE_DEPTH && node != 0u; ++level) {
        const uint left = node - 1u + (node % 2u);
        const float left_importance = light_node_importance(left, p, n);
        const float right_importance = light_node_importance(left + 1u, p, n);
        const float sum = left_importance + right_importance;
        if (!(sum > 0.0)) return 0.0;
        pmf *= (node == left ? left_importance : right_importance) / sum;
        node = light_node(node).info.w;
    }
    return pmf;
}

// An entry in proportion to its power: slot ⌊u⌋, or its alias when fract(u) reaches the threshold.
LightChoice sample_light_alias(float r) {
    const uint count = camera.lights.x;
    const float u = r * float(count);
    uint entry = min(uint(floor(u)), count - 1u);
    const vec4 slot = light_entry(entry);
    if (fract(u) >= slot.x) entry = floatBitsToUint(slot.y);
    return LightChoice(entry, light_entry(entry).z);
}

LightChoice select_light(vec3 p, vec3 n, inout uint rng) {
    if (LIGHT_TREE) return sample_light_tree(p, n, rng);
    return sample_light_alias(random(rng));
}

// ---- Candidates ----

struct LightCandidate {
    vec3 factor;
    vec3 radiance;
    vec3 direction;
    float distance;
    vec3 point;
    vec3 normal;
    float solid_pdf;
    uint entry;
    float weight;
    bool shadows;
    int triangle;  // the sampled mesh triangle, or −1
    vec2 bary;     // its weights of vertices b and c
};

struct ShadowRay {
    vec3 value;
    vec3 origin;
    vec3 direction;
    float maximum;
};

ShadowRay no_shadow_ray() { return ShadowRay(vec3(0.0), vec3(0.0), vec3(0.0, 1.0, 0.0), 0.0); }

float luminance_weight(vec3 c) { return max(dot(c, vec3(0.2126, 0.7152, 0.0722)), 0.0); }

// Areas of the box faces turned toward `origin` (object-space side beyond ±0.5), per axis.
vec3 visible_box_areas(Object o, vec3 origin) {
    const vec3 local = (o.inverse_model * vec4(origin, 1.0)).xyz;
    const vec3 x = o.model[0].xyz, y = o.model[1].xyz, z = o.model[2].xyz;
    const vec3 areas = vec3(length(cross(y, z)), length(cross(x, z)), length(cross(x, y)));
    return mix(vec3(0.0), areas, greaterThan(abs(local), vec3(0.5)));
}

// The area density of a box or sphere emitter at a point seen from `origin`.
float emitter_area_density(Object o, uint kind, vec3 origin, vec3 point) {
    if (kind == LIGHT_CUBE) {
        const vec3 a = visible_box_areas(o, origin);
        return 1.0 / max(a.x + a.y + a.z, 1e-12);
    }
    const vec3 s = normalize((o.inverse_model * vec4(point, 1.0)).xyz);
    const float det = abs(determinant(mat3(o.model)));
    return 1.0 / max(PI * det * length(transpose(mat3(o.inverse_model)) * s), 1e-12);
}

LightCandidate empty_candidate(uint entry) {
    return LightCandidate(vec3(0.0), vec3(0.0), vec3(0.0, 1.0, 0.0), 0.0, vec3(0.0), vec3(0.0, 1.0, 0.0), 0.0, entry,
                          0.0, false, -1, vec2(0.0));
}

LightCandidate light_candidate(LightChoice choice, vec3 origin, vec3 geometric_normal, vec3 n, vec3 v, vec3 albedo,
                               float roughness, float metallic, vec3 diffuse, inout uint rng) {
    LightCandidate c = empty_candidate(choice.entry);
    if (!(choice.pmf > 0.0)) return c;
    const uint kind = floatBitsToUint(light_entry(choice.entry).w);
    const uvec4 source = light_source(choice.entry);
    const bool two_sided = (source.z & 1u) != 0u;
    const float r1 = random(rng), r2 = random(rng);
    if (kind <= LIGHT_SPHERE) {
        if (LIGHT_AUTHORED_ONLY) return c;
        const Object o = object_record(source.x);
        float density = 0.0;
        if (kind == LIGHT_TRIANGLE) {
            const uint t = source.y;
            const vec3 p0 = (o.model * vec4(geometry_row(t * 12u).xyz, 1.0)).xyz;
            const vec3 e1 = (o.model * vec4(geometry_row(t * 12u + 1u).xyz, 1.0)).xyz - p0;
            const vec3 e2 = (o.model * vec4(geometry_row(t * 12u + 2u).xyz, 1.0)).xyz - p0;
            const float s = sqrt(r1);
            c.triangle = int(t);
            c.bary = vec2(s * (1.0 - r2), s * r2);
            c.point = p0 + e1 * c.bary.x + e2 * c.bary.y;
            const vec3 area_normal = cross(e1, e2);
            c.normal = normalize(area_normal);
            density = 2.0 / max(length(area_normal), 1e-12);
        } else if (kind == LIGHT_CUBE) {
            const vec3 local = (o.inverse_model * vec4(origin, 1.0)).xyz;
            const vec3 areas = visible_box_areas(o, origin);
            const float sum = areas.x + areas.y + areas.z;
            if (!(sum > 0.0)) return c;
            const float pick = random(rng) * sum;
            const vec2 face = vec2(r1 - 0.5, r2 - 0.5);
            vec3 axis_normal;
            vec3 point;
            if (pick < areas.x) {
                axis_normal = vec3(sign(local.x), 0.0, 0.0);
                point = vec3(0.5 * sign(local.x), face);
            } else if (pick - areas.x < areas.y) {
                axis_normal = vec3(0.0, sign(local.y), 0.0);
                point = vec3(face.x, 0.5 * sign(local.y), face.y);
            } else {
                axis_normal = vec3(0.0, 0.0, sign(local.z));
                point = vec3(face, 0.5 * sign(local.z));
            }
            c.point = (o.model * vec4(point, 1.0)).xyz;
            c.normal = normalize(transpose(mat3(o.inverse_model)) * axis_normal);
            density = 1.0 / max(sum, 1e-12);
        } else {
            const float z = 1.0 - 2.0 * r1;
            const float phi = 2.0 * PI * r2;
            const float ring = sqrt(max(1.0 - z * z, 0.0));
            const vec3 s = vec3(ring * cos(phi), ring * sin(phi), z);
            c.point = (o.model * vec4(0.5 * s, 1.0)).xyz;
            c.normal = normalize(transpose(mat3(o.inverse_model)) * s);
            density = emitter_area_density(o, kind, origin, c.point);
        }
        const vec3 to_light = c.point - origin;
        const float d2 = max(dot(to_light, to_light), 1e-8);
        c.distance = sqrt(d2);
        c.direction = to_light / c.distance;
        float emit_cos = -dot(c.normal, c.direction);
        if (two_sided) emit_cos = abs(emit_cos);
        if (emit_cos <= 1e-6 || dot(n, c.direction) <= 0.0 || dot(geometric_normal, c.direction) <= 0.0) return c;
        c.solid_pdf = choice.pmf * density * d2 / emit_cos;
        c.factor = diffuse * dot(n, c.direction) / (PI * c.solid_pdf);
        c.radiance = o.color.xyz * o.material.z + o.emissive.xyz;
        c.shadows = true;
    } else {
        const uint base = camera.lights.w + source.x * 4u;
        const vec4 r0 = geometry_row(base), ra = geometry_row(base + 1u), rb = geometry_row(base + 2u),
                   rc = geometry_row(base + 3u);
        if (kind == LIGHT_POINT || kind == LIGHT_SPOT) {
            const float z = 1.0 - 2.0 * r1;
            const float phi = 2.0 * PI * r2;
            const float ring = sqrt(max(1.0 - z * z, 0.0));
            c.point = r0.xyz + vec3(ring * cos(phi), ring * sin(phi), z) * rc.w;
            const vec3 to_light = c.point - origin;
            c.distance = max(length(to_light), 1e-4);
            c.direction = to_light / c.distance;
            const vec3 to_centre = r0.xyz - origin;
            const float centre2 = dot(to_centre, to_centre);
            float falloff = light_window(centre2, r0.w) / max(centre2, max(rc.w * rc.w, 1e-4));
            if (kind == LIGHT_SPOT)
                falloff *= smoothstep(0.0, 1.0, (-dot(c.direction, ra.xyz) - ra.w) / max(rb.w - ra.w, 0.0001));
            c.radiance = rc.rgb * falloff / choice.pmf;
        } else {
            float area;
            if (kind == LIGHT_RECT) {
                c.point = r0.xyz + ra.xyz * (2.0 * r1 - 1.0) + rb.xyz * (2.0 * r2 - 1.0);
                area = 4.0 * length(ra.xyz) * length(rb.xyz);
            } else {
                const float rho = sqrt(r1);
                const float theta = 2.0 * PI * r2;
                c.point = r0.xyz + (ra.xyz * cos(theta) + rb.xyz * sin(theta)) * rho;
                area = PI * length(ra.xyz) * length(rb.xyz);
            }
            const vec3 to_light = c.point - origin;
            const float d2 = max(dot(to_light, to_light), 1e-8);
            c.distance = sqrt(d2);
            c.direction = to_light / c.distance;
            float emit_cos = -dot(normalize(cross(ra.xyz, rb.xyz)), c.direction);
            if (two_sided) emit_cos = abs(emit_cos);
            if (emit_cos <= 0.0) return c;
            c.radiance = rc.rgb * light_window(d2, r0.w) * emit_cos * area / (choice.pmf * d2);
        }
        if (dot(n, c.direction) <= 0.0 || dot(geometric_normal, c.direction) <= 0.0) return c;
        c.factor = light_brdf(n, v, c.direction, albedo, roughness, metallic) * dot(n, c.direction);
        c.solid_pdf = 0.0;
        c.shadows = (source.z & 2u) != 0u;
    }
    c.weight = luminance_weight(c.factor * c.radiance);
    return c;
}

// The emission of an emitter at a sampled point, with its coverage in w: the textured emission of
// the surface frame there (level 0; a triangle's own UV and vertex colour), and albedo alpha ×
// opacity scale × vertex alpha.
vec4 emitter_sample(Object o, int triangle, vec2 bary, vec3 point, vec3 normal) {
    SurfaceFrame frame = surface_frame(o, point, normal);
    if (triangle >= 0) {
        const uint t = uint(triangle);
        const vec3 w = vec3(1.0 - bary.x - bary.y, bary.x, bary.y);
        frame.uv = mesh_alpha_uv(o, t, w, point, normal);
        frame.color = triangle_row(t, 9u) * w.x + triangle_row(t, 10u) * w.y + triangle_row(t, 11u) * w.z;
    }
    const vec4 albedo = sample_map_level(MAP_ALBEDO, frame.uv, o.texture_info.x, 0.0) * vec4(o.color.rgb, 1.0);
    const vec3 emissive = sample_map_level(MAP_EMISSIVE, frame.uv, o.material_maps.y, 0.0).rgb;
    const vec3 emission = albedo.rgb * frame.color.rgb * o.material.z + emissive * o.emissive.xyz;
    return vec4(emission, albedo.a * o.surface_settings.x * frame.color.a);
}

// One resampled scene light at a path vertex and the shadow ray that gates it. The value excludes
// the path throughput.
ShadowRay scene_light_ray(vec3 point, vec3 geometric_normal, vec3 n, vec3 v, vec3 albedo, float roughness,
                          float metallic, vec3 diffuse, float branch, float throughput, inout uint rng) {
    if (camera.lights.x == 0u || LIGHT_PROFILE == 1u) return no_shadow_ray();
    const vec3 origin = point + geometric_normal * 0.002;
    const uint count = LIGHT_PROFILE == 16u ? 1u : max(camera.light_sampling.y, 1u);
    LightCandidate chosen = empty_candidate(0u);
    float total = 0.0;
    for (uint k = 0u; k < count; ++k) {
        const LightChoice choice = select_light(origin, n, rng);
        const LightCandidate c =
            light_candidate(choice, origin, geometric_normal, n, v, albedo, roughness, metallic, diffuse, rng);
        if (!(c.weight > 0.0)) continue;
        total += c.weight;
        if (random(rng) * total < c.weight) chosen = c;
    }
    if (!(total > 0.0)) return no_shadow_ray();
    const float survival = min(1.0, throughput * total / (float(count) * max(LIGHT_ROULETTE, 1e-30)));
    if (survival < 1.0 && random(rng) >= survival) return no_shadow_ray();
    vec3 radiance = chosen.radiance;
    float weight = 1.0 / survival;
    if (chosen.solid_pdf > 0.0) {
        const Object o = object_record(light_source(chosen.entry).x);
        const vec4 emitted = emitter_sample(o, chosen.triangle, chosen.bary, chosen.point, chosen.normal);
        radiance = emitted.rgb;
        const float s = o.surface_settings.y;
        if (alpha_tested(o)) {
            if (emitted.a < (s >= 0.0 ? s : -1.0 - s)) return no_shadow_ray();
            if (s < 0.0) radiance *= emitted.a;
        }
        const float bsdf = branch * max(dot(n, chosen.direction), 0.0) / PI;
        weight *= chosen.solid_pdf * chosen.solid_pdf / (chosen.solid_pdf * chosen.solid_pdf + bsdf * bsdf);
    }
    float maximum = 0.0;
    if (chosen.shadows && LIGHT_PROFILE != 2u)
        maximum = max(chosen.distance - max(0.004, chosen.distance * 0.001), 0.001);
    const vec3 value = chosen.factor * radiance * (weight * total / (float(count) * chosen.weight));
    return ShadowRay(value, origin, chosen.direction, maximum);
}

// The MIS weight of emission that a bounce found, against scene-light sampling.
float emitter_weight(Object o, uint index, Hit hit, vec3 hit_point, vec3 direction, float diffuse_density,
                     vec3 mis_origin, vec3 mis_normal) {
    const bool mesh = o.material.w > 1.5 && o.material.w < 2.5;
    vec3 face = vec3(0.0);
    if (mesh && hit.triangle >= 0) {
        const uint t = uint(hit.triangle);
        const vec3 a = geometry_row(t * 12u).xyz;
        const vec3 world_a = (o.model * vec4(a, 1.0)).xyz;
        const vec3 e1 = (o.model * vec4(geometry_row(t * 12u + 1u).xyz, 1.0)).xyz - world_a;
        const vec3 e2 = (o.model * vec4(geometry_row(t * 12u + 2u).xyz, 1.0)).xyz - world_a;
        face = cross(e1, e2);
        // A single-sided emitter shines from its front face only.
        if (abs(o.surface_settings.z - 1.0) > 0.5 && dot(face, direction) >= 0.0) return 0.0;
    }
    if (LIGHT_AUTHORED_ONLY || diffuse_density <= 0.0 || camera.lights.x == 0u) return 1.0;
    const uint first = object_first_light(index);
    if (first == NO_LIGHT) return 1.0;
    const bool triangle_hit = mesh && hit.triangle >= 0;
    const uint entry = triangle_hit ? first + uint(hit.triangle) - o.geometry.y : first;
    const vec3 normal = triangle_hit ? safe_normalize(face, hit.normal) : hit.normal;
    const float cosine = abs(dot(normal, direction));
    if (cosine <= 1e-6) return 1.0;
    const float pmf = LIGHT_TREE ? light_tree_pmf(light_source(entry).w, mis_origin, mis_normal) : light_entry(entry).z;
    const uint kind = floatBitsToUint(light_entry(entry).w);
    const vec3 seen_from = hit_point - direction * hit.distance;
    const float density = kind == LIGHT_TRIANGLE ? 2.0 / max(length(face), 1e-12)
                                                 : emitter_area_density(o, kind, seen_from, hit_point);
    const float light_density = pmf * density * hit.distance * hit.distance / cosine;
    return diffuse_density * diffuse_density / (diffuse_density * diffuse_density + light_density * light_density);
}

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
    if (!TRANSIENT_EFFECTS || particle_list_count(1u) <= particle_list_count(2u)) return best;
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
    if (!TRANSIENT_EFFECTS || particle_list_count(2u) == 0u) return vec4(0.0);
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
    if (!TRANSIENT_EFFECTS || count == 0u) return vec3(0.0);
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

// The path integrator: trace_main averages each pixel's samples of this frame into the
// accumulation buffer and writes the pixel's primary-hit guide when the accumulation restarts;
// trace_sample follows one path through particle media, fog, glass, water and surfaces, with the
// sun, one resampled scene light, one effect light, emissive particles and Russian roulette.
// Reads the base (records, sky, fog, ground, water, surfaces), the scene traversal, light sampling
// and the particle media.

const int MAX_GLASS_PASSES = 8;
const float FIREFLY_CLAMP = 30.0;
const float SURFACE_OFFSET = 0.002;

float max_channel(vec3 v) { return max(max(v.x, v.y), v.z); }

// The first sample's primary hit, kept for the pixel's later samples of the frame under Ray
// Reconstruction: one slot per invocation of the trace kernels when SHARED_PRIMARY is compiled in.
struct PrimaryHit {
    Hit hit;
    EmissiveParticleHit particle;
    MaterialSurface surface;
};
#if defined(trace_main) || defined(rr_trace_main)
const uint PRIMARY_SLOTS = SHARED_PRIMARY ? gl_WorkGroupSize.x * gl_WorkGroupSize.y : 1u;
shared PrimaryHit primary_hits[PRIMARY_SLOTS];
uint primary_slot() { return SHARED_PRIMARY ? gl_LocalInvocationIndex : 0u; }
#else
// Kernels that trace no pixel samples never share a primary hit.
PrimaryHit primary_hits[1];
uint primary_slot() { return 0u; }
#endif

// The guide sample (the frame's first sample of a pixel under Ray Reconstruction with the primary
// reused) writes the pixel's guide once, through any clear glass it passed, and records whether it
// left its first surface along the glossy lobe.
struct GuidePath {
    bool writes;  // this is the guide sample
    bool done;
    bool specular;
    float offset;  // distance through clear glass before the guide surface
    vec3 tint;     // the glass passed
};

bool guide_due(GuidePath g, int bounce) { return g.writes && bounce == 0 && !g.done; }

void write_primary_guide(inout GuidePath g, uint index, vec3 normal, float distance, vec3 albedo, int object,
                         float roughness, float metallic) {
    guides[index * 2u] = vec4(normal, distance + g.offset);
    guides[index * 2u + 1u] = vec4(sanitize_radiance(albedo) * g.tint, float(object));
    history[index] = vec4(roughness, metallic, -1.0, 0.0);
    g.done = true;
}

// A guide sample that met clear glass and did not pass it: the inputs pass traces through the glass,
// so that guides do not flicker with the sample's choice.
void flag_glass_guide(inout GuidePath g, uint index, vec3 normal, float distance, vec3 albedo, int object,
                      float roughness, float metallic) {
    write_primary_guide(g, index, normal, distance, albedo, object, roughness, metallic);
    history[index].w = 1.0;
}

// One effect light, chosen uniformly, for a bounce vertex; only lights marked indirect light bounces.
ShadowRay transient_bounce_ray(vec3 point, vec3 gn, vec3 n, vec3 v, vec3 albedo, float roughness, float metallic,
                               inout uint rng) {
    const uint count = min(transient_lights.count.x, 32u);
    if (!TRANSIENT_EFFECTS || count == 0u) return no_shadow_ray();
    const uint i = min(uint(floor(random(rng) * float(count))), count - 1u);
    const PointLight light = transient_lights.sources[i];
    const vec3 d = light.position_radius.xyz - point;
    const float len = length(d);
    if (light.extra.x < 0.5 || len >= light.position_radius.w || len < 0.003 || dot(gn, d) <= 0.0)
        return no_shadow_ray();
    const vec3 value = point_light_brdf(light, point, n, v, albedo, roughness, metallic) * float(count);
    return ShadowRay(value, point + gn * SURFACE_OFFSET, d / len, max(len - 0.004, 0.001));
}

// The surface frame of a mesh hit from its triangle: UV0 scaled and offset (or the projected
// frame), the interpolated tangent and the vertex colour.
SurfaceFrame mesh_surface_frame(Object o, Hit hit, vec3 point, vec3 normal) {
    const uint t = uint(hit.triangle);
    const vec3 w = vec3(1.0 - hit.bary.x - hit.bary.y, hit.bary.x, hit.bary.y);
    SurfaceFrame f = surface_frame(o, point, normal);
    if (uv_mode(o) == 0u) {
        const vec4 a = triangle_row(t, 0u), b = triangle_row(t, 1u), c = triangle_row(t, 2u);
        const vec4 na = triangle_row(t, 3u), nb = triangle_row(t, 4u), nc = triangle_row(t, 5u);
        const vec2 uv = vec2(a.w, b.w) * w.x + vec2(c.w, na.w) * w.y + vec2(nb.w, nc.w) * w.z;
        f.uv = uv * o.texture_info.y + uv_offset(o);
        const vec3 local_normal = safe_normalize(na.xyz * w.x + nb.xyz * w.y + nc.xyz * w.z, vec3(0.0, 1.0, 0.0));
        const vec4 tangent = triangle_row(t, 6u) * w.x + triangle_row(t, 7u) * w.y + triangle_row(t, 8u) * w.z;
        f.tangent = mesh_tangent(local_normal, tangent);
        f.bitangent = mesh_bitangent(local_normal, f.tangent, tangent.w);
    }
    f.color = triangle_row(t, 9u) * w.x + triangle_row(t, 10u) * w.y + triangle_row(t, 11u) * w.z;
    return f;
}

// The width in texels of the albedo array an object samples (the hero array for layers ≥ 65).
float albedo_texels(Object o) {
    return float(second_array(o.texture_info.x) ? textureSize(sampler2DArray(albedo_hero, material_sampler), 0).x
                                          : textureSize(sampler2DArray(albedo_textures, material_sampler), 0).x);
}

// The texture level a ray cone of `width` covers at a hit seen at `cosine`.
float cone_lod(Object o, float width, float cosine) {
    return log2(max(width * o.texture_info.y * albedo_texels(o) / max(cosine, 0.25), 1.0));
}

// An explicit level, through isotropic gradients of that level's texel size.
MaterialSurface sample_surface_level(Object o, SurfaceFrame frame, vec3 gn, float level) {
    const float g = exp2(level) / max(albedo_texels(o), 1.0);
    return sample_surface_grad(o, frame, gn, vec2(g, 0.0), vec2(0.0, g));
}

// The cone-level surface; the reduced form samples albedo and emission only, at the plain UV.
MaterialSurface sample_surface_cone(Object o, SurfaceFrame frame, vec3 gn, float level, bool full) {
    if (full || ((UV_MODES & 16u) != 0u && o.emissive.w < -0.5)) return sample_surface_level(o, frame, gn, level);
    const vec3 albedo =
        o.color.rgb * frame.color.rgb * sample_map_level(MAP_ALBEDO, frame.uv, o.texture_info.x, level).rgb;
    const vec3 emissive = sample_map_level(MAP_EMISSIVE, frame.uv, o.material_maps.y, level).rgb;
    return MaterialSurface(min(albedo, vec3(1.0)), gn, clamp(o.material.x, 0.04, 1.0), o.material.y,
                           albedo * o.material.z + emissive * o.emissive.xyz, 1.0);
}


// The frame of a traced hit: meshes interpolate at the traversal's barycentrics.
SurfaceFrame hit_frame(Object o, vec3 point, Hit hit) {
    return hit.triangle >= 0 ? mesh_surface_frame(o, hit, point, hit.normal) : surface_frame(o, point, hit.normal);
}

// A triangle's weights (a, b, c) at an object-space point, each a signed sub-triangle area.
vec3 mesh_barycentrics(uint t, vec3 local) {
    const vec3 a = triangle_row(t, 0u).xyz, b = triangle_row(t, 1u).xyz, c = triangle_row(t, 2u).xyz;
    const vec3 n = cross(b - a, c - a);
    const float area = max(dot(n, n), 1e-30);
    const float u = dot(cross(local - a, c - a), n) / area;
    const float v = dot(cross(b - a, local - a), n) / area;
    return vec3(1.0 - u - v, u, v);
}

// The frame at a point of a hit's surface without its barycentrics (they are rebuilt from the point).
SurfaceFrame hit_surface_frame(Object o, vec3 point, vec3 normal, int triangle) {
    if (triangle < 0) return surface_frame(o, point, normal);
    const vec3 w = mesh_barycentrics(uint(triangle), (o.inverse_model * vec4(point, 1.0)).xyz);
    return mesh_surface_frame(o, Hit(0.0, 0, normal, triangle, w.yz), point, normal);
}

// The camera-hit surface: UV gradients from the neighbouring camera rays through position + (1, 0)
// and + (0, 1) where they meet the hit's tangent plane, and decals over the same footprint.
MaterialSurface primary_surface(Object o, vec3 point, Hit hit, vec2 position) {
    const SurfaceFrame frame = hit_frame(o, point, hit);
    const vec3 eye = camera.position.xyz;
    const vec3 n = hit.normal;
    const vec3 dx_ray = ray_direction(position + vec2(1.0, 0.0));
    const vec3 dy_ray = ray_direction(position + vec2(0.0, 1.0));
    const vec3 px = eye + dx_ray * max(dot(point - eye, n) / min(dot(dx_ray, n), -0.001), 0.0);
    const vec3 py = eye + dy_ray * max(dot(point - eye, n) / min(dot(dy_ray, n), -0.001), 0.0);
    vec2 dx = hit_surface_frame(o, px, n, hit.triangle).uv - frame.uv;
    vec2 dy = hit_surface_frame(o, py, n, hit.triangle).uv - frame.uv;
    // Crossing a wrapping U seam is a small footprint, not a whole period.
    const float period = uv_period(o);
    if (period > 0.0) {
        dx.x -= round(dx.x / period) * period;
        dy.x -= round(dy.x / period) * period;
    }
    const MaterialSurface surface = sample_surface_grad(o, frame, n, dx, dy);
    return apply_decals(o, surface, point, n, px - point, py - point, -1.0);
}

// Where rays leaving a stand-in start: in front of the chart by its normal map's depth, so that
// crossing charts do not shadow the leaves they stand for.
vec3 standin_launch(Object o, vec3 point, Hit hit) {
    if (hit.triangle < 0 || !(o.material_maps.w < 0.0)) return point;
    const float alpha = sample_map_level(MAP_NORMAL, hit_frame(o, point, hit).uv, o.texture_info.z, 0.0).a;
    const float scale = max(max(length(o.model[0].xyz), length(o.model[1].xyz)), length(o.model[2].xyz));
    return point + hit.normal * (alpha * -o.material_maps.w * scale);
}

// The level-0 material of an object hit; the primary vertex takes decals too.
MaterialSurface hit_surface(Object o, Hit hit, vec3 point, bool primary) {
    MaterialSurface surface = sample_surface_grad(o, hit_frame(o, point, hit), hit.normal, vec2(0.0), vec2(0.0));
    if (primary) surface = apply_decals(o, surface, point, hit.normal, vec3(0.0), vec3(0.0), 0.0);
    return surface;
}

// The surface a path vertex shades: the primary surface at the camera hit; at bounces the cone
// level (SECONDARY_SHADING 1), reduced from the second bounce on (2, water excepted), with decals at
// the first bounce only on glossy receivers or narrow cones (4).
MaterialSurface vertex_surface(Object o, Hit hit, vec3 point, int bounce, vec3 direction, float width, float spread,
                               vec2 position) {
    if (bounce == 0) return primary_surface(o, point, hit, position);
    const SurfaceFrame frame = hit_frame(o, point, hit);
    MaterialSurface surface;
    float level = 0.0;
    if ((SECONDARY_SHADING & 1u) != 0u) {
        level = cone_lod(o, width, abs(dot(hit.normal, direction)));
        const bool full = (SECONDARY_SHADING & 2u) == 0u || bounce < 2 || o.emissive.w > 0.5;
        surface = sample_surface_cone(o, frame, hit.normal, level, full);
    } else {
        surface = sample_surface_grad(o, frame, hit.normal, vec2(0.0), vec2(0.0));
    }
    if (bounce == 1 && ((SECONDARY_SHADING & 4u) == 0u || surface.roughness < 0.4 || spread < 0.05))
        surface = apply_decals(o, surface, point, hit.normal, vec3(0.0), vec3(0.0), level);
    return surface;
}

// Traced water depth: the view ray refracts into the water and finds the submerged bed within the
// object's traced range; without one the surface model stands in.
vec3 water_color(uint index, vec3 point, vec3 gn, vec3 n, vec3 v, float width, float spread) {
    const Object o = object_record(index);
    const float range = o.optics.y;
    if (range <= 0.0) return water_body(o, point, v);
    vec3 refracted = refract(-v, n, 1.0 / 1.333);
    // Steep wave normals can bend the ray back above the surface.
    if (!(dot(refracted, gn) < -0.01)) refracted = refract(-v, gn, 1.0 / 1.333);
    if (!(dot(refracted, gn) < -0.01)) return water_body(o, point, v);
    vec3 origin = point - gn * SURFACE_OFFSET;
    float travelled = 0.0;
    // A box slab's own lower face is stepped past without a traversal.
    const Hit slab = analytic_hit(origin, refracted, range, index);
    if (!is_mesh(o) && slab.index >= 0) {
        travelled += slab.distance;
        origin += refracted * slab.distance - slab.normal * SURFACE_OFFSET;
    }
    Hit bed = miss_hit(0.0);
    for (int step = 0; step < 4 && travelled < range; ++step) {
        bed = trace_scene(origin, refracted, range - travelled, 2u);
        if (bed.index < 0 || object_record(bed.index).emissive.w <= 0.5) break;
        travelled += bed.distance;
        origin += refracted * bed.distance - bed.normal * SURFACE_OFFSET;
        bed = miss_hit(0.0);
    }
    if (bed.index == -2) return water_body(o, point, v);
    const float path = travelled + bed.distance;
    const float depth = -path * dot(refracted, gn);
    const vec3 bed_point = origin + refracted * bed.distance;
    vec3 albedo = ground_color(bed_point);
    vec3 bed_normal = vec3(0.0, 1.0, 0.0);
    if (bed.index >= 0) {
        albedo = hit_surface(object_record(bed.index), bed, bed_point, false).color;
        bed_normal = bed.normal;
    }
    const vec3 sun = camera.sun.xyz;
    const float illumination = 0.22 + max(sun.y, 0.0) * camera.sun.w / PI;
    const vec3 sun_light = atmosphere.sun_color.rgb * camera.sun.w / PI;
    const vec3 absorption = o.water_absorption.xyz;
    const vec3 bed_light =
        0.22 + sun_light * max(dot(bed_normal, sun), 0.0) * exp(-absorption * depth / max(sun.y, 0.2));
    vec3 body = mix(o.color.rgb * illumination, albedo * bed_light, exp(-absorption * path));
    if (o.optics.z > 0.0) {
        // Shore foam where the water is shallow.
        const vec2 q = point.xz * 2.3 + vec2(0.31, -0.17) * camera.position.w;
        const float pattern =
            smoothstep(0.3, 0.7, surface_noise(q) * 0.6 + surface_noise(q * 2.7 + 11.0) * 0.4);
        const float edge = 1.0 - smoothstep(0.0, o.optics.z, depth);
        const float foam = clamp(o.optics.w * edge * mix(pattern, 1.0, edge * edge), 0.0, 1.0);
        body = mix(body, 0.85 * (0.22 + sun_light * max(sun.y, 0.0)), foam);
    }
    return body;
}

// The first camera-ray hit that is not mostly clear glass, with the tint of the glass passed.
Hit look_through_glass(vec3 origin, vec3 direction, Hit first, out vec3 tint) {
    tint = vec3(1.0);
    Hit hit = first;
    float travelled = 0.0;
    vec3 start = origin;
    for (int pass = 0; pass < MAX_GLASS_PASSES; ++pass) {
        if (hit.index < 0 || object_record(hit.index).optics.x < 0.5) break;
        tint *= glass_crossing(object_record(hit.index), abs(dot(hit.normal, direction)));
        travelled += hit.distance;
        start += direction * hit.distance - hit.normal * SURFACE_OFFSET;
        hit = trace_scene(start, direction, trace_distance(), 1u);
    }
    hit.distance += travelled;
    return hit;
}

// The deterministic primary-hit guide through the pixel centre (plus the global jitter).
void write_pixel_guide(uvec2 pixel, uint index) {
    const vec3 direction = ray_direction(vec2(pixel) + 0.5 + camera.reconstruction.xy);
    const vec3 origin = camera.position.xyz;
    Hit hit = trace_scene(origin, direction, trace_distance(), 1u);
    vec3 tint = vec3(1.0);
    if (THIN_GLASS) hit = look_through_glass(origin, direction, hit, tint);
    vec3 albedo = vec3(0.0);
    vec3 normal = hit.normal;
    const vec3 point = origin + direction * hit.distance;
    if (hit.index >= 0) {
        const MaterialSurface surface =
            primary_surface(object_record(hit.index), point, hit, vec2(pixel) + 0.5 + camera.reconstruction.xy);
        albedo = surface.color;
        normal = surface.normal;
    } else if (hit.index == -1) {
        albedo = ground_color(point);
    }
    guides[index * 2u] = vec4(normal, hit.distance);
    guides[index * 2u + 1u] = vec4(sanitize_radiance(albedo) * tint, float(hit.index));
    const EmissiveParticleHit particle = trace_emissive_particles(origin, direction, hit.distance, 0u);
    if (particle.index >= 0) {
        guides[index * 2u] = vec4(particle.normal, particle.distance);
        guides[index * 2u + 1u] = vec4(0.0, 0.0, 0.0, -3.0);
    }
}

vec3 trace_sample(uvec2 pixel, uint index, uint sample_index) {
    const bool reconstruction = camera.reconstruction.z > 0.5;
    const bool first = sample_index == camera.temporal.x;
    GuidePath g = GuidePath(reuse_rr_primary && reconstruction && first, false, false, 0.0, vec3(1.0));
    // Later samples of the pixel take the first sample's primary hit from workgroup memory.
    const bool shared_primary =
        SHARED_PRIMARY && reuse_rr_primary && reconstruction && camera.settings.z > 1.0;
    const bool store_primary = shared_primary && first, load_primary = shared_primary && !first;
    const uint slot = primary_slot();
    uint rng = index * 1973u + sample_index * 9277u + 89173u;
    vec2 position = vec2(pixel) + vec2(random(rng), random(rng));
    // Every reconstructed sample shoots the jittered centre ray; the draws above keep the sequence.
    if (reconstruction) position = vec2(pixel) + 0.5 + camera.reconstruction.xy;
    vec3 direction = ray_direction(position);
    vec3 origin = camera.position.xyz;
    float spread = length(ray_direction(position + vec2(0.0, 1.0)) - direction);
    float width = 0.0;
    vec3 throughput = vec3(1.0);
    vec3 radiance = vec3(0.0);
    bool diffuse_emission = false;
    float emitter_density = 0.0;
    vec3 mis_origin = vec3(0.0);
    vec3 mis_normal = vec3(0.0, 1.0, 0.0);
    const int max_bounces = int(max(camera.light_sampling.z, 1u));
    int glass_passes = 0;
    float segment = 0.0;
    // A traced water lookup waits until after the loop, where little path state is live.
    int water_index = -1;
    vec3 water_weight = vec3(0.0), water_point = vec3(0.0), water_gn = vec3(0.0), water_n = vec3(0.0),
         water_view = vec3(0.0);
    float water_width = 0.0, water_spread = 0.0;
    bool water_guide = false;
    const vec3 sun = camera.sun.xyz;

    for (int bounce = 0; bounce < max_bounces;) {
        const bool primary = bounce == 0 && glass_passes == 0;
        // Wide secondary cones see alpha-cut parts as their opaque proxies (hardware traversal only);
        // the vertex's shadow rays too.
        trace_wide = bounce > 0 && spread >= WIDE_CONE;
        Hit hit;
        EmissiveParticleHit particle;
        if (load_primary && primary) {
            hit = primary_hits[slot].hit;
            particle = primary_hits[slot].particle;
        } else {
            hit = trace_scene(origin, direction, trace_distance(), bounce == 0 ? 1u : 2u);
            particle = trace_emissive_particles(origin, direction, hit.distance, uint(bounce));
            if (store_primary && primary) {
                primary_hits[slot].hit = hit;
                primary_hits[slot].particle = particle;
            }
        }
        if (g.specular && bounce == 1) {
            history[index].z = particle.index >= 0 ? particle.distance : hit.index == -2 ? 0.0 : hit.distance;
            g.specular = false;
        }
        const bool missed = hit.index == -2 && particle.index < 0;
        const float segment_end = min(hit.distance, particle.distance);

        // Media, then the aerial perspective along the segment.
        const vec4 media = trace_particle_volumes(origin, direction, segment_end, uint(bounce), !diffuse_emission);
        radiance += throughput * media.rgb;
        throughput *= 1.0 - media.a;
        const float haze = fog_opacity(origin, direction, segment_end, missed);
        if (haze > 0.0) {
            radiance += throughput * fog_inscatter(direction) * haze;
            throughput *= 1.0 - haze;
        }
        if (particle.index >= 0) {
            if (guide_due(g, bounce))
                write_primary_guide(g, index, particle.normal, particle.distance, vec3(0.0), -3, 1.0, 0.0);
            // Diffuse vertices estimated this emission already; camera and specular paths see it all.
            const RayParticle p = ray_particle(uint(particle.index));
            if (!diffuse_emission) radiance += throughput * p.color.rgb * p.color.a;
            break;
        }
        if (missed) {
            if (guide_due(g, bounce))
                write_primary_guide(g, index, hit.normal, hit.distance, vec3(0.0), -2, 0.85, 0.0);
            radiance += throughput * sky_cone(direction, spread);
            break;
        }

        const vec3 point = origin + direction * hit.distance;
        vec3 launch = point;
        const vec3 gn = hit.normal;
        vec3 n = gn;
        vec3 albedo = ground_color(point);
        float roughness = 0.85, metallic = 0.0, occlusion = 1.0;
        vec3 emission = vec3(0.0);
        width += spread * hit.distance;

        if (hit.index >= 0) {
            const Object o = object_record(hit.index);
            MaterialSurface surface;
            if (load_primary && primary) {
                surface = primary_hits[slot].surface;
            } else {
                surface = vertex_surface(o, hit, point, bounce, direction, width, spread, position);
                if (store_primary && primary) primary_hits[slot].surface = surface;
            }
            launch = standin_launch(o, point, hit);
            albedo = surface.color;
            n = surface.normal;
            roughness = surface.roughness;
            metallic = surface.metallic;
            occlusion = surface.occlusion;
            emission = surface.emission;

            if (THIN_GLASS && o.optics.x > 0.0) {
                if (glass_passes >= MAX_GLASS_PASSES) break;
                const float cosine = abs(dot(n, direction));
                // The guide looks through mostly clear glass.
                const bool through = guide_due(g, bounce) && o.optics.x >= 0.5;
                if (random(rng) < o.optics.x) {
                    if (random(rng) < 1.0 - glass_reflectance(o, cosine)) {
                        // A pass through glass does not use a path vertex.
                        throughput *= o.water_bed.xyz;
                        segment += hit.distance;
                        if (through) {
                            g.offset += hit.distance;
                            g.tint *= glass_crossing(o, cosine);
                        }
                        origin = point - gn * SURFACE_OFFSET;
                        ++glass_passes;
                        continue;
                    }
                    if (through) {
                        flag_glass_guide(g, index, n, hit.distance, albedo, hit.index, roughness, metallic);
                    } else if (guide_due(g, bounce)) {
                        write_primary_guide(g, index, n, hit.distance, albedo, hit.index, roughness, metallic);
                        g.specular = true;
                    }
                    direction = normalize(mix(reflect(direction, n), hemisphere(n, rng), roughness * roughness));
                    diffuse_emission = false;
                    emitter_density = 0.0;
                    if (dot(direction, gn) <= 0.0) break;
                    spread += 0.5 * roughness * roughness;
                    origin = point + gn * SURFACE_OFFSET;
                    segment = 0.0;
                    ++bounce;
                    continue;
                }
                if (through) flag_glass_guide(g, index, n, hit.distance, albedo, hit.index, roughness, metallic);
            }
            if (guide_due(g, bounce))
                write_primary_guide(g, index, n, hit.distance, albedo, hit.index, roughness, metallic);

            if (o.emissive.w > 0.5) {
                // Water is a pure specular interface.
                const vec3 v = -direction;
                const float f = fresnel(max(dot(n, v), 0.0), 0.0204);
                if (WATER_TRACE && o.optics.y > 0.0) {
                    if (water_index < 0) {
                        water_index = hit.index;
                        water_weight = throughput * (1.0 - f);
                        water_point = point;
                        water_gn = gn;
                        water_n = n;
                        water_view = v;
                        water_width = width;
                        water_spread = spread;
                        water_guide = g.writes && bounce == 0;
                    }
                } else {
                    radiance += throughput * water_body(o, point, v) * (1.0 - f);
                }
                const vec3 glint_origin = point + gn * SURFACE_OFFSET;
                if (dot(gn, sun) > 0.0 && !trace_occluded(glint_origin, sun, trace_distance()) &&
                    trace_emissive_particles(glint_origin, sun, trace_distance(), 1u).index < 0)
                    radiance += throughput * water_sun(n, v, roughness);
                direction = reflect(direction, n);
                diffuse_emission = false;
                emitter_density = 0.0;
                if (dot(direction, gn) <= 0.0) break;
                if (g.writes && bounce == 0) g.specular = true;
                throughput *= f;
                spread += 0.5 * roughness * roughness;
                origin = point + gn * SURFACE_OFFSET;
                segment = 0.0;
                ++bounce;
                continue;
            }

            if (o.surface_settings.w > 0.5) {
                radiance += throughput * (albedo + emission);
                break;
            }

            if (any(greaterThan(emission, vec3(0.0)))) {
                Hit measured = hit;
                measured.distance = hit.distance + segment;
                emission *= emitter_weight(o, uint(hit.index), measured, point, direction, emitter_density, mis_origin,
                                           mis_normal);
            }
        } else if (guide_due(g, bounce)) {
            write_primary_guide(g, index, gn, hit.distance, albedo, -1, roughness, metallic);
        }
        radiance += throughput * emission;

        // The sun through a narrow cone, Lambert only.
        const vec3 light = normalize(sun + hemisphere(sun, rng) * 0.025);
        vec3 sun_value = vec3(0.0);
        if (dot(gn, light) > 0.0) {
            sun_value = throughput * albedo * (1.0 - metallic) * max(dot(n, light), 0.0) * camera.sun.w *
                        atmosphere.sun_color.rgb / PI;
            if (VERTEX_ROULETTE) {
                const float survival = min(1.0, max_channel(sun_value) / max(LIGHT_ROULETTE, 1e-30));
                if (survival < 1.0) sun_value = random(rng) < survival ? sun_value / survival : vec3(0.0);
            }
        }

        const vec3 f = rough_fresnel(max(dot(n, -direction), 0.0), mix(vec3(0.04), albedo, metallic), roughness);
        const bool dim_last =
            VERTEX_ROULETTE && bounce + 1 == max_bounces && max_channel(throughput) < LIGHT_ROULETTE;
        if (metallic < 1.0 && occlusion > 0.0 && !dim_last)
            radiance += sample_particle_emission(point, gn, n,
                                                 throughput * albedo * (1.0 - f) * (1.0 - metallic) * occlusion, rng);
        const float p = clamp(max_channel(f), 0.1, 0.95);
        const vec3 diffuse_lobe = albedo * (1.0 - f) * (1.0 - metallic) * occlusion;
        const bool sample_lights =
            LIGHT_SAMPLING && uint(bounce) < camera.light_sampling.x && camera.lights.x > 0u;
        const float branch = sample_lights && bounce + 1 < max_bounces ? 1.0 - p : 0.0;
        ShadowRay scene_ray = no_shadow_ray();
        if (sample_lights)
            scene_ray = scene_light_ray(launch, gn, n, -direction, albedo, roughness, metallic, diffuse_lobe, branch,
                                        max_channel(throughput), rng);

        // The direct effect light of the primary vertex is added after reconstruction instead.
        ShadowRay effect_ray = no_shadow_ray();
        if (LIGHT_SAMPLING && bounce > 0 && !dim_last)
            effect_ray = transient_bounce_ray(launch, gn, n, -direction, albedo, roughness, metallic, rng);

        // Sun, scene light and effect light from one call site, chosen with selects: each inlined
        // traversal enlarges the kernel, and an indexed array spills registers.
        for (int k = 0; k < 3; ++k) {
            const bool is_sun = k == 0;
            const ShadowRay other = k == 1 ? scene_ray : effect_ray;
            const vec3 value = is_sun ? sun_value : other.value * throughput;
            const vec3 ray_origin = is_sun ? launch + gn * SURFACE_OFFSET : other.origin;
            const vec3 ray_direction_k = is_sun ? light : other.direction;
            const float maximum = is_sun ? trace_distance() : other.maximum;
            if (!any(greaterThan(value, vec3(0.0)))) continue;
            vec3 transmittance = vec3(1.0);
            // An emissive particle sphere anywhere along the sun ray hides the sun.
            if (is_sun && trace_emissive_particles(ray_origin, ray_direction_k, trace_distance(), 1u).index >= 0)
                continue;
            if (maximum > 0.0) {
                if (THIN_GLASS) {
                    transmittance = trace_transmittance(ray_origin, ray_direction_k, maximum);
                    if (!any(greaterThan(transmittance, vec3(0.0)))) continue;
                } else if (trace_occluded(ray_origin, ray_direction_k, maximum)) {
                    continue;
                }
            }
            radiance += value * transmittance;
        }

        // Continuation: glossy or diffuse.
        emitter_density = 0.0;
        const vec3 diffuse_direction = hemisphere(n, rng);
        if (random(rng) < p) {
            diffuse_emission = false;
            direction = normalize(mix(reflect(direction, n), diffuse_direction, roughness * roughness));
            if (dot(direction, n) <= 0.0) break;
            throughput *= f / p;
            spread += 0.5 * roughness * roughness;
            if (g.writes && bounce == 0) g.specular = true;
        } else {
            diffuse_emission = true;
            direction = diffuse_direction;
            emitter_density = branch * max(dot(n, direction), 0.0) / PI;
            if (LIGHT_TREE) {
                mis_origin = launch + gn * SURFACE_OFFSET;
                mis_normal = n;
            }
            throughput *= albedo * (1.0 - f) * (1.0 - metallic) / (1.0 - p);
            spread += 0.5;
        }
        throughput *= occlusion;
        // Mapped normals change shading; geometric normals keep rays outside the surface.
        if (dot(direction, gn) <= 0.0) break;
        origin = launch + gn * SURFACE_OFFSET;
        segment = 0.0;
        if (bounce >= (VERTEX_ROULETTE ? 1 : 2)) {
            const float survival = clamp(max_channel(throughput), 0.1, 0.95);
            if (random(rng) > survival) break;
            throughput /= survival;
        }
        ++bounce;
    }
    if (WATER_TRACE && water_index >= 0) {
        const vec3 body =
            water_color(uint(water_index), water_point, water_gn, water_n, water_view, water_width, water_spread);
        radiance += water_weight * body;
        if (water_guide) guides[index * 2u + 1u].xyz = sanitize_radiance(body) * g.tint;
    }
    return min(sanitize_radiance(radiance), vec3(FIREFLY_CLAMP));
}

vec3 trace_pixel(uvec2 pixel) {
    const uint index = pixel.y * camera.viewport.x + pixel.x;
    // Under Ray Reconstruction with the primary reused, the first sample writes the guide instead.
    if (!(reuse_rr_primary && camera.reconstruction.z > 0.5)) {
        if (camera.viewport.z == 0u) {
            write_pixel_guide(pixel, index);
        } else {
            const Guide kept = previous_guide_at(index);
            guides[index * 2u] = kept.normal_depth;
            guides[index * 2u + 1u] = kept.albedo_object;
        }
    }
    const uint samples = uint(camera.settings.z);
    vec3 sum = vec3(0.0);
    for (uint k = 0u; k < samples; ++k) sum += trace_sample(pixel, index, camera.temporal.x + k);
    if (camera.viewport.z > 0u) sum += accumulation[index].xyz * float(camera.viewport.z);
    return sanitize_radiance(sum / float(camera.viewport.z + samples));
}

// Whether the frame's bands were cut: both trace entry points then return at once.
bool trace_cut_now() { return trace_cut != 0u; }

void trace_main() {
    const uvec2 pixel = gl_GlobalInvocationID.xy;
    if (pixel.x >= camera.viewport.x || pixel.y >= camera.viewport.y || trace_cut_now()) return;
    accumulation[pixel.y * camera.viewport.x + pixel.x] = vec4(trace_pixel(pixel), 1.0);
}

// The post-reconstruction overlay: sprites and media of emitters that are not path traced and the
// direct light of transient point lights, added for the first reflective bounce after denoising,
// so that short-lived radiance never enters the accumulated history.
// Reads the base (surfaces, lighting, point lights), the traversal, the particle list and the march.

// Point lights with one shadow ray each.
vec3 shadowed_point_lighting(vec3 p, vec3 gn, vec3 n, vec3 v, vec3 albedo, float roughness, float metallic) {
    vec3 sum = vec3(0.0);
    const uint count = min(transient_lights.count.x, 32u);
    for (uint i = 0u; i < count; ++i) {
        const PointLight light = transient_lights.sources[i];
        const vec3 d = light.position_radius.xyz - p;
        const float len = length(d);
        if (len >= light.position_radius.w || len < 0.003 || dot(gn, d) <= 0.0) continue;
        const vec3 value = point_light_brdf(light, p, n, v, albedo, roughness, metallic);
        if (!any(greaterThan(value, vec3(0.0)))) continue;
        if (!trace_occluded(p + gn * SURFACE_OFFSET, d / len, max(len - 0.004, 0.001))) sum += value;
    }
    return sum;
}

// A sprite sample of a ray particle, premultiplied; additive sprites cover nothing.
vec4 secondary_particle_sample(RayParticle p, vec2 uv) {
    const uvec4 atlas = p.atlas;
    const uint columns = max(atlas.x, 1u), rows = max(atlas.y, 1u);
    const uint frame = min(uint(max(p.shape.x * p.shape.y, 0.0)), max(atlas.z, 1u) - 1u);
    const vec2 texture_size = vec2(textureSize(sampler2DArray(secondary_sprites, secondary_sprite_sampler), 0).xy);
    const vec2 tile = vec2(float(frame % columns), float(frame / columns));
    const vec2 tile_size = texture_size / vec2(float(columns), float(rows));
    const vec2 coordinate = (tile * tile_size + 0.5 + uv * (tile_size - 1.0)) / texture_size;
    const vec4 sprite = textureLod(sampler2DArray(secondary_sprites, secondary_sprite_sampler),
                                   vec3(coordinate, float(atlas.w)), 0.0);
    const float alpha = clamp(sprite.a * p.color.a, 0.0, 1.0);
    return vec4(sprite.rgb * p.color.rgb * alpha, (particle_flags(p) & PARTICLE_ALPHA) != 0u ? alpha : 0.0);
}

// The farthest exit from any transient light's sphere of influence along the ray, or 0.
float transient_light_reach(vec3 origin, vec3 direction) {
    float reach = 0.0;
    const uint count = min(transient_lights.count.x, 32u);
    for (uint i = 0u; i < count; ++i) {
        const vec4 sphere = transient_lights.sources[i].position_radius;
        const float along = dot(sphere.xyz - origin, direction);
        const vec3 nearest = origin + direction * along - sphere.xyz;
        const float disc = sphere.w * sphere.w - dot(nearest, nearest);
        if (disc > 0.0) reach = max(reach, along + sqrt(disc) + 0.001);
    }
    return min(reach, trace_distance());
}

// Along one reflected ray, what overlay particles and transient lights change in the static image.
vec3 secondary_particle_delta(vec3 origin, vec3 direction) {
    float limit = trace_distance();
    bool overlay_groups = false;
    for (uint g = 0u; g < 16u && !overlay_groups; ++g)
        overlay_groups = (particle_group_flags(g) & 2u) != 0u && particle_group_hit(g, origin, direction, limit);
    if (!overlay_groups) {
        limit = transient_light_reach(origin, direction);
        if (limit <= 0.0001) return vec3(0.0);
    }
    const Hit hit = trace_scene(origin, direction, limit, 2u);
    const bool lights = transient_lights.count.x > 0u;
    const vec3 hit_point = origin + direction * hit.distance;
    vec3 albedo = vec3(0.0), n = hit.normal, emission = vec3(0.0);
    float roughness = 0.85, metallic = 0.0, occlusion = 1.0;
    bool unlit = false;
    if (hit.index == -1) {
        albedo = ground_color(hit_point);
    } else if (hit.index >= 0) {
        const Object o = object_record(hit.index);
        const MaterialSurface surface = hit_surface(o, hit, hit_point, false);
        albedo = surface.color;
        n = surface.normal;
        emission = surface.emission;
        roughness = surface.roughness;
        metallic = surface.metallic;
        occlusion = surface.occlusion;
        unlit = o.surface_settings.w > 0.5;
    }
    vec3 dynamic_light = vec3(0.0);
    if (lights && hit.index != -2 && !unlit)
        dynamic_light = shadowed_point_lighting(hit_point, hit.normal, n, -direction, albedo, roughness, metallic);

    // Up to eight layers in distance order.
    float layer_distance[MEDIA_LAYERS];
    vec4 layer_value[MEDIA_LAYERS];
    for (uint k = 0u; k < MEDIA_LAYERS; ++k) {
        layer_distance[k] = hit.distance;
        layer_value[k] = vec4(0.0);
    }
    uint layers = 0u;
    const uint count = particle_record_count();
    for (uint i = 0u; i < count; ++i) {
        if (i % 16u == 0u) {
            const uint g = i / 16u;
            if ((particle_group_flags(g) & 2u) == 0u ||
                !particle_group_hit(g, origin, direction, layer_distance[MEDIA_LAYERS - 1u])) {
                i += 15u;
                continue;
            }
        }
        const RayParticle p = ray_particle(i);
        const uint flags = particle_flags(p);
        if ((flags & PARTICLE_INTEGRATED) != 0u || !(p.center_size.w > 0.0)) continue;
        float entry;
        vec4 value;
        if ((flags & PARTICLE_MEDIUM) != 0u) {
            const vec2 interval = volume_shape_interval(p.center_size, p.axis, origin, direction, hit.distance);
            if (!(interval.y > interval.x)) continue;
            entry = interval.x;
            value = particle_medium_value(p, origin, direction, hit.distance, true);
        } else {
            const vec3 to_centre = p.center_size.xyz - origin;
            const float along = dot(to_centre, direction);
            const float radius = p.center_size.w * 0.7072 + 0.0001;
            const vec3 off_line = to_centre - direction * along;
            if (dot(off_line, off_line) > radius * radius || along - radius >= layer_distance[MEDIA_LAYERS - 1u] ||
                (along < 0.0 && dot(to_centre, to_centre) > radius * radius))
                continue;
            if (dot(to_centre, to_centre) < 1e-6) continue;
            const vec3 facing = normalize(to_centre);
            const bool axis_aligned = p.shape.w > 0.5;
            vec3 up = axis_aligned ? p.axis.xyz : vec3(0.0, 1.0, 0.0);
            if (abs(dot(up, facing)) > 0.999) up = vec3(1.0, 0.0, 0.0);
            const vec3 right = normalize(cross(facing, up));
            vec3 normal;
            if (axis_aligned) {
                normal = normalize(cross(right, up));
            } else {
                up = normalize(cross(right, facing));
                normal = facing;
            }
            const float denominator = dot(direction, normal);
            if (abs(denominator) < 1e-6) continue;
            const float t = dot(p.center_size.xyz - origin, normal) / denominator;
            if (!(t > 0.0001 && t < layer_distance[MEDIA_LAYERS - 1u])) continue;
            const vec3 offset = origin + direction * t - p.center_size.xyz;
            const vec2 uv = vec2(dot(offset, right), dot(offset, up)) / p.center_size.w + 0.5;
            if (any(lessThan(uv, vec2(0.0))) || any(greaterThan(uv, vec2(1.0)))) continue;
            value = secondary_particle_sample(p, uv);
            if (p.axis.w > 0.0) value *= clamp((hit.distance - t) / p.axis.w, 0.0, 1.0);
            if (!any(greaterThan(value.rgb, vec3(0.0))) && value.a <= 0.0) continue;
            entry = t;
        }
        if (entry >= layer_distance[MEDIA_LAYERS - 1u]) continue;
        // A new layer goes after equal distances.
        int k = int(MEDIA_LAYERS) - 1;
        while (k > 0 && layer_distance[k - 1] > entry) {
            layer_distance[k] = layer_distance[k - 1];
            layer_value[k] = layer_value[k - 1];
            --k;
        }
        layer_distance[k] = entry;
        layer_value[k] = value;
        layers = min(layers + 1u, MEDIA_LAYERS);
    }
    vec3 radiance = vec3(0.0);
    float transmission = 1.0;
    for (uint k = 0u; k < layers; ++k) {
        radiance += layer_value[k].rgb * transmission;
        transmission *= 1.0 - layer_value[k].a;
    }
    if (transmission >= 0.99999) return radiance + dynamic_light;

    // The static radiance the alpha sprites now hide.
    vec3 background;
    if (hit.index == -2) {
        background = sky(direction);
    } else if (unlit) {
        background = albedo + emission;
    } else {
        const vec3 v = -direction;
        background = (hit.index >= 0 ? emission : vec3(0.0)) +
                     lighting(hit_point, n, v, albedo, roughness, metallic, occlusion) -
                     point_lighting(hit_point, n, v, albedo, roughness, metallic);
    }
    return radiance + transmission * dynamic_light - background * (1.0 - transmission);
}

// The display colour after reconstruction.
vec3 transient_overlay(uvec2 pixel, vec3 background) {
    const bool lights = transient_lights.count.x > 0u;
    if (particle_list_count(0u) == 0u && !lights) return background;
    // The reconstruction output is de-jittered: the display ray goes through the pixel centre.
    const vec3 direction = ray_direction(vec2(pixel) + 0.5);
    const vec3 origin = camera.position.xyz;
    const uint index = pixel.y * camera.viewport.x + pixel.x;
    const vec4 guide_albedo = guides[index * 2u + 1u];
    Hit hit;
    vec3 point, albedo, n;
    float roughness = 0.85, metallic = 0.0;
    if (reuse_rr_primary && camera.reconstruction.z > 0.5 && guide_albedo.w != -3.0) {
        // The frame's first sample kept the jittered primary hit: its depth moves onto the display
        // ray through the guide's tangent plane, exact on flat surfaces.
        const vec4 guide_normal = guides[index * 2u];
        n = guide_normal.xyz;
        const vec3 jittered = ray_direction(vec2(pixel) + 0.5 + camera.reconstruction.xy);
        const float depth =
            guide_normal.w * clamp(dot(jittered, n) / min(dot(direction, n), -0.001), 0.9, 1.1);
        hit = Hit(depth, int(guide_albedo.w), n, -1, vec2(0.0));
        point = origin + direction * depth;
        albedo = guide_albedo.rgb;
        roughness = history[index].x;
        metallic = history[index].y;
    } else {
        // Portable guides are unjittered, but their history holds radiance, and a particle guide
        // hides the surface behind it: the display ray is traced again.
        hit = trace_scene(origin, direction, trace_distance(), 1u);
        point = origin + direction * hit.distance;
        albedo = ground_color(point);
        n = hit.normal;
        if (hit.index >= 0) {
            const MaterialSurface surface = hit_surface(object_record(hit.index), hit, point, true);
            albedo = surface.color;
            n = surface.normal;
            roughness = surface.roughness;
            metallic = surface.metallic;
        }
    }
    if (hit.index == -2) return background;
    bool water = false;
    if (hit.index >= 0) {
        const Object o = object_record(hit.index);
        if (o.surface_settings.w > 0.5) return background;
        water = o.emissive.w > 0.5;
    }
    vec3 colour = background;
    if (lights) colour += shadowed_point_lighting(point, hit.normal, n, -direction, albedo, roughness, metallic);
    if (hit.index < 0) return colour;
    const vec3 reflected = reflect(direction, n);
    if (dot(reflected, hit.normal) <= 0.0) return colour;
    const vec3 f0 = water ? vec3(0.0204) : mix(vec3(0.04), albedo, metallic);
    const vec3 factor =
        rough_fresnel(max(dot(n, -direction), 0.0), f0, roughness) * (1.0 - roughness) * (1.0 - roughness);
    if (max_channel(factor) < 0.0001) return colour;
    return max(colour + factor * secondary_particle_delta(point + hit.normal * SURFACE_OFFSET, reflected), vec3(0.0));
}

// Temporal accumulation and denoise: temporal_main keeps a per-pixel radiance history that may
// survive camera motion, present_main filters it for display into the linear HDR target.
// Reads the camera record, ray_direction and the objects of the path-tracer base, and the
// group 2 buffers (accumulation, guides, previous guides and histories, output image).

const float GUIDE_SKY = -2.0;

float radiance_luminance(vec3 c) { return dot(c, vec3(0.2126, 0.7152, 0.0722)); }

void temporal_main() {
    const uvec2 pixel = gl_GlobalInvocationID.xy;
    const uvec2 size = camera.viewport.xy;
    if (pixel.x >= size.x || pixel.y >= size.y) return;
    const uint index = pixel.y * size.x + pixel.x;
    const Guide center = guide_at(index);
    const vec3 current = accumulation_at(index).xyz;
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
            const vec4 h = previous_history_at(tap_index);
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
            const vec3 neighbour = accumulation_at(i).xyz;
            low = min(low, neighbour);
            high = max(high, neighbour);
        }
    }
    radiance = clamp(radiance, low, high);
    float retained = min(count, camera.settings.z * 7.0) * min(weights, 1.0);
    if (center.albedo_object.w >= 0.0) {
        const Object o = object_record(uint(center.albedo_object.w));
        // Glossy surfaces keep less history: primary-hit motion cannot follow reflections.
        retained *= mix(1.0, 0.3, o.material.y * (1.0 - o.material.x));
        if (o.emissive.w > 0.5) retained = min(retained, camera.settings.z);
    }
    history[index] =
        vec4((current * sample_count + radiance * retained) / (sample_count + retained), sample_count + retained);
}

// The preview weight with the depth scale's reciprocal; the three exponentials are one, and the
// 32nd power five squarings.
float preview_weight(Guide c, Guide n, float inverse_depth_scale, ivec2 offset) {
    if (c.albedo_object.w != n.albedo_object.w) return 0.0;
    const vec3 delta = c.albedo_object.xyz - n.albedo_object.xyz;
    float facing = max(dot(c.normal_depth.xyz, n.normal_depth.xyz), 0.0);
    facing *= facing;
    facing *= facing;
    facing *= facing;
    facing *= facing;
    facing *= facing;
    const float w = facing * exp(-abs(c.normal_depth.w - n.normal_depth.w) * inverse_depth_scale -
                                 64.0 * dot(delta, delta) - float(offset.x * offset.x + offset.y * offset.y) / 4.0);
    return finite1(w) ? w : 0.0;
}

void present_main() {
    const uvec2 pixel = gl_GlobalInvocationID.xy;
    const uvec2 size = camera.viewport.xy;
    if (pixel.x >= size.x || pixel.y >= size.y) return;
    const uint index = pixel.y * size.x + pixel.x;
    const vec4 own = history_at(index);
    vec3 color = sanitize_radiance(own.xyz);
    const Guide center = guide_at(index);
    if (camera.settings.w > 0.5 && center.albedo_object.w != GUIDE_SKY) {
        const float inverse_depth_scale = 1.0 / max(center.normal_depth.w * 4.0 / float(size.y), 0.005);
        // Pass 1: the neighbourhood's robust level, in tone-mapped space. Each neighbour's weight,
        // clamped radiance and luminance are kept for pass 2 (weight 0 for one it skips), so its
        // guide and history are read once and its luminance computed once: a CPU device runs every
        // step of both passes for every neighbour.
        float weight[25], luminance[25];
        vec3 value[25];
        float level = 0.0, level_weights = 0.0;
        [[unroll]] for (int y = -2; y <= 2; ++y) {
            const int row = int(pixel.y) + y;
            const bool row_inside = row >= 0 && row < int(size.y);
            [[unroll]] for (int x = -2; x <= 2; ++x) {
                const int k = (y + 2) * 5 + x + 2;
                weight[k] = 0.0;
                value[k] = vec3(0.0);
                luminance[k] = 0.0;
                const int column = int(pixel.x) + x;
                if (!row_inside || column < 0 || column >= int(size.x)) continue;
                const uint i = uint(row) * size.x + uint(column);
                const float w = preview_weight(center, guide_at(i), inverse_depth_scale, ivec2(x, y));
                const vec3 v = history_at(i).xyz;
                if (w <= 0.0 || !finite3(v)) continue;
                weight[k] = w;
                // Finite here, so sanitising is the clamp at 0.
                value[k] = max(v, vec3(0.0));
                luminance[k] = max(radiance_luminance(v), 0.0);
                const float l = luminance[k] * camera.settings.x;
                const float share = w / (1.0 + l);
                level += share * l;
                level_weights += share;
            }
        }
        const float exposure = max(camera.settings.x, 1e-6);
        const float ceiling =
            4.0 * max(level / max(level_weights, 1e-6), radiance_luminance(color) * exposure) / exposure + 1e-4;
        // Pass 2: the filter, with each neighbour clamped to a multiple of that level.
        vec3 sum = vec3(0.0);
        float weights = 0.0;
        [[unroll]] for (int k = 0; k < 25; ++k) {
            const float w = weight[k];
            if (w <= 0.0) continue;
            sum += value[k] * min(1.0, ceiling / max(luminance[k], 1e-6)) * w;
            weights += w;
        }
        // The filter fades out as samples accumulate.
        const float strength = 1.0 / (1.0 + own.w / 128.0);
        if (weights > 0.0) color = mix(color, sum / weights, strength);
    }
    if (TRANSIENT_OVERLAY) color = transient_overlay(pixel, color);
    imageStore(output_image, ivec2(pixel), vec4(sanitize_radiance(color), 1.0));
}
