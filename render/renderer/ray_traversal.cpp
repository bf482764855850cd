// The software ray casts, step for step as the GPU walk takes them.
#include "render/renderer/ray_traversal.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>

#include "render/scene/bvh.h"

namespace zerel::render {

namespace {

// Normal of the ground and of every miss, and the last fallback when a surface normal is too short
// to normalize.
constexpr Vec3 kUp{0.0f, 1.0f, 0.0f};

// Infinity and NaN are the values whose exponent bits are all set, so masking those bits is
// enough, whatever the sign or mantissa.
bool finite1(float v) { return (std::bit_cast<uint32_t>(v) & 0x7f800000u) != 0x7f800000u; }

Vec3 safe_normalize(Vec3 v, Vec3 fallback) {
    const float len2 = dot(v, v);
    // The comparison is negated so that a NaN length takes the fallback too. A vector of length
    // 1e-13 has len2 = 1e-26 and also falls back, as does one whose square overflows to infinity.
    if (!(len2 > 1e-24f) || !finite1(len2)) return fallback;
    return v * (1.0f / std::sqrt(len2));
}

// Divides without a zero check: the walks pass it the result of safe_direction, whose floor keeps
// each component away from zero.
Vec3 reciprocal(Vec3 v) { return {1.0f / v.x, 1.0f / v.y, 1.0f / v.z}; }

// transpose(mat3(m)) · v: the normal transform of an inverse model matrix.
Vec3 transpose_times(const Mat4& m, Vec3 v) {
    return {dot(m.columns[0].xyz(), v), dot(m.columns[1].xyz(), v), dot(m.columns[2].xyz(), v)};
}

// Turns the normal to the side the ray comes from, so a hit from inside a closed shape still
// reports a normal facing the ray. An exactly grazing normal is left as it is.
Vec3 against(Vec3 normal, Vec3 direction) { return dot(normal, direction) > 0.0f ? -normal : normal; }

// The shape is a small integer kept in a float, so it is rounded to the nearest one: 1.9999 gives
// 2. Here 2 selects the mesh walk, 1 the sphere, and anything else ends in the box test.
uint32_t shape_of(const ObjectRecord& object) {
    const float shape = object.material.w;
    return shape > 0.0f ? static_cast<uint32_t>(shape + 0.5f) : 0u;
}

// Two 16-bit fractions share one word, x in the low half and y in the high half. 0x8000ffff gives
// x = 65535 / 65535 = 1 and y = 32768 / 65535, just above 0.5.
Vec2 uv_offset(const ObjectRecord& object) {
    const uint32_t packed = object.geometry.w;
    return {float(packed & 0xffffu) / 65535.0f, float(packed >> 16) / 65535.0f};
}

uint32_t lane_of(const UVec4& v, int lane) {
    return lane == 0 ? v.x : lane == 1 ? v.y : lane == 2 ? v.z : v.w;
}

// A row past the end reads as zeros. A triangle without rows therefore has zero edges, and the
// determinant test in mesh_hit drops it.
Vec4 row(std::span<const Vec4> rows, size_t index) { return index < rows.size() ? rows[index] : Vec4{}; }

// The five-comparator network: descending distance, misses (−1) last.
struct Lanes {
    std::array<float, 4> distance;
    std::array<uint32_t, 4> child;
};

// Distance and child move together, or a reference would be pushed with another lane's entry.
// Equal distances keep their lanes.
void compare_swap(Lanes& lanes, int i, int j) {
    if (lanes.distance[j] > lanes.distance[i]) {
        std::swap(lanes.distance[i], lanes.distance[j]);
        std::swap(lanes.child[i], lanes.child[j]);
    }
}

// Distances (3, -1, 5, 1) become (5, -1, 3, 1) after the third step, (5, 1, 3, -1) after the
// fourth and (5, 3, 1, -1) at the end. Pushed in that order, the nearest child is on top of the
// stack and is popped first.
void far_to_near(Lanes& lanes) {
    compare_swap(lanes, 0, 1);
    compare_swap(lanes, 2, 3);
    compare_swap(lanes, 0, 2);
    compare_swap(lanes, 1, 3);
    compare_swap(lanes, 1, 2);
}

// Pending references with the distance at which the ray enters each box. The stored distance lets
// a walk drop an entry later, once a closer hit has been found, without testing the box again.
struct Stack {
    std::array<uint32_t, BVH_STACK> reference{};
    std::array<float, BVH_STACK> entry{};
    uint32_t size = 0;

