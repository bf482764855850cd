// The models that tests/data/model_fixtures.py writes, built in C++ from the
// same formulas; keep the two in step.
#pragma once

#include <bit>
#include <string>

#include "core/model/model_asset.h"

namespace zerel::test {

// Builds small, fully predictable models in memory, so tests can compare whole records or place
// them in a scene without reading a container. A version number picks the content; the parts are
// then put together from numbered vertices, one fixed material and a transform shifted by the part
// number. The values depend on the arguments alone, so two calls with the same ones give equal
// models, and a test may change its copy freely.
inline MeshVertex fixture_vertex(int part, int i) {
    // The sums run in double and are narrowed once at the end; float arithmetic could round 0.1 *
    // i to a different last bit.
    auto f32 = [](double x) { return static_cast<float>(x); };
    MeshVertex v;
    // Vertex 0 has a negative zero in y and vertex 1 the smallest positive subnormal in z, values
    // that a lossy round trip would change. For part 0, vertex 3 is (1.5, 0.3, -11.25).
    v.position = {f32(part + i * 0.5), i == 0 ? -0.0f : f32(0.1 * i),
                  i == 1 ? std::bit_cast<float>(uint32_t{1}) : f32(-3.75 * i)};
    v.normal = {0, 0, 1};
    v.uv = {f32(i / 3.0), f32(1 - i / 7.0)};
    v.tangent = {1, 0, 0, i % 2 ? -1.0f : 1.0f};
    v.color = {f32(i / 4.0), 16, 0, 1};
    return v;
}

inline Material fixture_material(std::optional<std::string> texture = std::nullopt) {
    Material m;
    m.color = {0.5f, 0.25f, 1.0f};
    m.metallic = 0;
    m.roughness = 0.5f;
    m.emission = 0;
    m.base_color_texture = std::move(texture);
    return m;
}

inline Transform fixture_transform(int part) {
    return Transform{.position = {float(part), 0, -2.5f}, .rotation = {0, 90, 0}, .scale = {1, 2, 1}};
}

inline MeshPart fixture_part(std::string name, int part, int vertex_count, std::vector<uint32_t> indices,
                             std::optional<std::string> texture = std::nullopt) {
    MeshPart p;
    p.name = std::move(name);
    for (int i = 0; i < vertex_count; ++i) p.vertices.push_back(fixture_vertex(part, i));
    p.indices = std::move(indices);
    p.transform = fixture_transform(part);
    p.material = fixture_material(std::move(texture));
    return p;
}

// The model a container of `version` holds (1: two parts and a rig; 2: levels;
// 3: a stand-in level).
inline ModelAsset fixture_model(int version) {
    constexpr Matrix4 kIdentity{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    ModelAsset asset;
    asset.name = "crate \"A\" \u00fcn\u00efcode";
    if (version == 1) {
        asset.parts = {fixture_part("base", 0, 4, {0, 1, 2, 0, 2, 3}, "Textures/crate.png"),
                       fixture_part("lid", 1, 3, {2, 1, 0})};
        ModelRig rig;
        rig.nodes = {RigNode{.name = "root",
                             .parent = std::nullopt,
                             .translation = {0, 1, 0},
                             .rotation = {0, 0, 0, 1},
                             .scale = {1, 1, 1}}};
        // A rig needs one entry per mesh part, and a part without a skin must leave joints and
        // weights empty.
        for (int i = 0; i < 2; ++i)
            rig.parts.push_back(PartRig{
                .node = 0, .skin = std::nullopt, .bind_world = kIdentity, .joints = {}, .weights = {}});
        rig.clips = {AnimationClip{.name = "idle",
                                   .duration = 1,
                                   .tracks = {AnimationTrack{.node = 0,
                                                             .property = TrackProperty::Rotation,
                                                             .interpolation = TrackInterpolation::Linear,
                                                             .times = {0, 1},
                                                             .values = {{0, 0, 0, 1}, {0, 1, 0, 0}}}}}};
        asset.rig = rig;
        return asset;
    }
    // Twelve indices make four triangles, which leaves room for levels of two and then one, as a
    // level must have fewer triangles than the one before.
    MeshPart base = fixture_part("base", 0, 6, {0, 1, 2, 0, 2, 3, 3, 4, 5, 5, 4, 0});
    base.lods.push_back(MeshLod{.indices = {0, 1, 2, 0, 2, 3}, .error = 0.25f, .standin = std::nullopt});
    if (version == 2) {
        base.lods.push_back(MeshLod{.indices = {0, 1, 2}, .error = 0.5f, .standin = std::nullopt});
    } else {
        MeshStandIn standin{.vertices = {},
                            .albedo = "Textures/a.standin.png",
                            .normal = "Textures/a.standin-normal.png",
                            .source = "Textures/a.png",
                            .depth = 0.125f};
        // Part number 7 puts these at x = 7, 7.5 and 8, apart from the base part's 0 to 2.5; the
        // level's indices point into this list.
        for (int i = 0; i < 3; ++i) standin.vertices.push_back(fixture_vertex(7, i));
        base.lods.push_back(MeshLod{.indices = {0, 1, 2}, .error = 1.0f, .standin = standin});
    }
    asset.parts = {base};
    return asset;
}

}  // namespace zerel::test
