#extension GL_EXT_ray_query : require
// Hardware traversal: trace_scene, trace_occluded and trace_transmittance answered with ray
// queries over the static and the animated TLAS; procedural instances (boxes, spheres, meshes
// without a BLAS) are intersected by the software shape tests.
@{0}
layout(set = 0, binding = 4) uniform accelerationStructureEXT scene_acceleration;
layout(set = 0, binding = 5) uniform accelerationStructureEXT dynamic_acceleration;
layout(constant_id = ZEREL_CONSTANT_ID_HARDWARE_ONLY) const bool HARDWARE_ONLY = false;
layout(constant_id = ZEREL_CONSTANT_ID_DYNAMIC_TLAS) const bool DYNAMIC_TLAS = false;

const uint OBJECT_INDEX = 0x7fffffu;
const uint PROXY_INSTANCE = 0x800000u;
bool probe_shadow = false;

// Without the dynamic structure or HARDWARE_ONLY, one pipeline serves both modes.
bool software_frame() { return !DYNAMIC_TLAS && !HARDWARE_ONLY && camera.temporal.z == 0u; }

uint trace_flags() { return camera_ray ? gl_RayFlagsCullBackFacingTrianglesEXT : gl_RayFlagsNoneEXT; }

Hit candidate_hit(vec3 origin, vec3 direction, float maximum, uint index) {
    if (!HARDWARE_ONLY) return object_hit(origin, direction, maximum, index);
    if (is_mesh(objects[index])) return miss_hit(maximum);
    return analytic_hit(origin, direction, maximum, index);
}

bool candidate_occludes(vec3 origin, vec3 direction, float maximum, uint index) {
    if (!HARDWARE_ONLY) return object_occludes(origin, direction, maximum, index);
    if (is_mesh(objects[index]) || (flag_word(objects[index]) & 4u) == 0u) return false;
    return analytic_hit(origin, direction, maximum, index).index >= 0;
}

// The mesh triangle of a candidate: its record and barycentrics, with the mirrored copy of a
// two-sided BLAS mapped back (b and c swapped). Split parts are not built as BLASes here.
struct HardwareTriangle {
    uint triangle;
    vec3 w;
    bool core;
};

HardwareTriangle hardware_triangle(Object o, uint custom, uint geometry, uint primitive, vec2 bary) {
    const bool proxy = (custom & PROXY_INSTANCE) != 0u;
    const bool split = (o.geometry.z & 0x80000000u) != 0u;
    uint first = 0u, count = o.geometry.z & 0x7fffffffu, records = o.geometry.y;
    // An alpha-cut part's header slot holds the core count and the proxy's record slot.
    if (proxy) {
        records = floatBitsToUint(geometry_row((o.geometry.y - 1u) * 12u).y);
        count = 0xffffffffu;
    } else if (geometry != 0u) {
        first = count;
        count = floatBitsToUint(geometry_row((o.geometry.y - 1u) * 12u).x);
    }
    const bool mirrored = primitive >= count;
    const uint local = first + (mirrored ? primitive - count : primitive);
    const vec2 b = mirrored ? bary.yx : bary;
    const vec3 w = vec3(1.0 - b.x - b.y, b.x, b.y);
    if (!(split || proxy)) return HardwareTriangle(o.geometry.y + local, w, geometry != 0u);
    // A sub-triangle record: the parent triangle, then the (b, c) weights of its three corners.
    const vec4 r0 = geometry_row(records * 12u + local * 2u), r1 = geometry_row(records * 12u + local * 2u + 1u);
    const vec2 parent = r0.yz * w.x + vec2(r0.w, r1.x) * w.y + r1.yz * w.z;
    return HardwareTriangle(floatBitsToUint(r0.x), vec3(1.0 - parent.x - parent.y, parent),
                            geometry != 0u || proxy);
}

