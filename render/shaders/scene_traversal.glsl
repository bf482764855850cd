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
    const Node nx = nodes[node], ny = nodes[node + 1u], nz = nodes[node + 2u];
    const vec4 lx = (nx.low - o.x) * inv.x, hx = (nx.high - o.x) * inv.x;
    const vec4 ly = (ny.low - o.y) * inv.y, hy = (ny.high - o.y) * inv.y;
    const vec4 lz = (nz.low - o.z) * inv.z, hz = (nz.high - o.z) * inv.z;
    const vec4 near = max(max(max(min(lx, hx), min(ly, hy)), min(lz, hz)), vec4(0.0));
    const vec4 far = min(min(max(lx, hx), max(ly, hy)), max(lz, hz));
    const bvec4 hit = bvec4(uvec4(greaterThanEqual(far, near)) & uvec4(lessThanEqual(near, vec4(limit))) &
                            uvec4(notEqual(nx.data, uvec4(BVH_EMPTY))));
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

float box_entry(vec3 low, vec3 high, vec3 o, vec3 safe_dir, float limit) {
    const vec3 inv = 1.0 / safe_dir;
    const vec3 a = (low - o) * inv, b = (high - o) * inv;
    const vec3 lo = min(a, b), hi = max(a, b);
    const float near = max(max(max(lo.x, lo.y), lo.z), 0.0);
    const float far = min(min(hi.x, hi.y), hi.z);
    return (far < near || near > limit) ? -1.0 : near;
}

bool culls_back_faces(Object o) {
    return o.surface_settings.z > 1.5 || (camera_ray && o.surface_settings.z < 0.5);
}

vec3 turned_against(vec3 n, vec3 direction) { return dot(n, direction) > 0.0 ? -n : n; }

vec4 triangle_row(uint triangle, uint row) { return geometry_data[triangle * 12u + row]; }

// The alpha-test UV of a triangle: UV0 (scaled and offset), or the projected frame (at the world
// point and normal) when compiled in.
vec2 mesh_alpha_uv(Object o, uint triangle, vec3 w, vec3 point, vec3 normal) {
    if ((UV_MODES & 8u) != 0u) {
        const uint mode = uv_mode(o);
        if (mode != 0u) return projected_surface_frame(o, point, normal, mode).uv;
    }
    const vec4 a = triangle_row(triangle, 0u), b = triangle_row(triangle, 1u), c = triangle_row(triangle, 2u);
    const vec4 na = triangle_row(triangle, 3u), nb = triangle_row(triangle, 4u), nc = triangle_row(triangle, 5u);
    const vec2 uv = vec2(a.w, b.w) * w.x + vec2(c.w, na.w) * w.y + vec2(nb.w, nc.w) * w.z;
    return uv * o.texture_info.y + uv_offset(o);
}

