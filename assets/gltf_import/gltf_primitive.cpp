// One glTF primitive to one mesh part and its part rig: vertices baked into
// the node's orientation and scale about its origin, strips and fans as
// triangle lists, mirrored winding reversed, source tangents laid over the
// computed ones, skin joints and weights kept for the rig.
#include <cmath>

#include "assets/gltf_import/gltf_accessor.h"
#include "assets/gltf_import/gltf_walk.h"
#include "core/model/model_validation.h"

namespace zerel {

namespace {

// The attribute's accessor, or -1 when the primitive has none.
int attribute(const tinygltf::Primitive& primitive, const char* name) {
    const auto found = primitive.attributes.find(name);
    return found == primitive.attributes.end() ? -1 : found->second;
}

// An attribute whose data cannot be read counts as absent.
std::optional<std::vector<float>> read_optional(const tinygltf::Model& model, int accessor,
                                                uint32_t components) {
    // A missing attribute, a component count other than the one asked for and a failed read all
    // end in nullopt, so the caller cannot tell them apart. It relies on this to try COLOR_0 first
    // as four components and then as three.
    if (accessor < 0) return std::nullopt;
    const tinygltf::Accessor& a = model.accessors[static_cast<std::size_t>(accessor)];
    if (accessor_components(a) != components) return std::nullopt;
    Result<std::vector<float>> values = read_accessor_floats(model, accessor);
    if (!values.ok()) return std::nullopt;
    return std::move(*values);
}

// Rewrites strip and fan indices as separate triangles; other modes pass through unchanged. Every
// second strip triangle swaps its first two corners, because a strip alternates its winding: 0 1 2
// 3 becomes (0,1,2) and (2,1,3). As a fan the same indices give (0,1,2) and (0,2,3). The loop
// bounds add to i instead of subtracting from the unsigned size, which would wrap for very short
// input.
std::vector<uint32_t> triangle_list(std::vector<uint32_t> v, int mode) {
    std::vector<uint32_t> out;
    if (mode == TINYGLTF_MODE_TRIANGLE_STRIP) {
        for (std::size_t i = 0; i + 2 < v.size(); ++i)
            if (i % 2 == 0)
                out.insert(out.end(), {v[i], v[i + 1], v[i + 2]});
            else
                out.insert(out.end(), {v[i + 1], v[i], v[i + 2]});
        return out;
    }
    if (mode == TINYGLTF_MODE_TRIANGLE_FAN) {
        for (std::size_t i = 1; i + 1 < v.size(); ++i) out.insert(out.end(), {v[0], v[i], v[i + 1]});
        return out;
    }
    return v;
}

// Testing the reciprocal covers each unusable length at once: zero gives infinity, an infinite
// length gives 0, and NaN fails the comparison. All of them return the zero vector, which the
// tangent step later recognises.
Vec3 normalized_or_zero(Vec3 v) {
    const float inverse = 1.0f / length(v);
    if (!(inverse > 0.0f) || !std::isfinite(inverse)) return {0, 0, 0};
    return v * inverse;
}

std::string part_name(const tinygltf::Node& node, const tinygltf::Mesh& mesh, int p) {
    // The literal branch makes the whole conditional a temporary string, which the const reference
    // keeps alive until the return. Primitive 0 of a node named Wheel is called "Wheel / 0"; the
    // mesh name serves only when the node has none.
    const std::string& base = !node.name.empty()   ? node.name
                              : !mesh.name.empty() ? mesh.name
                                                   : std::string("Mesh");
    return fmt::format("{} / {}", base, p);
}

// Gives one normalized set of four weights per vertex, whichever component type the file uses. The
// four-component check comes first because the loops read values[i * 4 + 3] for each element.
Result<std::vector<std::array<float, 4>>> read_weights(const tinygltf::Model& model, int accessor) {
    const tinygltf::Accessor& a = model.accessors[static_cast<std::size_t>(accessor)];
    if (accessor_components(a) != 4)
        return make_error("glTF accessor {} has the wrong type for WEIGHTS_0", accessor);
    std::vector<std::array<float, 4>> weights(a.count);
    if (a.componentType == TINYGLTF_COMPONENT_TYPE_FLOAT) {
        const std::vector<float> values = ZEREL_TRY(read_accessor_floats(model, accessor));
        for (std::size_t i = 0; i < a.count; ++i)
            weights[i] = normalize_skin_weights(
                {values[i * 4], values[i * 4 + 1], values[i * 4 + 2], values[i * 4 + 3]});
        return weights;
    }
    const std::vector<uint32_t> values = ZEREL_TRY(read_accessor_unsigned(model, accessor));
    // Integer weights are fractions of the type's largest value, so a byte of 51 becomes 0.2. The
    // 1/65535 branch also catches UNSIGNED_INT, which the next test turns away before the scale is
    // used.
    const float scale =
        a.componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE ? 1.0f / 255.0f : 1.0f / 65535.0f;
    if (a.componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT)
        return make_error("glTF accessor {} has the wrong component type for WEIGHTS_0", accessor);
    for (std::size_t i = 0; i < a.count; ++i)
        weights[i] = normalize_skin_weights({values[i * 4] * scale, values[i * 4 + 1] * scale,
                                             values[i * 4 + 2] * scale, values[i * 4 + 3] * scale});
    return weights;
}

// UNSIGNED_INT is refused because its values may not fit the 16-bit joint slots filled below. The
// numbers are kept as the file has them: positions in the skin's joint list, not node indices.
Result<std::vector<std::array<uint16_t, 4>>> read_joints(const tinygltf::Model& model, int accessor) {
    const tinygltf::Accessor& a = model.accessors[static_cast<std::size_t>(accessor)];
    if (accessor_components(a) != 4 || a.componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT)
        return make_error("glTF accessor {} has the wrong type for JOINTS_0", accessor);
    const std::vector<uint32_t> values = ZEREL_TRY(read_accessor_unsigned(model, accessor));
    std::vector<std::array<uint16_t, 4>> joints(a.count);
    for (std::size_t i = 0; i < a.count; ++i)
        for (int c = 0; c < 4; ++c) joints[i][c] = static_cast<uint16_t>(values[i * 4 + c]);
    return joints;
}

}  // namespace

// Divides by the sum so that the weights add up to 1: (2, 1, 1, 0) becomes (0.5, 0.25, 0.25, 0). A
// sum of zero leaves the weights as they are, which avoids a division by zero.
std::array<float, 4> normalize_skin_weights(std::array<float, 4> w) {
    const float sum = w[0] + w[1] + w[2] + w[3];
    if (sum > 0.0f)
        for (float& value : w) value /= sum;
    return w;
}

// Turns one primitive, as placed by one node, into a part and its rig entry. Both are appended
// only at the end, so a failure or a skip adds neither and the two lists grow in step. The
// triangle total and the warnings in the walk are updated earlier and stay changed after a later
// error.
Status import_gltf_primitive(GltfWalk& walk, int node_index, const Mat4& world, int p) {
    const tinygltf::Model& model = walk.model;
    const tinygltf::Node& node = model.nodes[static_cast<std::size_t>(node_index)];
    const tinygltf::Mesh& mesh = model.meshes[static_cast<std::size_t>(node.mesh)];
    const tinygltf::Primitive& primitive = mesh.primitives[static_cast<std::size_t>(p)];
    if (walk.skipped_primitives.contains({node.mesh, p})) return {};

    // Steps 1 to 4: positions and indices, also for point and line primitives.
    const int position_accessor = attribute(primitive, "POSITION");
    if (position_accessor < 0 ||
        accessor_components(model.accessors[static_cast<std::size_t>(position_accessor)]) != 3)
        return make_error("Mesh has no POSITION attribute");
    // The declared count is tested before the data is read, so an oversized accessor is never
    // expanded into floats.
    if (model.accessors[static_cast<std::size_t>(position_accessor)].count > kMaxPartVertices)
        return make_error("Mesh has too many vertices");
    Result<std::vector<float>> read_positions = read_accessor_floats(model, position_accessor);
    if (!read_positions.ok()) return make_error("Mesh has no POSITION attribute");
    const std::vector<float> positions = std::move(*read_positions);
    // This count is the reference for the whole function: the attribute checks compare against it
    // and the vertex loop indexes by it.
    const std::size_t count = positions.size() / 3;
    std::vector<uint32_t> indices;
    if (primitive.indices >= 0) {
        const tinygltf::Accessor& a = model.accessors[static_cast<std::size_t>(primitive.indices)];
        if (accessor_components(a) != 1)
            return make_error("glTF accessor {} has the wrong type for indices", primitive.indices);
        indices = ZEREL_TRY(read_accessor_unsigned(model, primitive.indices));
    } else {
        // Without an index accessor the vertices are used in order, 0, 1, 2 and so on, so the
        // steps below handle both forms alike.
        indices.resize(count);
        for (std::size_t i = 0; i < count; ++i) indices[i] = static_cast<uint32_t>(i);
    }

    // Step 5: mode.
    const int mode = primitive.mode < 0 ? TINYGLTF_MODE_TRIANGLES : primitive.mode;
    if (mode != TINYGLTF_MODE_TRIANGLES && mode != TINYGLTF_MODE_TRIANGLE_STRIP &&
        mode != TINYGLTF_MODE_TRIANGLE_FAN) {
        add_import_warning(walk.context,
                           "Point/line primitives skipped; only triangle geometry is supported.");
        // The key is mesh and primitive, not node, so a mesh placed by several nodes gives this
        // warning once; the later visits return at the top.
        walk.skipped_primitives.insert({node.mesh, p});
        return {};
    }
    indices = triangle_list(std::move(indices), mode);

    // Step 6: the model's triangle budget.
    walk.triangles += indices.size() / 3;
    // The total runs over the whole walk, so a mesh placed by two nodes counts twice. It is taken
    // after the conversion to lists: a strip of 10 indices adds 8 triangles. Reaching the limit
    // exactly is still accepted.
    if (walk.triangles > kMaxModelTriangles)
        return make_error("Model exceeds {} triangles", kMaxModelTriangles);

    // Steps 7 to 9: the other attributes.
    const std::optional<std::vector<float>> normals = read_optional(model, attribute(primitive, "NORMAL"), 3);
    std::optional<std::vector<float>> colors = read_optional(model, attribute(primitive, "COLOR_0"), 4);
    bool colors_rgb = false;
    if (!colors) {
        colors = read_optional(model, attribute(primitive, "COLOR_0"), 3);
        colors_rgb = colors.has_value();
    }
    const std::optional<std::vector<float>> tangents =
        read_optional(model, attribute(primitive, "TANGENT"), 4);
    // An unreadable attribute is merely dropped, but a readable one of the wrong length is an
    // error, since the loops below index it by vertex.
    if ((colors && colors->size() / (colors_rgb ? 3 : 4) != count) ||
        (tangents && tangents->size() / 4 != count))
        return make_error("Vertex color/tangent counts differ");
    const std::optional<std::vector<float>> uvs = read_optional(model, attribute(primitive, "TEXCOORD_0"), 2);
    if ((normals && normals->size() / 3 != count) || (uvs && uvs->size() / 2 != count))
        return make_error("Vertex attribute counts differ");

    // Step 10: mirrored nodes keep their faces' orientation.
    const float det = determinant(world);
    // A negative determinant mirrors the geometry and would turn the faces inside out. Swapping
    // the last two corners, (0,1,2) to (0,2,1), undoes that.
    if (det < 0.0f)
        for (std::size_t t = 0; t + 2 < indices.size(); t += 3) std::swap(indices[t + 1], indices[t + 2]);

    // Step 11: vertices.
    const Mat4 normal_matrix = transpose(inverse(world));
    const Vec3 origin = transform_point(world, {0, 0, 0});
    std::vector<MeshVertex> vertices(count);
    for (std::size_t i = 0; i < count; ++i) {
        MeshVertex& v = vertices[i];
        const Vec3 q{positions[i * 3], positions[i * 3 + 1], positions[i * 3 + 2]};
        // Taking the origin away leaves rotation and scale in the vertex, while the part's
        // transform carries the position. With a node at (5,0,0) scaled by 2, the point (1,0,0)
        // lands on (7,0,0) and is stored as (2,0,0).
        const Vec3 placed = transform_point(world, q) - origin;
        v.position = {placed.x, placed.y, placed.z};
        // Normals use the inverse transpose to stay perpendicular under uneven scale. Scaling x by
        // 2 turns the direction (1,1,0) into (0.5,1,0) before normalizing, whereas the plain
        // matrix would tilt it the wrong way.
        if (normals) {
            const Vec3 n = normalized_or_zero(transform_vector(
                normal_matrix, {(*normals)[i * 3], (*normals)[i * 3 + 1], (*normals)[i * 3 + 2]}));
            v.normal = {n.x, n.y, n.z};
        } else {
            v.normal = {0, 0, 0};
        }
        if (uvs) v.uv = {(*uvs)[i * 2], (*uvs)[i * 2 + 1]};
        v.tangent = {1, 0, 0, 1};
        if (colors) {
            const std::size_t width = colors_rgb ? 3 : 4;
            const float* c = colors->data() + i * width;
            v.color = {c[0], c[1], c[2], colors_rgb ? 1.0f : c[3]};
        }
    }
    Material material = ZEREL_TRY(
        build_gltf_material(model, primitive.material, walk.textures, walk.context, uvs.has_value()));

    // Steps 12 to 14: the part, finished, with the source tangents laid over.
    MeshPart part{.name = part_name(node, mesh, p),
                  .vertices = std::move(vertices),
                  .indices = std::move(indices),
                  .transform = Transform{.position = origin},
                  .material = std::move(material)};
    // The flag tells the call that the file gave no normals and that the zeros written above are
    // placeholders. Source tangents are matched by index afterwards, so the vertices must keep
    // their number and order here.
    ZEREL_TRY(finalize_mesh_part(part, !normals));
    if (tangents) {
        // Mirroring also flips the side on which the bitangent lies, so the sign in w is reversed
        // together with the winding.
        const float handedness = std::signbit(det) ? -1.0f : 1.0f;
        for (std::size_t i = 0; i < count; ++i) {
            MeshVertex& v = part.vertices[i];
            const float* s = tangents->data() + i * 4;
            const Vec3 n{v.normal[0], v.normal[1], v.normal[2]};
            Vec3 t = transform_vector(world, {s[0], s[1], s[2]});
            // Removes the part of the tangent that lies along the finished normal. With n =
            // (0,0,1), t = (3,0,4) becomes (3,0,0) and then (1,0,0).
            t = normalized_or_zero(t - n * dot(n, t));
            // After normalized_or_zero the squared length is about 1 or exactly 0, so 0.5
            // separates the two. A vertex whose source tangent is unusable keeps the one it
            // already has.
            if (dot(t, t) > 0.5f) v.tangent = {t.x, t.y, t.z, s[3] * handedness};
        }
        // The tangents were changed after finalize_mesh_part, so the part is checked again.
        ZEREL_TRY(validate_mesh_part(part));
    }

    // Step 15: skin data.
    PartRig rig{.node = static_cast<uint64_t>(node_index)};
    // Stored column by column: element 13 is column 3, row 1, the y translation. The full world
    // matrix is kept because the vertices hold only part of it.
    for (int i = 0; i < 16; ++i) rig.bind_world[i] = world.columns[i / 4][i % 4];
    // A node without a skin still gets a rig entry, with its node and matrix but no joints or
    // weights from here.
    if (node.skin >= 0) {
        rig.skin = static_cast<uint64_t>(node.skin);
        // A second set of influences is an error rather than being dropped, since the remaining
        // four weights would be rescaled and deform the mesh differently.
        if (attribute(primitive, "JOINTS_1") >= 0 || attribute(primitive, "WEIGHTS_1") >= 0)
            return make_error(
                "More than four skin influences per vertex are not supported; reduce influences before "
                "export");
        const int joints = attribute(primitive, "JOINTS_0");
        if (joints < 0) return make_error("Skinned mesh has no JOINTS_0");
        rig.joints = ZEREL_TRY(read_joints(model, joints));
        const int weights = attribute(primitive, "WEIGHTS_0");
        if (weights < 0) return make_error("Skinned mesh has no WEIGHTS_0");
        rig.weights = ZEREL_TRY(read_weights(model, weights));
    }

    // Step 16.
    walk.part_rigs.push_back(std::move(rig));
    walk.parts.push_back(std::move(part));
    // Reached after the part has been stored, so morph targets cost a warning and not the
    // geometry.
    if (!primitive.targets.empty())
        add_import_warning(walk.context, "Morph targets are not imported; base geometry is used.");
    return {};
}

}  // namespace zerel