// Facing and coverage of a triangle candidate at distance t.
bool hardware_candidate_accepts(rayQueryEXT query, vec3 origin, vec3 direction, float maximum) {
    const float t = rayQueryGetIntersectionTEXT(query, false);
    if (t <= 0.0001 || t >= maximum) return false;
    const uint custom = uint(rayQueryGetIntersectionInstanceCustomIndexEXT(query, false));
    const Object o = objects[custom & OBJECT_INDEX];
    const HardwareTriangle h = hardware_triangle(o, custom, uint(rayQueryGetIntersectionGeometryIndexEXT(query, false)),
                                                 uint(rayQueryGetIntersectionPrimitiveIndexEXT(query, false)),
                                                 rayQueryGetIntersectionBarycentricsEXT(query, false));
    const vec3 a = triangle_row(h.triangle, 0u).xyz, b = triangle_row(h.triangle, 1u).xyz,
               c = triangle_row(h.triangle, 2u).xyz;
    const vec3 rd = (o.inverse_model * vec4(direction, 0.0)).xyz;
    if (culls_back_faces(o) && dot(cross(b - a, c - a), rd) >= 0.0) return false;
    if (alpha_tested(o) && !h.core) {
        // Profiling probes: 2 accepts coverage-tested candidates untested, 4 does so for shadow rays.
        if ((ALPHA_PROBE & 2u) != 0u || ((ALPHA_PROBE & 4u) != 0u && probe_shadow)) return true;
        const vec3 local = safe_normalize(cross(b - a, c - a), vec3(0.0, 1.0, 0.0));
        const vec3 normal = safe_normalize(transpose(mat3(o.inverse_model)) * local, vec3(0.0, 1.0, 0.0));
        const vec2 uv = mesh_alpha_uv(o, h.triangle, h.w, origin + direction * t, normal);
        const float vertex_alpha = triangle_row(h.triangle, 9u).w * h.w.x + triangle_row(h.triangle, 10u).w * h.w.y +
                                   triangle_row(h.triangle, 11u).w * h.w.z;
        float coverage =
            sample_map_level(MAP_ALBEDO, uv, o.texture_info.x, 0.0).a * o.surface_settings.x * vertex_alpha;
        // 64 repeats the triangle load and the fetch, 128 the fetch alone; the result is unchanged.
        if ((ALPHA_PROBE & 192u) != 0u) {
            float again_alpha = vertex_alpha;
            if ((ALPHA_PROBE & 64u) != 0u)
                again_alpha = triangle_row(h.triangle, 9u).w * h.w.x + triangle_row(h.triangle, 10u).w * h.w.y +
                              triangle_row(h.triangle, 11u).w * h.w.z;
            coverage = min(coverage, sample_map_level(MAP_ALBEDO, uv, o.texture_info.x, 0.0).a *
                                         o.surface_settings.x * again_alpha);
        }
        if (!coverage_accepts(o, coverage, ray_coverage_noise(direction, t))) return false;
    }
    return true;
}

// The committed triangle's full hit, computed once.
Hit hardware_triangle_hit(rayQueryEXT query, vec3 direction, float t) {
    const uint custom = uint(rayQueryGetIntersectionInstanceCustomIndexEXT(query, true));
    const uint index = custom & OBJECT_INDEX;
    const Object o = objects[index];
    const HardwareTriangle h = hardware_triangle(o, custom, uint(rayQueryGetIntersectionGeometryIndexEXT(query, true)),
                                                 uint(rayQueryGetIntersectionPrimitiveIndexEXT(query, true)),
                                                 rayQueryGetIntersectionBarycentricsEXT(query, true));
    const vec3 a = triangle_row(h.triangle, 0u).xyz, b = triangle_row(h.triangle, 1u).xyz,
               c = triangle_row(h.triangle, 2u).xyz;
    const vec3 shading = triangle_row(h.triangle, 3u).xyz * h.w.x + triangle_row(h.triangle, 4u).xyz * h.w.y +
                         triangle_row(h.triangle, 5u).xyz * h.w.z;
    const vec3 local = safe_normalize(shading, safe_normalize(cross(b - a, c - a), vec3(0.0, 1.0, 0.0)));
    const vec3 normal = safe_normalize(transpose(mat3(o.inverse_model)) * local, vec3(0.0, 1.0, 0.0));
    return Hit(t, int(index), turned_against(normal, direction), int(h.triangle), h.w.yz);
}