    // A tree within the builder's depth bound never fills it; a deeper one loses subtrees.
    void push(uint32_t ref, float distance) {
        if (size == BVH_STACK) return;
        reference[size] = ref;
        entry[size] = distance;
        ++size;
    }
};

Lanes sorted_children(std::span<const Node> nodes, uint32_t node, Vec3 origin, Vec3 inverse, float limit) {
    const Vec4 distances = wide_children(nodes, node, origin, inverse, limit);
    // For a node out of range wide_children answers -1 in all lanes as well, so these placeholder
    // references are never pushed.
    const UVec4 data =
        node < nodes.size() ? nodes[node].data : UVec4{BVH_EMPTY, BVH_EMPTY, BVH_EMPTY, BVH_EMPTY};
    Lanes lanes{{distances.x, distances.y, distances.z, distances.w}, {data.x, data.y, data.z, data.w}};
    far_to_near(lanes);
    return lanes;
}

// The shadow walk: every object whose box the ray reaches within `maximum`, in the kernel's stack
// order, until `visit` answers false.
template <typename Visit>
void for_each_reached_object(const TraversalScene& scene, Vec3 origin, Vec3 direction, float maximum,
                             Visit&& visit) {
    // The inverse is computed once for the whole walk. The floor of 1e-7 keeps a ray parallel to
    // an axis from dividing by zero.
    const Vec3 inverse = reciprocal(safe_direction(direction, 1e-7f));
    Stack stack;
    // A root that is itself a leaf goes straight to `visit` without a box test, since boxes are
    // tested from the parent.
    stack.push(scene.scene_root, 0.0f);
    while (stack.size > 0) {
        const uint32_t ref = stack.reference[--stack.size];
        if (ref < BVH_LEAF) {
            const Vec4 distances = wide_children(scene.nodes, ref, origin, inverse, maximum);
            const UVec4 data = scene.nodes[ref].data;
            const std::array<uint32_t, 4> children{data.x, data.y, data.z, data.w};
            // Lanes are pushed unsorted with entry 0: this walk looks for no nearest hit, so it
            // needs neither the sort nor the later cut by distance.
            for (int lane = 0; lane < 4; ++lane)
                if (distances[lane] >= 0.0f) stack.push(children[lane], 0.0f);
            continue;
        }
        // A leaf reference is the object index with the BVH_LEAF bit set; clearing the bit gives
        // the index back.
        const uint32_t index = ref & ~BVH_LEAF;
        if (index < scene.objects.size() && !visit(index)) return;
    }
}

}  // namespace

// The distance of a miss is the search limit itself, so a walk can take it as its starting best
// and compare every candidate against it.
TraceHit miss_hit(float maximum) { return {maximum, -2, kUp, -1, {}}; }

// A negative setting carries a minimum coverage of -1 - s: for s = -1.25 it is 0.25, so coverage
// 0.6 passes with noise 0.4 and fails with noise 0.7. Noise stays below 1, so full coverage
// passes, and the strict comparison rejects zero coverage.
bool coverage_accepts(const ObjectRecord& object, float coverage, float noise) {
    const float s = object.surface_settings.y;
    if (s >= 0.0f) return coverage >= s;
    return coverage >= -1.0f - s && coverage > noise;
}

// Schlick's approximation: optics.y is the reflectance at normal incidence, rising to 1 at grazing
// angles. With 0.04 and a cosine of 0.5 it is 0.04 + 0.96 * 0.03125 = 0.07. The clamp absorbs a
// cosine rounded slightly above 1.
float glass_reflectance(const ObjectRecord& object, float cosine) {
    const float f0 = object.optics.y;
    return f0 + (1.0f - f0) * std::pow(1.0f - std::clamp(cosine, 0.0f, 1.0f), 5.0f);
}

// What one surface lets through: the colour in water_bed.xyz, scaled by optics.x and by the part
// that is not reflected. At a cosine of 0 nothing passes.
Vec3 glass_crossing(const ObjectRecord& object, float cosine) {
    return object.water_bed.xyz() * object.optics.x * (1.0f - glass_reflectance(object, cosine));
}

// With a floor of 1e-7, -1e-9 becomes -1e-7: the sign survives, so the ray still crosses the slabs
// in the right order. Negative zero counts as positive.
Vec3 safe_direction(Vec3 direction, float floor) {
    Vec3 out;
    for (int axis = 0; axis < 3; ++axis)
        out[axis] = (direction[axis] < 0.0f ? -1.0f : 1.0f) * std::max(std::fabs(direction[axis]), floor);
    return out;
}

Vec4 wide_children(std::span<const Node> nodes, uint32_t node, Vec3 origin, Vec3 inverse, float limit) {
    Vec4 out{-1.0f, -1.0f, -1.0f, -1.0f};
    // A wide node takes three consecutive slots, so the last of them must exist. The sum is made
    // in size_t because a large 32-bit index could wrap and pass the test.
    if (size_t(node) + 2 >= nodes.size()) return out;
    for (int lane = 0; lane < 4; ++lane) {
        const WideChildBox box = wide_child_box(nodes, node, lane);
        float far = INFINITY;
        float nearest = -INFINITY;
        for (int axis = 0; axis < 3; ++axis) {
            const float t_low = (box.low[axis] - origin[axis]) * inverse[axis];
            const float t_high = (box.high[axis] - origin[axis]) * inverse[axis];
            // A negative direction swaps the two plane distances, hence the min and max. The
            // latest entry and the earliest exit over the three axes bound the part of the ray
            // inside the box.
            nearest = std::max(nearest, std::min(t_low, t_high));
            far = std::min(far, std::max(t_low, t_high));
        }
        // An origin inside the box gives a negative entry; clamped to 0 it still counts as a hit,
        // while -1 stays free to mean a miss.
        const float near = std::max(nearest, 0.0f);
        const uint32_t lane_reference = lane_of(nodes[node].data, lane);
        // A box behind the ray has a negative exit and fails against the clamped entry. Unused
        // lanes are told by their reference, not by their box.
        if (far >= near && near <= limit && lane_reference != BVH_EMPTY) out[lane] = near;
    }
    return out;
}

// The slab test of wide_children for a single box, except that it takes the floored direction and
// inverts it itself. On one axis, a box from 2 to 4 seen from 0 along +1 gives 2, or -1 when the
// limit is 1.5.
float box_entry(Vec3 low, Vec3 high, Vec3 origin, Vec3 safe, float limit) {
    const Vec3 inverse = reciprocal(safe);
    float nearest = -INFINITY;
    float far = INFINITY;
    for (int axis = 0; axis < 3; ++axis) {
        const float t_low = (low[axis] - origin[axis]) * inverse[axis];
        const float t_high = (high[axis] - origin[axis]) * inverse[axis];
        nearest = std::max(nearest, std::min(t_low, t_high));
        far = std::min(far, std::max(t_low, t_high));
    }
    const float near = std::max(nearest, 0.0f);
    if (far < near || near > limit) return -1.0f;
    return near;
}

float RayTraversal::trace_distance() const { return scene_.ground.z > 0.0f ? scene_.ground.z : 1000.0f; }

// Hashes the bits of the ray, the distance and the frame's sequence value. The same query in the
// same sequence step repeats its answer, while a new sequence value draws new noise for stochastic
// coverage.
float RayTraversal::ray_coverage_noise(Vec3 direction, float distance) const {
    uint32_t h = std::bit_cast<uint32_t>(direction.x) * 0x9e3779b9u ^
                 std::bit_cast<uint32_t>(direction.y) * 0x85ebca6bu ^
                 std::bit_cast<uint32_t>(direction.z) * 0xc2b2ae35u ^
                 std::bit_cast<uint32_t>(distance) * 0x27d4eb2fu ^ scene_.sequence * 0x165667b1u;
    h = (h ^ (h >> 16)) * 0x7feb352du;
    h = (h ^ (h >> 15)) * 0x846ca68bu;
    h = h ^ (h >> 16);
    // The top 24 bits fit a float exactly, so the largest result is 16777215 / 16777216.
    // Converting all 32 bits could round up to 1.
    return float(h >> 8) / 16777216.0f;
}

// Above 1.5 back faces are culled for every ray, below 0.5 for camera rays only, and in between
// for none. The answer depends on camera_ray_, which the trace functions set before they walk.
bool RayTraversal::culls_back_faces(const ObjectRecord& object) const {
    const float culling = object.surface_settings.z;
    return culling > 1.5f || (camera_ray_ && culling < 0.5f);
}

float RayTraversal::albedo_alpha(const ObjectRecord& object, Vec2 uv) const {
    return scene_.albedo_alpha ? scene_.albedo_alpha(object, uv) : 1.0f;
}

TraceHit RayTraversal::ground_hit(Vec3 origin, Vec3 direction, float maximum) const {
    // Nearly horizontal rays are left out because the division below would blow up.
    if (scene_.ground.x > 0.5f && std::fabs(direction.y) > 1e-6f) {
        // The plane lies kGroundBias under the given height: with height 0, a ray from y = 1
        // straight down hits at 1.001.
        const float t = (scene_.ground.y - kGroundBias - origin.y) / direction.y;
        if (t > kMinimumHitDistance && t < maximum) return {t, -1, kUp, -1, {}};
    }
    return miss_hit(maximum);
}

TraceHit RayTraversal::trace_scene(Vec3 origin, Vec3 direction, float maximum, uint32_t visibility) {
    // Set ahead of the mesh tests, which read it for culling. Only the exact mask kCameraRays
    // counts as a camera ray.
    camera_ray_ = visibility == kCameraRays;
    // The ground goes first, so its distance already limits the walk over the objects.
    TraceHit best = ground_hit(origin, direction, maximum);
    if (scene_.object_count == 0) return best;
    const Vec3 inverse = reciprocal(safe_direction(direction, 1e-7f));
    Stack stack;
    stack.push(scene_.scene_root, 0.0f);
    while (stack.size > 0) {
        --stack.size;
        const uint32_t ref = stack.reference[stack.size];
        // The entry was pushed when the best hit may have been farther away; a box that now starts
        // behind it can hold nothing closer.
        if (stack.entry[stack.size] > best.distance) continue;
        if (ref < BVH_LEAF) {
            const Lanes lanes = sorted_children(scene_.nodes, ref, origin, inverse, best.distance);
            for (int lane = 0; lane < 4; ++lane)
                if (lanes.distance[lane] >= 0.0f) stack.push(lanes.child[lane], lanes.distance[lane]);
            continue;
        }
        const uint32_t index = ref & ~BVH_LEAF;
        if (index >= scene_.objects.size() || (record_flag_word(scene_.objects[index]) & visibility) == 0)
            continue;
        // The current best distance is the limit, so any hit that comes back is closer and may
        // replace it unchecked.
        const TraceHit hit = object_hit(origin, direction, best.distance, index);
        if (hit.index >= 0) best = hit;
    }
    return best;
}

TraceHit RayTraversal::object_hit(Vec3 origin, Vec3 direction, float maximum, uint32_t object) {
    if (shape_of(scene_.objects[object]) == 2) return mesh_hit(origin, direction, maximum, object, false);
    return analytic_hit(origin, direction, maximum, object);
}

TraceHit RayTraversal::mesh_hit(Vec3 origin, Vec3 direction, float maximum, uint32_t object, bool any_hit) {
    const ObjectRecord& record = scene_.objects[object];
    TraceHit best = miss_hit(maximum);
    if (record.geometry.z == 0) return best;
    const Vec3 o = transform_point(record.inverse_model, origin);
    // The direction is not normalized again, so t means the same in both spaces. Under a scale of
    // 2 a unit direction has local length 0.5, and a surface one local unit away is hit at t = 2,
    // the world distance.
    const Vec3 d = transform_vector(record.inverse_model, direction);
    const Vec3 inverse = reciprocal(safe_direction(d, 1e-8f));
    const bool culls = culls_back_faces(record);
    const float d_length2 = dot(d, d);
    Stack stack;
    stack.push(record.geometry.x, 0.0f);
    while (stack.size > 0) {
        --stack.size;
        const uint32_t ref = stack.reference[stack.size];
        if (stack.entry[stack.size] > best.distance) continue;
        if (ref < BVH_LEAF) {
            const Lanes lanes = sorted_children(scene_.nodes, ref, o, inverse, best.distance);
            for (int lane = 0; lane < 4; ++lane)
                if (lanes.distance[lane] >= 0.0f) stack.push(lanes.child[lane], lanes.distance[lane]);
            continue;
        }
        const uint32_t triangle = ref & ~BVH_LEAF;
        const size_t base = size_t(triangle) * kTriangleRows;
        const Vec4 ra = row(scene_.geometry_data, base), rb = row(scene_.geometry_data, base + 1),
                   rc = row(scene_.geometry_data, base + 2);
        const Vec3 a = ra.xyz(), b = rb.xyz(), c = rc.xyz();
        const Vec3 e1 = b - a;
        const Vec3 e2 = c - a;
        const Vec3 p = cross(d, e2);
        const float det = dot(e1, p);
        // Compares the squared determinant with the squared lengths that make it up, so the test
        // does not depend on the size of the triangle. Degenerate and edge-on triangles stop here,
        // before the divisions by det.
        if (det * det <= 1e-16f * (dot(e1, e1) * dot(e2, e2) * d_length2)) continue;
        // A negative determinant means the ray meets the back of the triangle.
        if (det < 0.0f && culls) continue;
        const Vec3 s = o - a;
        const float u = dot(s, p) / det;
        const Vec3 q = cross(s, e1);
        const float v = dot(d, q) / det;
        const float t = dot(e2, q) / det;
        if (u < 0.0f || v < 0.0f || u + v > 1.0f || t <= kMinimumHitDistance || t >= best.distance) continue;
        // The weights w, u and v belong to corners a, b and c, and the normal, UV and alpha below
        // all use them in that order.
        const float w = 1.0f - u - v;
        const Vec4 na = row(scene_.geometry_data, base + 3), nb = row(scene_.geometry_data, base + 4),
                   nc = row(scene_.geometry_data, base + 5);
        const Vec3 shading = na.xyz() * w + nb.xyz() * u + nc.xyz() * v;
        // Corner normals that cancel out fall back to the face normal, and a face too small for
        // one falls back to up.
        const Vec3 local = safe_normalize(shading, safe_normalize(cross(e1, e2), kUp));
        const Vec3 normal = safe_normalize(transpose_times(record.inverse_model, local), kUp);
        if (record.surface_settings.y != 0.0f) {
            // The UVs fill the spare w components of the position and normal rows: corner a has
            // (ra.w, rb.w), b has (rc.w, na.w) and c has (nb.w, nc.w).
            const Vec2 uv0{ra.w * w + rc.w * u + nb.w * v, rb.w * w + na.w * u + nc.w * v};
            const Vec2 offset = uv_offset(record);
            const Vec2 uv{uv0.x * record.texture_info.y + offset.x, uv0.y * record.texture_info.y + offset.y};
            const float vertex_alpha = row(scene_.geometry_data, base + 9).w * w +
                                       row(scene_.geometry_data, base + 10).w * u +
                                       row(scene_.geometry_data, base + 11).w * v;
            const float coverage = albedo_alpha(record, uv) * record.surface_settings.x * vertex_alpha;
            // A rejected triangle leaves the best hit alone, so the walk goes on to what shows
            // through the hole.
            if (!coverage_accepts(record, coverage, ray_coverage_noise(direction, t))) continue;
        }
        best = {t, int32_t(object), against(normal, direction), int32_t(triangle), {u, v}};
        // For shadows one accepted triangle is enough; it need not be the nearest.
        if (any_hit) break;
    }
    return best;
}

TraceHit RayTraversal::analytic_hit(Vec3 origin, Vec3 direction, float maximum, uint32_t object) {
    const ObjectRecord& record = scene_.objects[object];
    const Vec3 o = transform_point(record.inverse_model, origin);
    const Vec3 d = transform_vector(record.inverse_model, direction);
    float t = -1.0f;
    Vec3 local = kUp;
    if (shape_of(record) == 1) {
        const float a = dot(d, d);
        const float b = dot(o, d);
        // The sphere has radius 0.5, hence 0.25. From (0, 0, -2) along +z, a = 1, b = -2 and the
        // discriminant is 4 - 3.75 = 0.25, so the near root is t = 2 - 0.5 = 1.5.
        const float disc = b * b - a * (dot(o, o) - 0.25f);
        if (disc >= 0.0f) {
            const float root = std::sqrt(disc);
            const float inverse_a = 1.0f / a;
            t = (-b - root) * inverse_a;
            // A near root behind the start means the ray begins inside the sphere or on it, so the
            // exit is taken.
            if (t < kMinimumHitDistance) t = (-b + root) * inverse_a;
            local = normalize(o + d * t);
        }
    } else {
        const Vec3 inverse = reciprocal(safe_direction(d, 1e-7f));
        float near = -INFINITY;
        float far = INFINITY;
        for (int axis = 0; axis < 3; ++axis) {
            const float t_low = (-0.5f - o[axis]) * inverse[axis];
            const float t_high = (0.5f - o[axis]) * inverse[axis];
            near = std::max(near, std::min(t_low, t_high));
            far = std::min(far, std::max(t_low, t_high));
        }
        if (far >= near && far > kMinimumHitDistance) {
            t = near > kMinimumHitDistance ? near : far;
            const Vec3 p = o + d * t;
            const Vec3 m{std::fabs(p.x), std::fabs(p.y), std::fabs(p.z)};
            // The hit point lies on the face whose coordinate is largest in size, about 0.5. On an
            // edge x wins over y, and y over z.
            const int axis = (m.x >= m.y && m.x >= m.z) ? 0 : (m.y >= m.z ? 1 : 2);
            local = {};
            local[axis] = p[axis] < 0.0f ? -1.0f : 1.0f;
        }
    }
    // Written as a negation so that a NaN distance is a miss; the initial -1 of an untouched t
    // ends here too.
    if (!(t > kMinimumHitDistance && t < maximum)) return miss_hit(maximum);
    const Vec3 normal = safe_normalize(transpose_times(record.inverse_model, local), kUp);
    if (record.surface_settings.y != 0.0f) {
        const Vec3 point = origin + direction * t;
        const Vec2 uv = scene_.analytic_uv ? scene_.analytic_uv(record, point, normal) : Vec2{};
        const float coverage = albedo_alpha(record, uv) * record.surface_settings.x;
        if (!coverage_accepts(record, coverage, ray_coverage_noise(direction, t))) return miss_hit(maximum);
    }
    return {t, int32_t(object), against(normal, direction), -1, {}};
}

bool RayTraversal::object_occludes(Vec3 origin, Vec3 direction, float maximum, uint32_t object) {
    const ObjectRecord& record = scene_.objects[object];
    if ((record_flag_word(record) & kFlagShadows) == 0) return false;
    if (shape_of(record) == 2) return mesh_hit(origin, direction, maximum, object, true).index >= 0;
    return analytic_hit(origin, direction, maximum, object).index >= 0;
}

// Follows the ray through one object surface by surface, at most eight times. The direction must
// have unit length, as its dot product with the normal serves as the cosine.
Vec3 RayTraversal::glass_transmittance(Vec3 origin, Vec3 direction, float maximum, uint32_t object) {
    const ObjectRecord& record = scene_.objects[object];
    Vec3 result{1.0f, 1.0f, 1.0f};
    float start = 0.0f;
    for (int crossing = 0; crossing < 8; ++crossing) {
        const TraceHit hit = object_hit(origin + direction * start, direction, maximum - start, object);
        if (hit.index < 0) break;
        result = result * glass_crossing(record, std::fabs(dot(hit.normal, direction)));
        // The distance counts from the restarted origin, so it is added up. The minimum hit
        // distance keeps the next cast from finding the same surface again.
        start += hit.distance;
    }
    return result;
}

bool RayTraversal::trace_occluded(Vec3 origin, Vec3 direction, float maximum) {
    // Shadow rays are not camera rays, so culling setting 0 does not drop back faces for them.
    camera_ray_ = false;
    if (ground_hit(origin, direction, maximum).index == -1) return true;
    if (scene_.object_count == 0) return false;
    bool occluded = false;
    for_each_reached_object(scene_, origin, direction, maximum, [&](uint32_t index) {
        occluded = object_occludes(origin, direction, maximum, index);
        return !occluded;
    });
    return occluded;
}

// Multiplies the tint of all glass on the way. Multiplication does not depend on order, so the
// unsorted walk is enough. Ground or an opaque shadow caster makes the result black.
Vec3 RayTraversal::trace_transmittance(Vec3 origin, Vec3 direction, float maximum) {
    camera_ray_ = false;
    if (ground_hit(origin, direction, maximum).index == -1) return {};
    Vec3 result{1.0f, 1.0f, 1.0f};
    if (scene_.object_count == 0) return result;
    for_each_reached_object(scene_, origin, direction, maximum, [&](uint32_t index) {
        const ObjectRecord& record = scene_.objects[index];
        if (record.optics.x > 0.0f) {
            if ((record_flag_word(record) & kFlagShadows) == 0) return true;
            result = result * glass_transmittance(origin, direction, maximum, index);
            // While one channel still carries light the walk goes on; once all are zero it falls
            // through to the stop below.
            if (result.x > 0.0f || result.y > 0.0f || result.z > 0.0f) return true;
        } else if (!object_occludes(origin, direction, maximum, index)) {
            return true;
        }
        result = {};
        return false;
    });
    return result;
}

}  // namespace zerel::render
