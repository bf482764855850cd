// Model asset validation and the finishing of mesh parts. Contents:
//   vertices, levels of detail, one part, whole asset, finishing, bounds,
//   mesh references.
#include "core/model/model_validation.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "core/json/json_text.h"
#include "core/math/vec.h"
#include "core/model/message_vector.h"
#include "core/model/part_surface_check.h"
#include "core/model/rig_validation.h"
#include "core/scene/project_paths.h"

namespace zerel {

namespace {

// Checks mesh parts and whole model assets against fixed limits, rewrites the normals and tangents
// of a part, and compares a scene's mesh reference with the part it names. check_mesh_part is the
// shared core: validate_mesh_part runs it with nothing known in advance, while finalize_mesh_part
// runs it last and passes on which tests have already succeeded. A check stops at the first
// failure and returns it as a message. validate_model_asset adds the version, the triangle total
// and the rig.
constexpr float kMaxColor = 16.0f;

Vec3 vec3(const std::array<float, 3>& a) { return {a[0], a[1], a[2]}; }

// Multiplies by the reciprocal of the length when that is finite and positive.
inline Vec3 normalize_or_zero(Vec3 a) {
    float reciprocal = 1.0f / length(a);
    // A zero length gives an infinite reciprocal, an infinite length gives 0 and NaN stays NaN, so
    // all three end in the zero vector. finalize_mesh_part recognises that result by a squared
    // length below 0.5.
    if (std::isfinite(reciprocal) && reciprocal > 0.0f) return a * reciprocal;
    return {};
}

float squared_length3(const float* v) { return v[0] * v[0] + v[1] * v[1] + v[2] * v[2]; }

std::string message_vector(std::span<const float> values) { return message_vector_text(values); }
std::string message_vector(Vec3 v) { return message_vector_text(std::array<float, 3>{v.x, v.y, v.z}); }

// ---- vertices

// The three vertex rules as plain tests, so that the loop over every vertex
// builds no Status; check_vertex turns the first failure into its message.
// Tests are combined with & rather than && so that the compiler can run them
// side by side; none of them has an effect to skip.
inline bool vertex_finite(const MeshVertex& v) {
    // A vertex must be exactly 64 bytes: a larger one would overrun these 16 words, a smaller one
    // would leave some of them unset.
    std::array<uint32_t, 16> bits;
    std::memcpy(bits.data(), &v, sizeof v);
    uint32_t nonfinite = 0;  // an exponent of all ones: infinity or NaN
    // The mask keeps the eight exponent bits. 1.0 is 0x3f800000 and passes; infinity is 0x7f800000
    // and sets the flag.
    for (uint32_t b : bits) nonfinite |= static_cast<uint32_t>((b & 0x7f800000u) == 0x7f800000u);
    return nonfinite == 0;
}

// Both ends of each range are inclusive. NaN compares false and so counts as out of range.
inline bool color_in_range(const MeshVertex& v) {
    const auto& c = v.color;
    return (c[0] >= 0.0f) & (c[0] <= kMaxColor) & (c[1] >= 0.0f) & (c[1] <= kMaxColor) & (c[2] >= 0.0f) &
           (c[2] <= kMaxColor) & (c[3] >= 0.0f) & (c[3] <= 1.0f);
}

// A squared length above 0.5 means a length above about 0.707, which rules out zero vectors while
// leaving room for rounding. W must be exactly 1 or -1.
inline bool frame_is_unit(const MeshVertex& v) {
    return (squared_length3(v.normal.data()) > 0.5f) & (squared_length3(v.tangent.data()) > 0.5f) &
           (std::fabs(v.tangent[3]) == 1.0f);
}

inline bool vertex_is_valid(const MeshVertex& v) {
    return vertex_finite(v) & color_in_range(v) & frame_is_unit(v);
}

// Runs the tests again one by one, finiteness first, so that a NaN colour is reported as nonfinite
// data and not as a colour out of range. It must cover every test in vertex_is_valid: a rule added
// only there would make this return success for a rejected vertex.
Status check_vertex(const MeshVertex& v, std::size_t number) {
    if (!vertex_finite(v)) return make_error("Vertex {} contains nonfinite data", number);
    if (!color_in_range(v))
        return make_error("Invalid color {} on vertex {} (RGB 0..={}, alpha 0..=1)", message_vector(v.color),
                          number, 16);
    if (!frame_is_unit(v))
        return make_error("Invalid normal {} or tangent {} on vertex {} (unit length expected, tangent W ±1)",
                          message_vector(v.normal), message_vector(v.tangent), number);
    return {};
}

// ---- levels of detail

Status check_standin(const MeshStandIn& standin, std::size_t level) {
    if (standin.vertices.empty() || standin.vertices.size() > kMaxPartVertices)
        return make_error("LOD {} stand-in has {} vertices", level, standin.vertices.size());
    bool paths_ok = is_project_relative_path(standin.albedo) &&
                    (!standin.normal || is_project_relative_path(*standin.normal)) &&
                    is_project_relative_path(standin.source);
    if (!paths_ok) return make_error("LOD {} stand-in texture paths must be project-relative", level);
    // Depth 0 passes with or without a normal map; a depth of 0.1 passes only with one.
    bool depth_ok = std::isfinite(standin.depth) && standin.depth >= 0.0f &&
                    (standin.depth == 0.0f || standin.normal.has_value());
    if (!depth_ok)
        return make_error("LOD {} stand-in depth {} needs a normal map and must be finite and non-negative",
                          level, message_float_text(standin.depth));
    ZEREL_TRY_CONTEXT(fmt::format("LOD {} stand-in", level), validate_mesh_vertices(standin.vertices));
    return {};
}

Status check_lods(const MeshPart& part) {
    if (part.lods.size() > kMaxPartLods)
        return make_error("{} levels of detail (at most {})", part.lods.size(), kMaxPartLods);
    // The part's own indices act as the level before the first. With 300 indices, 100 triangles,
    // LOD 1 may have at most 297 indices.
    std::size_t previous_triangles = part.indices.size() / 3;
    float previous_error = 0.0f;
    bool standin_seen = false;
    for (std::size_t i = 0; i < part.lods.size(); ++i) {
        const MeshLod& lod = part.lods[i];
        std::size_t level = i + 1;
        std::size_t count = lod.indices.size();
        if (count == 0 || count % 3 != 0 || count / 3 >= previous_triangles)
            return make_error(
                "LOD {} has {} indices; each level needs a non-zero multiple of 3 and fewer triangles than "
                "the "
                "level before ({})",
                level, count, previous_triangles);
        // An equal error is allowed. The walk starts at 0, so a negative error fails on the first
        // level. NaN is caught by the finiteness test.
        if (!std::isfinite(lod.error) || !(lod.error >= previous_error))
            return make_error("LOD {} error {} must be finite and at least the previous level's {}", level,
                              message_float_text(lod.error), message_float_text(previous_error));
        std::size_t indexed = lod.standin ? lod.standin->vertices.size() : part.vertices.size();
        for (uint32_t index : lod.indices)
            if (index >= indexed) return make_error("LOD {} indexes past the {} vertices", level, indexed);
        if (!lod.standin && standin_seen)
            return make_error(
                "LOD {} indexes the part's vertices after a stand-in level; stand-ins are the coarsest "
                "levels",
                level);
        if (lod.standin) ZEREL_TRY(check_standin(*lod.standin, level));
        previous_triangles = count / 3;
        previous_error = lod.error;
        standin_seen = standin_seen || lod.standin.has_value();
    }
    return {};
}

}  // namespace

Status validate_mesh_vertices(std::span<const MeshVertex> vertices) {
    // An empty span passes, so callers that need at least one vertex test the count themselves, as
    // check_mesh_part and check_standin do.
    for (std::size_t i = 0; i < vertices.size(); ++i)
        if (!vertex_is_valid(vertices[i])) return check_vertex(vertices[i], i);
    return {};
}

namespace {

// The part check; the finishing step, which has already tested the indices
// and every vertex it wrote, says so to spare a second pass over them.
struct KnownGood {
    // Both flags default to false, so an empty initializer means that everything is tested. Set
    // one only when its test has passed on the data as it stands at the call.
    bool indices = false;
    bool vertices = false;
};

Status check_mesh_part(const MeshPart& part, KnownGood known) {
    std::size_t vertex_count = part.vertices.size();
    if (vertex_count == 0 || vertex_count > kMaxPartVertices)
        return make_error("Invalid mesh vertex count {} (allowed 1..={})", vertex_count, kMaxPartVertices);
    std::size_t index_count = part.indices.size();
    // The limit is given in triangles but compared in indices: 250000 triangles allow 750000
    // indices.
    if (index_count == 0 || index_count % 3 != 0 || index_count > kMaxModelTriangles * 3)
        return make_error("Invalid mesh index count {} (a non-zero multiple of 3, at most {} triangles)",
                          index_count, kMaxModelTriangles);
    // A known-good index list ends this loop before its first step. Otherwise a bad index at
    // position 7 is reported in triangle 7 / 3 = 2.
    for (std::size_t i = 0; !known.indices && i < index_count; ++i)
        if (part.indices[i] >= vertex_count)
            return make_error("Mesh index {} (triangle {}) is {}, out of range for {} vertices", i, i / 3,
                              part.indices[i], vertex_count);
    ZEREL_TRY(check_lods(part));
    if (!known.vertices) ZEREL_TRY(validate_mesh_vertices(part.vertices));
    return check_part_surface(part);
}

}  // namespace

Status validate_mesh_part(const MeshPart& part) { return check_mesh_part(part, {}); }

Status validate_model_asset(const ModelAsset& asset) {
    if (asset.version != 1 || asset.parts.empty()) return Error("Invalid model asset");
    std::size_t triangles = 0;
    // Summing first refuses a model over the budget before any vertex is read. A leftover index
    // rounds away here, but the check of its part rejects a count that is not a multiple of 3.
    for (const auto& part : asset.parts) triangles += part.indices.size() / 3;
    if (triangles > kMaxModelTriangles) return make_error("Model exceeds {} triangles", kMaxModelTriangles);
    for (std::size_t i = 0; i < asset.parts.size(); ++i)
        ZEREL_TRY_CONTEXT(fmt::format("Part {} ({})", i, asset.parts[i].name),
                          validate_mesh_part(asset.parts[i]));
    if (asset.rig) return validate_model_rig(*asset.rig, asset.parts);
    return {};
}

Status finalize_mesh_part(MeshPart& part, bool recompute_normals) {
    std::size_t vertex_count = part.vertices.size();
    // Indices are tested first because the loops below use them to address the vertices and the
    // sums. Up to here the part is untouched; afterwards it is rewritten in place, even if the
    // final check returns an error. An empty index list passes here and is refused by
    // check_mesh_part.
    if (part.indices.size() % 3 != 0) return Error("Invalid triangle indices");
    for (uint32_t index : part.indices)
        if (index >= vertex_count) return Error("Invalid triangle indices");

    // The sums live in fresh arrays, each allocated only when it is used: the
    // normal sums when normals are recomputed, the uv-frame sums at the first
    // triangle with a uv frame (all earlier ones added zero). A part without
    // uv coordinates then touches no memory beyond its own.
    struct UvFrameSums {
        Vec3 tangent, bitangent;
    };
    std::vector<Vec3> normal_sums(recompute_normals ? vertex_count : 0);
    std::vector<UvFrameSums> frame_sums;
    for (std::size_t t = 0; t < part.indices.size(); t += 3) {
        uint32_t corners[3] = {part.indices[t], part.indices[t + 1], part.indices[t + 2]};
        const MeshVertex& v0 = part.vertices[corners[0]];
        const MeshVertex& v1 = part.vertices[corners[1]];
        const MeshVertex& v2 = part.vertices[corners[2]];
        Vec3 e1 = vec3(v1.position) - vec3(v0.position);
        Vec3 e2 = vec3(v2.position) - vec3(v0.position);
        if (recompute_normals) {
            Vec3 face_normal = cross(e1, e2);  // not normalised: larger triangles weigh more
            for (uint32_t corner : corners) normal_sums[corner] = normal_sums[corner] + face_normal;
        }
        float du1 = v1.uv[0] - v0.uv[0], dv1 = v1.uv[1] - v0.uv[1];
        float du2 = v2.uv[0] - v0.uv[0], dv2 = v2.uv[1] - v0.uv[1];
        // Twice the signed area of the triangle in uv space. For uvs (0,0), (1,0), (0,1) it is 1 *
        // 1 - 0 * 0 = 1, which makes the tangent e1 and the bitangent e2.
        float det = du1 * dv2 - du2 * dv1;
        if (!(std::fabs(det) > 1e-10f)) continue;  // degenerate uv, NaN too: the face normal only
        if (frame_sums.empty()) frame_sums.resize(vertex_count);
        // Solves e1 = du1 * T + dv1 * B and e2 = du2 * T + dv2 * B for T and B, the directions in
        // which u and v grow.
        Vec3 tangent = (e1 * dv2 - e2 * dv1) / det;
        Vec3 bitangent = (e2 * du1 - e1 * du2) / det;
        for (uint32_t corner : corners) {
            frame_sums[corner].tangent = frame_sums[corner].tangent + tangent;
            frame_sums[corner].bitangent = frame_sums[corner].bitangent + bitangent;
        }
    }

    // Stands in for every vertex's sums when no triangle had a usable uv frame, as frame_sums is
    // then empty and must not be indexed.
    const UvFrameSums no_frame{};
    bool vertices_valid = true;
    for (std::size_t i = 0; i < vertex_count; ++i) {
        MeshVertex& vertex = part.vertices[i];
        const UvFrameSums& frame = frame_sums.empty() ? no_frame : frame_sums[i];
        Vec3 n = normalize_or_zero(recompute_normals ? normal_sums[i] : vec3(vertex.normal));
        // With recomputed normals, a vertex that no triangle uses has a zero sum and ends up with
        // +Y. The tangent steps below rely on n having unit length.
        if (dot(n, n) < 0.5f) n = {0, 1, 0};
        // A zero tangent sum would normalise to zero: skip the square root and
        // division and take the fallback directly.
        const bool no_tangent = frame.tangent.x == 0.0f && frame.tangent.y == 0.0f && frame.tangent.z == 0.0f;
        // Taking away the share along n makes the tangent perpendicular to the normal. If nothing
        // is left, the result is zero and the fallback below takes over.
        Vec3 t = no_tangent ? Vec3{} : normalize_or_zero(frame.tangent - n * dot(n, frame.tangent));
        if (dot(t, t) < 0.5f) {
            // The axis must not be parallel to n, or the cross product would have length zero and
            // the division would fail. For n = (0, 1, 0) the x axis is used and t becomes (0, 0,
            // -1).
            Vec3 axis = std::fabs(n.x) < 0.9f ? Vec3{1, 0, 0} : Vec3{0, 1, 0};
            Vec3 c = cross(n, axis);
            t = c / length(c);
        }
        // W is -1 where the uv layout is mirrored: with n = +Z and t = +X the cross product is +Y,
        // so a bitangent along -Y gives -1. A zero bitangent gives +1.
        float w = dot(cross(n, t), frame.bitangent) < 0.0f ? -1.0f : 1.0f;
        vertex.normal = {n.x, n.y, n.z};
        vertex.tangent = {t.x, t.y, t.z, w};
        // A failure is only recorded here. check_mesh_part then repeats the vertex pass to find
        // the first bad vertex and build its message.
        vertices_valid = vertices_valid & vertex_is_valid(vertex);
    }
    return check_mesh_part(part, {.indices = true, .vertices = vertices_valid});
}

Bounds vertex_bounds(const MeshPart& part) {
    constexpr float inf = std::numeric_limits<float>::infinity();
    Bounds bounds{{inf, inf, inf}, {-inf, -inf, -inf}};
    for (const auto& vertex : part.vertices) {
        for (int c = 0; c < 3; ++c) {
            // fmin and fmax return the other operand when one is NaN, so a NaN coordinate leaves
            // the box as it was.
            bounds.min[c] = std::fmin(bounds.min[c], vertex.position[c]);
            bounds.max[c] = std::fmax(bounds.max[c], vertex.position[c]);
        }
    }
    return bounds;
}

bool bounds_approx_eq(Vec3 stored_min, Vec3 stored_max, Vec3 computed_min, Vec3 computed_max) {
    auto close = [](float stored, float computed) {
        // The relative share allows for rounding in large coordinates, the fixed share for values
        // near zero. At 100 the tolerance is 0.001 + 0.0001 = 0.0011. Equal infinities also fail,
        // as their difference is NaN.
        float tolerance = std::fmax(std::fabs(stored), std::fabs(computed)) * 1e-5f + 1e-4f;
        return std::fabs(stored - computed) <= tolerance;  // false for NaN
    };
    for (int c = 0; c < 3; ++c)
        if (!close(stored_min[c], computed_min[c]) || !close(stored_max[c], computed_max[c])) return false;
    return true;
}

Status check_mesh_reference(const MeshRef& mesh_ref, const MeshPart& part) {
    // Counts the full-detail triangles only, not those of the levels. This cheap test comes before
    // the walk over all vertices for the bounds.
    uint64_t triangles = part.indices.size() / 3;
    if (mesh_ref.triangles != triangles)
        return make_error(
            "Mesh reference {} part {} expects {} triangles but the asset has {}; run `zerel_cli fix-bounds "
            "<project> [scene]` or place the asset again",
            mesh_ref.path, mesh_ref.part, mesh_ref.triangles, triangles);
    Bounds actual = vertex_bounds(part);
    if (!bounds_approx_eq(mesh_ref.min, mesh_ref.max, actual.min, actual.max))
        return make_error(
            "Stored bounds for {} part {} ({}..{}) differ from its vertices ({}..{}) by more than {} m plus "
            "rounding; run `zerel_cli fix-bounds <project> [scene]` or place the asset again",
            mesh_ref.path, mesh_ref.part, message_vector(mesh_ref.min), message_vector(mesh_ref.max),
            message_vector(actual.min), message_vector(actual.max), message_float_text(1e-4f));
    return {};
}

}  // namespace zerel
