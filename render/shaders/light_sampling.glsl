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

vec4 light_entry(uint entry) { return geometry_data[camera.lights.z + entry * 2u]; }
uvec4 light_source(uint entry) { return floatBitsToUint(geometry_data[camera.lights.z + entry * 2u + 1u]); }
uint light_word(uint word) {
    const vec4 row = geometry_data[word / 4u];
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
    return LightNodeRecord(geometry_data[base], geometry_data[base + 1u], floatBitsToUint(geometry_data[base + 2u]));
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
        const Object o = objects[source.x];
        float density = 0.0;
        if (kind == LIGHT_TRIANGLE) {
            const uint t = source.y;
            const vec3 p0 = (o.model * vec4(geometry_data[t * 12u].xyz, 1.0)).xyz;
            const vec3 e1 = (o.model * vec4(geometry_data[t * 12u + 1u].xyz, 1.0)).xyz - p0;
            const vec3 e2 = (o.model * vec4(geometry_data[t * 12u + 2u].xyz, 1.0)).xyz - p0;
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
        const vec4 r0 = geometry_data[base], ra = geometry_data[base + 1u], rb = geometry_data[base + 2u],
                   rc = geometry_data[base + 3u];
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
        const Object o = objects[light_source(chosen.entry).x];
        const vec4 emitted = emitter_sample(o, chosen.triangle, chosen.bary, chosen.point, chosen.normal);
        radiance = emitted.rgb;
        const float s = o.surface_settings.y;
        if (s != 0.0) {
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
        const vec3 a = geometry_data[t * 12u].xyz;
        const vec3 world_a = (o.model * vec4(a, 1.0)).xyz;
        const vec3 e1 = (o.model * vec4(geometry_data[t * 12u + 1u].xyz, 1.0)).xyz - world_a;
        const vec3 e2 = (o.model * vec4(geometry_data[t * 12u + 2u].xyz, 1.0)).xyz - world_a;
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