Hit mesh_hit(vec3 origin, vec3 direction, float maximum, uint index, bool any_hit) {
    const Object o = objects[index];
    Hit best = miss_hit(maximum);
    if (o.geometry.z == 0u) return best;
    const vec3 ro = (o.inverse_model * vec4(origin, 1.0)).xyz;
    const vec3 rd = (o.inverse_model * vec4(direction, 0.0)).xyz;
    const vec3 inv = 1.0 / safe_direction(rd, 1e-8);
    const bool culls = culls_back_faces(o);
    const float rd_length = length(rd);
    uint stack_ref[BVH_STACK];
    float stack_entry[BVH_STACK];
    int top = 0;
    stack_ref[0] = o.geometry.x;
    stack_entry[0] = 0.0;
    top = 1;
    while (top > 0) {
        --top;
        const uint ref = stack_ref[top];
        if (stack_entry[top] > best.distance) continue;
        if (ref < BVH_LEAF) {
            vec4 d = wide_children(ref, ro, inv, best.distance);
            uvec4 c = nodes[ref].data;
            far_to_near(d, c);
            for (int lane = 0; lane < 4; ++lane) {
                if (d[lane] >= 0.0 && top < BVH_STACK) {
                    stack_ref[top] = c[lane];
                    stack_entry[top] = d[lane];
                    ++top;
                }
            }
            continue;
        }
        const uint triangle = ref & ~BVH_LEAF;
        const vec3 a = triangle_row(triangle, 0u).xyz, b = triangle_row(triangle, 1u).xyz,
                   c = triangle_row(triangle, 2u).xyz;
        const vec3 e1 = b - a, e2 = c - a;
        const vec3 p = cross(rd, e2);
        const float det = dot(e1, p);
        if (abs(det) <= 1e-8 * max(length(e1) * length(e2) * rd_length, 1e-30)) continue;
        if (det < 0.0 && culls) continue;
        const vec3 s = ro - a;
        const float u = dot(s, p) / det;
        const vec3 q = cross(s, e1);
        const float v = dot(rd, q) / det;
        const float t = dot(e2, q) / det;
        if (u < 0.0 || v < 0.0 || u + v > 1.0 || t <= 0.0001 || t >= best.distance) continue;
        const vec3 w = vec3(1.0 - u - v, u, v);
        const vec3 shading = triangle_row(triangle, 3u).xyz * w.x + triangle_row(triangle, 4u).xyz * w.y +
                             triangle_row(triangle, 5u).xyz * w.z;
        const vec3 local = safe_normalize(shading, safe_normalize(cross(e1, e2), vec3(0.0, 1.0, 0.0)));
        const vec3 normal = safe_normalize(transpose(mat3(o.inverse_model)) * local, vec3(0.0, 1.0, 0.0));
        if (o.surface_settings.y != 0.0) {
            const vec2 uv = mesh_alpha_uv(o, triangle, w, origin + direction * t, normal);
            const float vertex_alpha = triangle_row(triangle, 9u).w * w.x + triangle_row(triangle, 10u).w * w.y +
                                       triangle_row(triangle, 11u).w * w.z;
            const float coverage =
                sample_map_level(MAP_ALBEDO, uv, o.texture_info.x, 0.0).a * o.surface_settings.x * vertex_alpha;
            if (!coverage_accepts(o, coverage, ray_coverage_noise(direction, t))) continue;
        }
        best = Hit(t, int(index), turned_against(normal, direction), int(triangle), vec2(u, v));
        if (any_hit) break;
    }
    return best;
}

Hit analytic_hit(vec3 origin, vec3 direction, float maximum, uint index) {
    const Object o = objects[index];
    const vec3 ro = (o.inverse_model * vec4(origin, 1.0)).xyz;
    const vec3 rd = (o.inverse_model * vec4(direction, 0.0)).xyz;
    float t = -1.0;
    vec3 local = vec3(0.0, 1.0, 0.0);
    if (is_sphere(o)) {
        const float a = dot(rd, rd);
        const float b = dot(ro, rd);
        const float disc = b * b - a * (dot(ro, ro) - 0.25);
        if (disc >= 0.0) {
            const float root = sqrt(disc);
            t = (-b - root) / a;
            if (t < 0.0001) t = (-b + root) / a;
            local = normalize(ro + rd * t);
        }
    } else {
        const vec3 inv = 1.0 / safe_direction(rd, 1e-7);
        const vec3 l = (vec3(-0.5) - ro) * inv, h = (vec3(0.5) - ro) * inv;
        const vec3 lo = min(l, h), hi = max(l, h);
        const float near = max(max(lo.x, lo.y), lo.z);
        const float far = min(min(hi.x, hi.y), hi.z);
        if (far >= near && far > 0.0001) {
            t = near > 0.0001 ? near : far;
            const vec3 p = ro + rd * t;
            const vec3 m = abs(p);
            if (m.x >= m.y && m.x >= m.z) local = vec3(p.x < 0.0 ? -1.0 : 1.0, 0.0, 0.0);
            else if (m.y >= m.z) local = vec3(0.0, p.y < 0.0 ? -1.0 : 1.0, 0.0);
            else local = vec3(0.0, 0.0, p.z < 0.0 ? -1.0 : 1.0);
        }
    }
    if (!(t > 0.0001 && t < maximum)) return miss_hit(maximum);
    const vec3 normal = safe_normalize(transpose(mat3(o.inverse_model)) * local, vec3(0.0, 1.0, 0.0));
    if (o.surface_settings.y != 0.0) {
        const vec2 uv = surface_frame(o, origin + direction * t, normal).uv;
        const float coverage = sample_map_level(MAP_ALBEDO, uv, o.texture_info.x, 0.0).a * o.surface_settings.x;
        // A rejected shape is a miss as a whole: the ray does not go on to its far side.
        if (!coverage_accepts(o, coverage, ray_coverage_noise(direction, t))) return miss_hit(maximum);
    }
    return Hit(t, int(index), turned_against(normal, direction), -1, vec2(0.0));
}

Hit object_hit(vec3 origin, vec3 direction, float maximum, uint index) {
    if (is_mesh(objects[index])) return mesh_hit(origin, direction, maximum, index, false);
    return analytic_hit(origin, direction, maximum, index);
}