Hit trace_acceleration(accelerationStructureEXT tlas, vec3 origin, vec3 direction, Hit initial, uint mask) {
    Hit best = initial;
    rayQueryEXT query;
    rayQueryInitializeEXT(query, tlas, trace_flags(), mask, origin, 0.0001, direction, initial.distance);
    while (rayQueryProceedEXT(query)) {
        const uint custom = uint(rayQueryGetIntersectionInstanceCustomIndexEXT(query, false));
        if (rayQueryGetIntersectionTypeEXT(query, false) == gl_RayQueryCandidateIntersectionAABBEXT) {
            const Hit hit = candidate_hit(origin, direction, best.distance, custom & OBJECT_INDEX);
            const float t = hit.distance;
            if (hit.index >= 0) {
                best = hit;
                rayQueryGenerateIntersectionEXT(query, t);
            }
        } else if (hardware_candidate_accepts(query, origin, direction, best.distance)) {
            rayQueryConfirmIntersectionEXT(query);
        }
    }
    const uint committed = rayQueryGetIntersectionTypeEXT(query, true);
    if (committed == gl_RayQueryCommittedIntersectionTriangleEXT) {
        const uint index = uint(rayQueryGetIntersectionInstanceCustomIndexEXT(query, true)) & OBJECT_INDEX;
        const float t = rayQueryGetIntersectionTEXT(query, true);
        if (is_mesh(objects[index])) return hardware_triangle_hit(query, direction, t);
        return candidate_hit(origin, direction, initial.distance, index);
    }
    return best;
}

Hit trace_scene(vec3 origin, vec3 direction, float maximum, uint visibility) {
    camera_ray = visibility == 1u;
    probe_shadow = false;
    if (software_frame()) return trace_scene_software(origin, direction, maximum, visibility);
    Hit best = ground_hit(origin, direction, maximum);
    const bool wide = trace_wide;
    trace_wide = false;
    if (camera.viewport.w == 0u) return best;
    const uint mask = visibility == 2u && wide ? 0x10u : visibility;
    best = trace_acceleration(scene_acceleration, origin, direction, best, mask);
    if (DYNAMIC_TLAS) best = trace_acceleration(dynamic_acceleration, origin, direction, best, mask);
    return best;
}

bool occluded_acceleration(accelerationStructureEXT tlas, vec3 origin, vec3 direction, float maximum) {
    rayQueryEXT query;
    rayQueryInitializeEXT(query, tlas, trace_flags() | gl_RayFlagsTerminateOnFirstHitEXT, 4u, origin, 0.0001,
                          direction, maximum);
    while (rayQueryProceedEXT(query)) {
        const uint custom = uint(rayQueryGetIntersectionInstanceCustomIndexEXT(query, false));
        if (rayQueryGetIntersectionTypeEXT(query, false) == gl_RayQueryCandidateIntersectionAABBEXT) {
            if (candidate_occludes(origin, direction, maximum, custom & OBJECT_INDEX)) return true;
        } else if (hardware_candidate_accepts(query, origin, direction, maximum)) {
            return true;
        }
    }
    return rayQueryGetIntersectionTypeEXT(query, true) != gl_RayQueryCommittedIntersectionNoneEXT;
}

