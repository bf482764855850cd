// Contents: packing decal records and their tree; receiver queries; placement.
#include "render/scene/decals.h"

#include <algorithm>
#include <cmath>

#include "core/math/angles.h"
#include "core/saturating_cast.h"
#include "core/scene/scene.h"
#include "core/scene/transform_math.h"
#include "render/scene/bvh.h"
#include "render/scene/sip_hash.h"

namespace zerel {
namespace {

// Requires `o.decal` to be set, since it is dereferenced unchecked. The bounds rows carry the UV
// rectangle and fade values here instead of a box, so the decal's volume reaches queries only
// through the tree.
ObjectRecord decal_record(const Object& o, const TextureLayerMaps& layers) {
    const Material& m = o.material;
    const Decal& d = *o.decal;
    ObjectRecord r;
    r.model = transform_matrix(o.transform);
    r.inverse_model = inverse(r.model);
    r.color = {m.color[0], m.color[1], m.color[2], m.opacity};
    r.material = {m.roughness, m.metallic, 0.0f, 3.0f};
    r.texture_info = {texture_layer(layers.albedo, m.base_color_texture), 0.0f,
                      texture_layer(layers.normal, m.normal_texture), m.normal_strength};
    // The fade angles are in degrees and stored as cosines, so 60 becomes 0.5 and a larger angle
    // up to 180 gives a smaller value.
    r.bounds_min = {d.uv_rect[0], d.uv_rect[1], std::cos(d.angle_fade[0] * kDegreesToRadians),
                    std::cos(d.angle_fade[1] * kDegreesToRadians)};
    // One bit per painted channel: albedo and roughness without normal give 1 + 4 = 5, which a
    // float holds exactly.
    const float flags = float((d.albedo ? 1 : 0) + (d.normal ? 2 : 0) + (d.roughness ? 4 : 0));
    r.bounds_max = {d.uv_rect[2], d.uv_rect[3], d.depth_fade, flags};
    r.geometry = {d.layers, 0, 0, 0};
    r.material_maps = {texture_layer(layers.material, m.metallic_roughness_texture), 0.0f, 0.0f, 0.0f};
    return r;
}

// Boxes that merely touch count as overlapping, because both comparisons are strict.
bool overlaps(const Node& node, const Aabb& box) {
    for (int a = 0; a < 3; ++a) {
        if (node.low[a] > box.max[a] || box.min[a] > node.high[a]) return false;
    }
    return true;
}

}  // namespace

void pack_decals(DecalSet& set, std::span<const Object> objects, const TextureLayerMaps& layers,
                 size_t max_count) {
    std::vector<size_t> selected;
    for (size_t i = 0; i < objects.size(); ++i)
        if (objects[i].visible && objects[i].decal) selected.push_back(i);
    // Stability keeps equal priorities in scene order, so the trim below drops the earlier objects
    // of a tie first.
    std::stable_sort(selected.begin(), selected.end(), [&](size_t a, size_t b) {
        return objects[a].decal->priority < objects[b].decal->priority;
    });
    // The lowest priorities sit at the front: with 10 selected and a maximum of 8, the first two
    // go.
    if (selected.size() > max_count) selected.erase(selected.begin(), selected.end() - ptrdiff_t(max_count));

    set.records.clear();
    set.snapshots.clear();
    std::vector<BvhBox> boxes;
    // Records, snapshots and boxes are appended in step, so a leaf's item index also selects its
    // record.
    for (size_t index : selected) {
        const Object& o = objects[index];
        set.records.push_back(decal_record(o, layers));
        set.snapshots.push_back({index, o.transform});
        const Aabb box = object_world_bounds(o, set.records.back().model);
        const Vec3 pad{0.001f, 0.001f, 0.001f};
        boxes.push_back({box.min - pad, box.max + pad});
    }
    set.tree = build_median_bvh(boxes);
    set.hash = sip_hash13(set.records.data(), set.records.size() * sizeof(ObjectRecord));
}

// The index is tested first because the object list may have shrunk since packing. Only transforms
// are compared, so other decal edits go unnoticed here.
bool decals_moved(const DecalSet& set, std::span<const Object> objects) {
    return std::any_of(set.snapshots.begin(), set.snapshots.end(), [&](const DecalSnapshot& s) {
        return s.object >= objects.size() || !(objects[s.object].transform == s.transform);
    });
}

// Works bottom-up: a node answers for itself when both halves are touched, otherwise it passes on
// the touched half's answer. The tree must not be empty, as `node` is read at once.
DecalQuery decal_subtree(const DecalSet& set, uint32_t node, const Aabb& receiver, uint8_t accepted) {
    const Node& n = set.tree[node];
    if (!overlaps(n, receiver)) return {false, node};
    if (is_leaf(n)) return {(accepted & set.records[n.data.x].geometry.x) != 0, node};
    const DecalQuery left = decal_subtree(set, n.data.x, receiver, accepted);
    const DecalQuery right = decal_subtree(set, n.data.y, receiver, accepted);
    DecalQuery result{false, node};
    if (left.touched && right.touched) {
        result = {true, node};
    } else if (left.touched) {
        result = left;
    } else if (right.touched) {
        result = right;
    }
    // The start node travels in 8 bits: fall back to the nearest ancestor that fits.
    if (result.node > 255 && node < 256) result.node = node;
    return result;
}

uint32_t decal_receiver_bits(const PackedObject& receiver, uint8_t accepted_layers, bool viewmodel,
                             const DecalSet& set) {
    const uint32_t low = record_flag_word(receiver.record) & 0xFFFFu;
    if (accepted_layers == 0 || viewmodel || set.tree.empty()) return low;
    const ObjectRecord& r = receiver.record;
    Aabb box = placed_box(r.model, {r.bounds_min.xyz(), r.bounds_max.xyz()});
    const Vec3 pad{0.01f, 0.01f, 0.01f};
    box = {box.min - pad, box.max + pad};
    const DecalQuery query = decal_subtree(set, 0, box, accepted_layers);
    // The start node lands in bits 16 to 23: node 5 adds 0x50000.
    if (query.touched) return low | (query.node << 16);
    return low | 0xFF00u;
}

// The reserve depends on the object count, not on the slots used: root 100 with 10 objects gives
// 100 + 27 = 127.
uint64_t decal_root(uint64_t scene_root, uint64_t scene_objects) {
    return scene_root + wide_capacity(scene_objects);
}

std::vector<Node> placed_decal_tree(const DecalSet& set, uint32_t root) {
    std::vector<Node> nodes(set.tree.begin(), set.tree.end());
    for (Node& n : nodes) {
        // A leaf's `data.x` is a decal index, not a slot, so shifting it would select the wrong
        // record.
        if (is_leaf(n)) continue;
        n.data.x += root;
        n.data.y += root;
    }
    return nodes;
}

}  // namespace zerel