bool object_occludes(vec3 origin, vec3 direction, float maximum, uint index) {
    if ((flag_word(objects[index]) & 4u) == 0u) return false;
    if (is_mesh(objects[index])) return mesh_hit(origin, direction, maximum, index, true).index >= 0;
    return analytic_hit(origin, direction, maximum, index).index >= 0;
}

// Every crossing of one glass object along the segment (a box gives its entry and its exit).
vec3 glass_transmittance(vec3 origin, vec3 direction, float maximum, uint index) {
    vec3 result = vec3(1.0);
    float start = 0.0;
    for (int crossing = 0; crossing < 8; ++crossing) {
        const Hit hit = object_hit(origin + direction * start, direction, maximum - start, index);
        if (hit.index < 0) break;
        result *= glass_crossing(objects[index], abs(dot(hit.normal, direction)));
        start += hit.distance;
    }
    return result;
}

mat4 previous_model(uint index) {
    const uint base = camera.offsets.y + index * 4u;
    return mat4(geometry_data[base], geometry_data[base + 1u], geometry_data[base + 2u], geometry_data[base + 3u]);
}

Hit trace_scene(vec3 origin, vec3 direction, float maximum, uint visibility) {
    camera_ray = visibility == 1u;
    Hit best = ground_hit(origin, direction, maximum);
    if (camera.viewport.w == 0u) return best;
    const vec3 inv = 1.0 / safe_direction(direction, 1e-7);
    uint stack_ref[BVH_STACK];
    float stack_entry[BVH_STACK];
    stack_ref[0] = camera.offsets.x;
    stack_entry[0] = 0.0;
    int top = 1;
    while (top > 0) {
        --top;
        const uint ref = stack_ref[top];
        if (stack_entry[top] > best.distance) continue;
        if (ref < BVH_LEAF) {
            vec4 d = wide_children(ref, origin, inv, best.distance);
            uvec4 c = nodes[ref].data;
            far_to_near(d, c);
            for (int lane = 0; lane < 4; ++lane) {
                if (d[lane] >= 0.0 && top < BVH_STACK) {
                    stack_ref[top] = c[lane];
                    stack_entry[top] = d[lane];
                    ++top;
                }
            }
            continue;
        }
        const uint index = ref & ~BVH_LEAF;
        if ((flag_word(objects[index]) & visibility) == 0u) continue;
        const Hit hit = object_hit(origin, direction, best.distance, index);
        if (hit.index >= 0) best = hit;
    }
    return best;
}

bool trace_occluded(vec3 origin, vec3 direction, float maximum) {
    camera_ray = false;
    if (ground_hit(origin, direction, maximum).index == -1) return true;
    if (camera.viewport.w == 0u) return false;
    const vec3 inv = 1.0 / safe_direction(direction, 1e-7);
    uint stack_ref[BVH_STACK];
    stack_ref[0] = camera.offsets.x;
    int top = 1;
    while (top > 0) {
        const uint ref = stack_ref[--top];
        if (ref < BVH_LEAF) {
            const vec4 d = wide_children(ref, origin, inv, maximum);
            const uvec4 c = nodes[ref].data;
            for (int lane = 0; lane < 4; ++lane)
                if (d[lane] >= 0.0 && top < BVH_STACK) stack_ref[top++] = c[lane];
            continue;
        }
        if (object_occludes(origin, direction, maximum, ref & ~BVH_LEAF)) return true;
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
    stack_ref[0] = camera.offsets.x;
    int top = 1;
    while (top > 0) {
        const uint ref = stack_ref[--top];
        if (ref < BVH_LEAF) {
            const vec4 d = wide_children(ref, origin, inv, maximum);
            const uvec4 c = nodes[ref].data;
            for (int lane = 0; lane < 4; ++lane)
                if (d[lane] >= 0.0 && top < BVH_STACK) stack_ref[top++] = c[lane];
            continue;
        }
        const uint index = ref & ~BVH_LEAF;
        if (objects[index].optics.x > 0.0) {
            // Glass never blocks: it tints, and only a shadow caster tints.
            if ((flag_word(objects[index]) & 4u) == 0u) continue;
            result *= glass_transmittance(origin, direction, maximum, index);
            if (all(lessThanEqual(result, vec3(0.0)))) return vec3(0.0);
            continue;
        }
        if (object_occludes(origin, direction, maximum, index)) return vec3(0.0);
    }
    return result;
}