bool trace_occluded(vec3 origin, vec3 direction, float maximum) {
    camera_ray = false;
    probe_shadow = true;
    if (software_frame()) return trace_occluded_software(origin, direction, maximum);
    if (ground_hit(origin, direction, maximum).index == -1) return true;
    if (camera.viewport.w == 0u) return false;
    if (occluded_acceleration(scene_acceleration, origin, direction, maximum)) return true;
    return DYNAMIC_TLAS && occluded_acceleration(dynamic_acceleration, origin, direction, maximum);
}

vec3 candidate_glass_transmittance(vec3 origin, vec3 direction, float maximum, uint index) {
    vec3 result = vec3(1.0);
    float start = 0.0;
    for (int crossing = 0; crossing < 8; ++crossing) {
        const Hit hit = candidate_hit(origin + direction * start, direction, maximum - start, index);
        if (hit.index < 0) break;
        result *= glass_crossing(objects[index], abs(dot(hit.normal, direction)));
        start += hit.distance;
    }
    return result;
}

vec3 transmittance_acceleration(accelerationStructureEXT tlas, vec3 origin, vec3 direction, float maximum) {
    vec3 result = vec3(1.0);
    rayQueryEXT query;
    rayQueryInitializeEXT(query, tlas, trace_flags() | gl_RayFlagsTerminateOnFirstHitEXT, 4u, origin, 0.0001,
                          direction, maximum);
    while (rayQueryProceedEXT(query)) {
        const uint index = uint(rayQueryGetIntersectionInstanceCustomIndexEXT(query, false)) & OBJECT_INDEX;
        const Object o = objects[index];
        const bool procedural =
            rayQueryGetIntersectionTypeEXT(query, false) == gl_RayQueryCandidateIntersectionAABBEXT;
        if (o.optics.x > 0.0) {
            // Glass is never confirmed; mirrored copies of a two-sided BLAS are skipped.
            if (procedural) {
                result *= candidate_glass_transmittance(origin, direction, maximum, index);
            } else if (uint(rayQueryGetIntersectionPrimitiveIndexEXT(query, false)) < (o.geometry.z & 0x7fffffffu)) {
                const HardwareTriangle h =
                    hardware_triangle(o, index, 0u, uint(rayQueryGetIntersectionPrimitiveIndexEXT(query, false)),
                                      rayQueryGetIntersectionBarycentricsEXT(query, false));
                const vec3 a = triangle_row(h.triangle, 0u).xyz, b = triangle_row(h.triangle, 1u).xyz,
                           c = triangle_row(h.triangle, 2u).xyz;
                const vec3 n = safe_normalize(transpose(mat3(o.inverse_model)) * cross(b - a, c - a),
                                              vec3(0.0, 1.0, 0.0));
                const vec3 rd = (o.inverse_model * vec4(direction, 0.0)).xyz;
                if (!(culls_back_faces(o) && dot(cross(b - a, c - a), rd) >= 0.0))
                    result *= glass_crossing(o, abs(dot(n, direction)));
            }
            if (all(equal(result, vec3(0.0)))) rayQueryTerminateEXT(query);
        } else if (procedural ? candidate_occludes(origin, direction, maximum, index)
                              : hardware_candidate_accepts(query, origin, direction, maximum)) {
            return vec3(0.0);
        }
    }
    if (rayQueryGetIntersectionTypeEXT(query, true) != gl_RayQueryCommittedIntersectionNoneEXT) return vec3(0.0);
    return result;
}

vec3 trace_transmittance(vec3 origin, vec3 direction, float maximum) {
    camera_ray = false;
    probe_shadow = true;
    if (software_frame()) return trace_transmittance_software(origin, direction, maximum);
    if (ground_hit(origin, direction, maximum).index == -1) return vec3(0.0);
    if (camera.viewport.w == 0u) return vec3(1.0);
    vec3 result = transmittance_acceleration(scene_acceleration, origin, direction, maximum);
    if (DYNAMIC_TLAS && any(greaterThan(result, vec3(0.0))))
        result *= transmittance_acceleration(dynamic_acceleration, origin, direction, maximum);
    return result;
}
