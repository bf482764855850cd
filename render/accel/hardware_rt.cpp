// Instance rules, BLAS builds and the per-frame TLAS maintenance of the hardware ray-tracing state.
#include "render/accel/hardware_rt.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

#include "render/scene/sip_hash.h"

namespace zerel::render {

namespace {

// 12 triangles of the unit cube centred on the origin, then the same with the other winding.
std::vector<Vec3> unit_cube_both_windings() {
    // Both faces of an axis use the same corner order, so before mirroring the +0.5 face winds
    // outward and the -0.5 face inward. The mirrored copies give every face both windings: 6 faces
    // × 6 corners = 36, then 72.
    std::vector<Vec3> out;
    for (int axis = 0; axis < 3; ++axis)
        for (float side : {-0.5f, 0.5f}) {
            // Places a face point: the fixed axis takes side, the next two axes (cyclically) take
            // u and v. For axis 1, u goes to z and v to x.
            auto corner = [&](float u, float v) {
                Vec3 p{0, 0, 0};
                p[axis] = side;
                p[(axis + 1) % 3] = u;
                p[(axis + 2) % 3] = v;
                return p;
            };
            const Vec3 a = corner(-0.5f, -0.5f), b = corner(0.5f, -0.5f), c = corner(0.5f, 0.5f),
                       d = corner(-0.5f, 0.5f);
            out.insert(out.end(), {a, b, c, a, c, d});
        }
    // Taken before the loop, because the insertions below grow out and would otherwise keep the
    // loop running over its own output.
    const size_t one_winding = out.size();
    // Swapping the last two corners reverses the winding. The braced list copies the three corners
    // before the vector can reallocate.
    for (size_t t = 0; t < one_winding; t += 3) out.insert(out.end(), {out[t], out[t + 2], out[t + 1]});
    return out;
}

// Sub-triangle record k of the records from `slot`: two vec4, six to a triangle slot.
std::array<Vec4, 2> sub_triangle_record(std::span<const TriangleRecord> tris, uint32_t slot, uint32_t k) {
    std::array<Vec4, 2> rows;
    // For k = 8 this is the slot after the first, at an offset of 4 Vec4s: the third record of
    // that slot.
    const size_t slot_index = slot + k / 6, offset = (k % 6) * 2 * sizeof(Vec4);
    // Copies the bytes rather than reading through a cast pointer, since the slot's memory is
    // declared as a TriangleRecord and not as sub-triangle rows.
    std::memcpy(rows.data(), reinterpret_cast<const unsigned char*>(&tris[slot_index]) + offset, sizeof rows);
    return rows;
}

// A sub-triangle's corners: a + (b - a)·w1 + (c - a)·w2 of its parent, per corner's weights.
std::array<Vec3, 3> sub_triangle_corners(std::span<const TriangleRecord> tris, uint32_t slot, uint32_t k) {
    const auto [r0, r1] = sub_triangle_record(tris, slot, k);
    // r0.x carries the parent's index as raw integer bits, not as a float value. The index counts
    // from the start of the whole list, and entries_inside must already have checked it.
    const TriangleRecord& p = tris[std::bit_cast<uint32_t>(r0.x)];
    const Vec3 a = p.a.xyz(), ab = p.b.xyz() - a, ac = p.c.xyz() - a;
    // The six weights run on from r0.y across into r1.z; r1.w is not read. Weights (0, 0) give the
    // parent's corner a, (1, 0) gives b and (0, 1) gives c.
    const float weights[3][2] = {{r0.y, r0.z}, {r0.w, r1.x}, {r1.y, r1.z}};
    std::array<Vec3, 3> out;
    for (int i = 0; i < 3; ++i) out[i] = a + ab * weights[i][0] + ac * weights[i][1];
    return out;
}

// Whether a request's entries (triangles, or sub-triangle records and their parents) are in the list.
bool entries_inside(const PartTemplate& part, bool split, std::span<const TriangleRecord> tris) {
    // Widened to 64 bits so that a large first plus count cannot wrap round and pass the test.
    if (!split) return uint64_t{part.first} + part.count <= tris.size();
    // Six records share a slot, so the count is rounded up: 7 records need 2 slots. This test has
    // to come before the loop, which reads those slots.
    if (uint64_t{part.first} + (uint64_t{part.count} + 5) / 6 > tris.size()) return false;
    for (uint32_t k = 0; k < part.count; ++k)
        if (std::bit_cast<uint32_t>(sub_triangle_record(tris, part.first, k)[0].x) >= tris.size())
            return false;
    return true;
}

// material.w holds the shape number. 2 is a mesh, while tlas_instance tells 0 and 1 apart for the
// non-mesh shapes.
bool is_mesh(const ObjectRecord& r) { return r.material.w == 2.0f; }
// surface_settings.z is a mode stored as a float: exactly 1 means two-sided in blas_variant, and
// values above 1.5 make the surface non-opaque even when y is 0.
bool non_opaque(const ObjectRecord& r) { return r.surface_settings.y != 0.0f || r.surface_settings.z > 1.5f; }
bool is_glass(const ObjectRecord& r) { return r.optics.x > 0.0f; }
uint8_t single_sided(uint8_t variant) { return variant & ~kVariantTwoSided; }
// geometry.x and geometry.y are the node and first triangle that also key parts_, so a record, its
// part and its BLASes meet under the same pair.
BlasKey key_of(const ObjectRecord& r, uint8_t variant) { return {r.geometry.x, r.geometry.y, variant}; }

// Row-major 3×4 layout; the matrix's last row is dropped, so the transform has to be affine.
std::array<float, 12> rows_of(const Mat4& m) {
    std::array<float, 12> rows{};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c) rows[r * 4 + c] = m.at(r, c);
    return rows;
}

// The product applies b first and then a, which is how tlas_instance puts a unit box into bounds
// and then into the world.
Mat4 multiply(const Mat4& a, const Mat4& b) {
    Mat4 out;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k) sum += a.at(r, k) * b.at(k, c);
            out.at(r, c) = sum;
        }
    return out;
}

// Rounds up to a power of two, with zero counted as one: 0 gives 1, 5 gives 8, 8 stays 8.
uint32_t power_of_two_at_least(uint64_t n) {
    return static_cast<uint32_t>(std::bit_ceil(std::max<uint64_t>(n, 1)));
}

// NaN is replaced first because std::clamp would let it through, and converting NaN to an integer
// is undefined. Fractions are cut off, so 2.7 gives 2.
uint8_t clamp_byte(float v) {
    return static_cast<uint8_t>(std::clamp(std::isnan(v) ? 0.0f : v, 0.0f, 255.0f));
}

}  // namespace

// Parses a decimal uint32 strictly; a missing, empty, malformed or too large text gives 0, the
// same as no probe. " +5 " gives 5, while "-1" and "5x" give 0.
uint32_t alpha_probe_value(const std::optional<std::string>& text) {
    if (!text) return 0;
    std::string_view v = *text;
    while (!v.empty() && std::isspace(static_cast<unsigned char>(v.front()))) v.remove_prefix(1);
    while (!v.empty() && std::isspace(static_cast<unsigned char>(v.back()))) v.remove_suffix(1);
    if (!v.empty() && v.front() == '+') v.remove_prefix(1);
    if (v.empty()) return 0;
    uint64_t value = 0;
    for (char c : v) {
        if (c < '0' || c > '9') return 0;
        value = value * 10 + static_cast<uint64_t>(c - '0');
        // Tested after each digit, so value is below 2^32 before the next multiplication and the
        // 64-bit sum cannot wrap.
        if (value > 0xFFFFFFFFull) return 0;
    }
    return static_cast<uint32_t>(value);
}

// The variant is part of the BLAS key, because these properties change either the geometry flags
// or the number of triangles that build_mesh_blases emits.
uint8_t blas_variant(const ObjectRecord& r) {
    uint8_t v = 0;
    if (non_opaque(r)) v |= kVariantNonOpaque;
    if (r.surface_settings.z == 1.0f) v |= kVariantTwoSided;
    if (is_glass(r)) v |= kVariantGlass;
    return v;
}

// Covers the index and the record's placement, geometry, bounds and ray-relevant settings. Callers
// combine these hashes by XOR, so the index matters: without it two identical objects would cancel
// out. A value left out here would not trigger a TLAS update when it changes.
uint64_t instance_rt_key_hash(uint32_t index, const ObjectRecord& r) {
    SipHasher13 h;
    h.write_u64(index);
    for (const Vec4& column : r.model.columns)
        for (int k = 0; k < 4; ++k) h.write_f32(column[k]);
    h.write_u32(r.geometry.x);
    h.write_u32(r.geometry.y);
    h.write_u32(r.geometry.z);
    for (int k = 0; k < 3; ++k) h.write_f32(r.bounds_min[k]);
    for (int k = 0; k < 3; ++k) h.write_f32(r.bounds_max[k]);
    const uint32_t flags = record_flag_word(r);
    h.write_u8(clamp_byte(r.material.w));
    h.write_u8(r.surface_settings.y != 0.0f);
    h.write_u8(clamp_byte(r.surface_settings.z));
    // Saturates instead of truncating, so a flag word of 256 is hashed as 255 and not as 0.
    h.write_u8(flags > 255 ? 255 : static_cast<uint8_t>(flags));
    h.write_u8(is_glass(r));
    return h.finish();
}

HardwareRt::HardwareRt(AccelDevice& device, Environment env, uint32_t capacity, uint32_t dynamic_capacity)
    : device_(device), env_(std::move(env)) {
    // Read once here for the instance masks, whereas build_mesh_blases reads the variable again
    // for each batch.
    probe_bits_ = alpha_probe_bits(alpha_probe_value(env_("ZEREL_ALPHA_PROBE")));
    // The cube holds both windings of its 12 triangles; the procedural box is one AABB.
    device_.upload_positions("Shared RT cube positions", unit_cube_both_windings());
    // 72 is the corner count: 24 triangles, starting at position 0 of the upload just made. The
    // upload must come first, since the build reads from it.
    cube_ = device_.build_blas("Shared RT cube BLAS", {{0, 72, GeometryFlags::Opaque}});
    procedural_ = device_.build_box_blas("Shared RT procedural AABB BLAS");
    device_.submit("Build shared mesh BLASes");
    dynamic_capacity_ = dynamic_capacity;
    dynamic_ = device_.create_tlas("Animated RT TLAS", dynamic_capacity);
    // Creates the front and back scene structures and marks the initial build as pending, so both
    // TLASes still need maintain or build_pending_initial to build them.
    resize_scene_tlas(capacity);
}

// A missing BLAS is a normal state and comes back as null; callers use that to fall back to a box
// or to request a build.
BlasRef HardwareRt::find(BlasKey key) const {
    auto it = blases_.find(key);
    return it == blases_.end() ? nullptr : it->second;
}

// A twin is a second, single-sided instance of a two-sided alpha mesh. It takes over the rays of
// flag bits 2 and 4, so a record with neither bit has no use for one.
bool HardwareRt::twin_wanted(const ObjectRecord& r) const {
    return switches_.alpha_twins && is_mesh(r) && r.surface_settings.y != 0.0f && !is_glass(r) &&
           r.surface_settings.z == 1.0f && (record_flag_word(r) & 6) != 0;
}

// A proxy must have some ray class to serve: either bit 4 with a shadow proxy, or bit 2 with the
// alpha cone switched on.
bool HardwareRt::proxy_wanted(const ObjectRecord& r, const SplitProxyRecord& proxy) const {
    const uint32_t f = record_flag_word(r);
    return proxy.is_present() && (((f & 4) && proxy.shadow_proxy()) || ((f & 2) && switches_.alpha_cone));
}

// The mask bits that the proxy answers for and that the main and twin instances must therefore
// give up. Leaving them set in both places would let one ray meet both the proxy and the original.
uint8_t HardwareRt::proxy_taken_bits(uint32_t f, const SplitProxyRecord& proxy) const {
    uint8_t bits = 0;
    if (proxy.shadow_proxy()) bits |= 4;
    if ((f & 2) && switches_.alpha_cone) bits |= 0x10;
    return bits;
}

TlasInstance HardwareRt::tlas_instance(const ObjectRecord& r, uint32_t i,
                                       const SplitProxyRecord* proxy) const {
    TlasInstance instance;
    const float shape = r.material.w;
    if (!is_mesh(r)) {
        // Shape 1 is enlarged by 0.1 percent through its three basis columns; the translation
        // column is left alone, so the object does not shift.
        Mat4 model = r.model;
        if (shape == 1.0f)
            for (int c = 0; c < 3; ++c)
                for (int k = 0; k < 4; ++k) model.columns[c][k] *= 1.001f;
        instance.transform = rows_of(model);
        // The triangle cube serves only the plain opaque shape 0. Alpha, glass and the other
        // non-mesh shapes go to the procedural box.
        instance.blas = shape == 0.0f && r.surface_settings.y == 0.0f && !is_glass(r) ? cube_ : procedural_;
    } else if (BlasRef blas = find(key_of(r, blas_variant(r)))) {
        instance.blas = blas;
        instance.transform = rows_of(r.model);
    } else {
        // A mesh whose BLAS is not there yet is stood in for by its bounds: the procedural box
        // scaled to the extents and moved to their centre. Bounds 0 to 2 give scale 2.00002 and
        // centre 1; the small margin keeps a flat mesh from having zero thickness.
        Mat4 unit;
        const Vec3 lo = r.bounds_min.xyz(), hi = r.bounds_max.xyz();
        for (int k = 0; k < 3; ++k) {
            unit.columns[k][k] = (hi[k] - lo[k]) + 2e-5f;
            unit.columns[3][k] = (lo[k] + hi[k]) / 2.0f;
        }
        instance.blas = procedural_;
        instance.transform = rows_of(multiply(r.model, unit));
    }
    const uint32_t f = record_flag_word(r);
    // Flag bit 2 also sets mask bit 0x10, so that the alpha cone's rays can be handed to a proxy
    // separately. Flags 7 give mask 0x17.
    uint8_t mask = static_cast<uint8_t>((f & 7) | ((f & 2) ? 0x10 : 0));
    // With a twin in place the main instance keeps bit 1 alone. Any value but kNoSlot counts,
    // including the placeholder that full_rebuild sets before real slots are known.
    if (i < twin_slot_.size() && twin_slot_[i] != kNoSlot) mask = static_cast<uint8_t>(f & 1);
    if (i < proxy_flag_.size() && proxy_flag_[i] && proxy && proxy->is_present())
        mask &= static_cast<uint8_t>(~proxy_taken_bits(f, *proxy));
    // The probe hides non-opaque instances from the chosen ray classes; opaque ones keep their
    // mask.
    if (non_opaque(r)) mask &= static_cast<uint8_t>(~probe_bits_);
    instance.mask = mask;
    // The custom index is the object's own index, and a twin carries the same one, so a hit on
    // either leads to the same object.
    instance.custom = i;
    return instance;
}

// Complements the main instance's mask: flags 7 give 0x16 here and 1 there. If a shadow proxy
// alone takes bit 4, this drops to 0x12.
TlasInstance HardwareRt::twin_instance(const ObjectRecord& r, uint32_t i,
                                       const SplitProxyRecord* proxy) const {
    const uint32_t f = record_flag_word(r);
    uint8_t mask = static_cast<uint8_t>((f & 6) | ((f & 2) ? 0x10 : 0));
    if (i < proxy_flag_.size() && proxy_flag_[i] && proxy && proxy->is_present())
        mask &= static_cast<uint8_t>(~proxy_taken_bits(f, *proxy));
    mask &= static_cast<uint8_t>(~probe_bits_);
    return {find(key_of(r, single_sided(blas_variant(r)))), rows_of(r.model), i, mask};
}

// Holds the bits that proxy_taken_bits removes elsewhere, limited to those the object's flags ask
// for. Flags 7 with a shadow proxy and the cone on give 0x14.
TlasInstance HardwareRt::proxy_instance(const ObjectRecord& r, uint32_t i,
                                        const SplitProxyRecord& proxy) const {
    const uint32_t f = record_flag_word(r);
    uint8_t mask = 0;
    if ((f & 4) && proxy.shadow_proxy()) mask |= 4;
    if ((f & 2) && switches_.alpha_cone) mask |= 0x10;
    mask &= static_cast<uint8_t>(~probe_bits_);
    // Proxy BLASes are stored as variant 0 under the proxy's own node and first. kProxyCustom
    // marks the custom index so a hit can be told from one on the object itself.
    return {find({proxy.node, proxy.first, 0}), rows_of(r.model), i | kProxyCustom, mask};
}

BlasRef HardwareRt::slot_blas(uint32_t i) const {
    if (i >= proxies_.size() || !proxies_[i].is_present()) return nullptr;
    return find({proxies_[i].node, proxies_[i].first, 0});
}

// Requires the BLAS as well as an animated node; until it exists, the mesh stays in the static
// TLAS as a bounds box.
bool HardwareRt::is_dynamic_instance(const ObjectRecord& r) const {
    return is_mesh(r) && animated_.contains(r.geometry.x) && find(key_of(r, blas_variant(r))) != nullptr;
}

// Tells whether an object can be patched in place. The size tests tie it to the last full rebuild,
// and an empty static slot rules out objects that live in the dynamic TLAS. Every BLAS the new
// record needs must already exist, since this path builds none.
bool HardwareRt::instance_is_ready(uint32_t i, const ObjectRecord& r, const SplitProxyRecord& proxy) const {
    if (i >= proxy_flag_.size() || i >= static_->slots.size() || !static_->slots[i]) return false;
    if (!is_mesh(r) || is_dynamic_instance(r) || !find(key_of(r, blas_variant(r)))) return false;
    if (proxy.is_present() && !find({proxy.node, proxy.first, 0})) return false;
    if (twin_wanted(r) && !find(key_of(r, 1))) return false;
    return true;
}

// Works on slot bookkeeping at once but returns the slot contents in updates, so the caller
// decides which TLAS receives them. Callers check instance_is_ready first.
void HardwareRt::update_instance_slot(uint32_t i, const ObjectRecord& r, const SplitProxyRecord& proxy,
                                      std::vector<SlotUpdate>& updates) {
    uint32_t& p = proxy_slot_[i];
    if (!proxy_wanted(r, proxy) && p != kNoSlot) {
        // The slot is emptied but its number is not handed out again before the next full rebuild,
        // because next_slot_ only moves forward here.
        updates.push_back({p, std::nullopt});
        p = kNoSlot;
    } else if (proxy_wanted(r, proxy) && p == kNoSlot && next_slot_ < capacity_) {
        p = next_slot_++;
    }
    // Set before the instances below are made, since their masks read it. If no slot was left, the
    // flag stays false and the main instance keeps the rays.
    proxy_flag_[i] = p != kNoSlot;
    uint32_t& t = twin_slot_[i];
    if (!twin_wanted(r)) {
        if (t != kNoSlot) updates.push_back({t, std::nullopt});
        t = kNoSlot;
    } else if (t == kNoSlot) {
        if (next_slot_ < capacity_) t = next_slot_++;
    } else {
        updates.push_back({t, twin_instance(r, i, &proxy)});
    }
    updates.push_back({i, tlas_instance(r, i, &proxy)});
    if (proxy.is_present() && proxy_flag_[i]) updates.push_back({p, proxy_instance(r, i, proxy)});
}

// Filters the requests, gathers the corners of all survivors into one upload and builds one BLAS
// per request. A rejected request leaves no entry in blases_, so its mesh is shown as a bounds
// box.
void HardwareRt::build_mesh_blases(std::vector<BlasBuildRequest> requests,
                                   std::span<const TriangleRecord> tris) {
    // Bit 1 of the probe makes alpha geometry opaque in the BLAS, which removes its any-hit calls.
    const bool probe_opaque = alpha_probe_value(env_("ZEREL_ALPHA_PROBE")) & 1;
    const AccelLimits& limits = device_.limits();
    std::set<BlasKey> seen;
    std::vector<BlasBuildRequest> kept;
    for (const BlasBuildRequest& q : requests) {
        // The first request for a key wins and later ones are skipped, so one batch does not build
        // the same BLAS twice.
        if (!seen.insert({q.part.node, q.part.first, q.variant}).second) continue;
        const uint64_t count = q.part.count;
        // The split word is packed: the low 29 bits count the core triangles at the end of the
        // part, bit 30 says the entries are sub-triangle records, and bit 31 makes the leading
        // range opaque.
        const uint32_t core = q.part.split & 0x1FFFFFFFu;
        const bool two_sided = q.variant & kVariantTwoSided;
        const bool split = q.part.split & (1u << 30);
        // An empty part has nothing to build, a core needs a second geometry, and a core larger
        // than the count would make count - core wrap round below.
        if (count == 0 || count * (two_sided ? 6 : 3) > limits.max_blas_primitives ||
            (core > 0 && limits.max_blas_geometries < 2) || core > count ||
            !entries_inside(q.part, split, tris))
            continue;
        kept.push_back(q);
    }
    // Returning here also avoids replacing the current position upload with an empty one.
    if (kept.empty()) return;
    std::vector<Vec3> positions;
    std::vector<std::vector<BlasGeometry>> geometries;
    for (const BlasBuildRequest& q : kept) {
        const uint32_t core = q.part.split & 0x1FFFFFFFu;
        const bool two_sided = q.variant & kVariantTwoSided;
        GeometryFlags first_flags = GeometryFlags::Opaque;
        // Glass asks for a single any-hit call per primitive, other non-opaque surfaces use the
        // default handling, and the rest stay opaque. The core range is opaque in every case.
        if (!(q.part.split & 0x80000000u)) {
            if (q.variant & kVariantGlass)
                first_flags = GeometryFlags::NoDuplicateAnyHit;
            else if ((q.variant & kVariantNonOpaque) && !probe_opaque)
                first_flags = GeometryFlags::None;
        }
        // The core sits at the end: first 100, count 10 and core 4 give the ranges {100, 6} and
        // {106, 4}.
        const std::pair<uint32_t, uint32_t> ranges[2] = {{q.part.first, q.part.count - core},
                                                         {q.part.first + q.part.count - core, core}};
        std::vector<BlasGeometry> list;
        for (int g = 0; g < (core > 0 ? 2 : 1); ++g) {
            const auto [first, n] = ranges[g];
            // Records the start before any corner is added. The count is in corners and doubles
            // for two-sided parts, so 6 triangles give 18 or 36.
            BlasGeometry geometry{static_cast<uint32_t>(positions.size()), n * 3 * (two_sided ? 2 : 1),
                                  g == 0 ? first_flags : GeometryFlags::Opaque};
            const size_t start = positions.size();
            for (uint32_t t = first; t < first + n; ++t) {
                const std::array<Vec3, 3> corners =
                    (q.part.split & (1u << 30))
                        ? sub_triangle_corners(tris, q.part.first, t - q.part.first)
                        : std::array{tris[t].a.xyz(), tris[t].b.xyz(), tris[t].c.xyz()};
                positions.insert(positions.end(), corners.begin(), corners.end());
            }
            // Appends the mirrored triangles right after the originals, so they fall inside the
            // same geometry range. The end is fixed in advance because the vector grows during the
            // loop.
            if (two_sided)
                for (size_t v = start, end = positions.size(); v < end; v += 3)
                    positions.insert(positions.end(), {positions[v], positions[v + 2], positions[v + 1]});
            list.push_back(geometry);
        }
        geometries.push_back(std::move(list));
    }
    // One upload holds the corners of the whole batch, because the geometries address it by
    // offsets and a further upload would replace it.
    device_.upload_positions("Shared RT mesh triangle positions", positions);
    // Assignment replaces an existing BLAS under the same key, which is how animated parts get
    // their new shape.
    for (size_t k = 0; k < kept.size(); ++k)
        blases_[{kept[k].part.node, kept[k].part.first, kept[k].variant}] =
            device_.build_blas("Shared RT mesh BLAS", geometries[k]);
    device_.submit("Build shared mesh BLASes");
}

// Replaces the lookup that maintain uses to turn a record into a build request. It builds and
// invalidates nothing itself; of two parts with the same key the last one stays.
void HardwareRt::set_part_map(std::span<const PartTemplate> parts) {
    parts_.clear();
    for (const PartTemplate& p : parts) parts_[{p.node, p.first}] = p;
}

// Rebuilds parts whose triangles changed. If they are all animated and fit the dynamic TLAS,
// refreshing that TLAS is enough; otherwise static slots may refer to them and everything is
// invalidated.
void HardwareRt::rebuild_part_blases(std::span<const PartTemplate> parts,
                                     std::span<const TriangleRecord> tris) {
    const bool all_animated =
        std::all_of(parts.begin(), parts.end(), [&](auto& p) { return animated_.contains(p.node); });
    if (dynamic_overflow_ || animated_.empty() || !all_animated)
        full_invalidation();
    else
        animated_moved_ = true;
    std::vector<BlasBuildRequest> requests;
    // Renews the variants a part already has. A part with none gets plain variant 0 if it is
    // unsplit, while a split one waits until maintain finds out which variant is needed.
    for (const PartTemplate& p : parts) {
        bool any = false;
        for (uint8_t v = 0; v < 8; ++v)
            if (blases_.contains({p.node, p.first, v})) requests.push_back({p, v}), any = true;
        if (!any && p.split == 0) requests.push_back({p, 0});
    }
    build_mesh_blases(std::move(requests), tris);
}

// Carries BLASes over to a new part layout by matching identities, since node and first may have
// changed though the geometry did not. Returns the number of parts reused and the number passed on
// for rebuilding.
std::pair<size_t, size_t> HardwareRt::rekey_mesh_blases(std::span<const RtMeshPart> parts,
                                                        std::span<const TriangleRecord> tris) {
    std::map<BlasKey, BlasRef> old_blases = std::exchange(blases_, {});
    const auto old_identities = std::exchange(identities_, {});
    // Identity 0 means no identity and never matches. If several old parts share an identity, the
    // last one in key order supplies the BLASes.
    std::map<uint64_t, std::pair<uint32_t, uint32_t>> old_by_identity;
    for (const auto& [placement, identity] : old_identities)
        if (identity != 0) old_by_identity[identity] = placement;
    // The old node numbers no longer apply, so nothing counts as animated until
    // rebuild_animated_set is called again.
    animated_.clear();
    full_invalidation();
    parts_.clear();
    for (const RtMeshPart& entry : parts) parts_[{entry.part.node, entry.part.first}] = entry.part;
    size_t reused = 0;
    std::vector<PartTemplate> queued;
    for (const RtMeshPart& entry : parts) {
        identities_[{entry.part.node, entry.part.first}] = entry.identity;
        bool moved = false;
        const auto old = entry.identity != 0 ? old_by_identity.find(entry.identity) : old_by_identity.end();
        if (old != old_by_identity.end())
            for (uint8_t v = 0; v < 8; ++v) {
                const auto blas = old_blases.find({old->second.first, old->second.second, v});
                if (blas == old_blases.end()) continue;
                // The reference is copied and not moved out, so several new parts with one
                // identity can share the same BLAS.
                blases_[{entry.part.node, entry.part.first, v}] = blas->second;
                moved = true;
            }
        if (moved)
            ++reused;
        else
            queued.push_back(entry.part);
    }
    rebuild_part_blases(queued, tris);
    return {reused, queued.size()};
}

// Clearing the stamps makes the next maintain check BLASes and take the full rebuild path. A
// running job cannot be recalled, so it is marked and its result refused in take_back_lod_job.
void HardwareRt::full_invalidation() {
    blas_stamp_.reset();
    static_stamp_.reset();
    dynamic_stamp_.reset();
    pending_.reset();
    if (job_exists_) job_cancelled_ = true;
}

void HardwareRt::rebuild_animated_set(std::span<const uint32_t> first_nodes) {
    animated_ = std::set<uint32_t>(first_nodes.begin(), first_nodes.end());
    full_invalidation();
    // The dynamic TLAS only grows, to a power of two: 5 nodes give 8 slots. Several objects may
    // use one node, and full_rebuild puts those that do not fit into the static TLAS.
    if (dynamic_capacity_ < first_nodes.size()) {
        dynamic_capacity_ = power_of_two_at_least(first_nodes.size());
        dynamic_ = device_.create_tlas("Animated RT TLAS", dynamic_capacity_);
        // The new structure starts empty, so there are no earlier slots for rewrite_dynamic to
        // clear.
        dynamic_written_ = 0;
        initial_build_pending_ = true;
    }
}

void HardwareRt::resize_scene_tlas(uint32_t capacity) {
    // capacity_ holds the clamped value, and every slot test relies on it, so it may be lower than
    // what was asked for.
    capacity = static_cast<uint32_t>(std::min<uint64_t>(capacity, device_.limits().max_instances));
    job_exists_ = false;  // a job's structure is dropped
    capacity_ = capacity;
    static_ = device_.create_tlas("Scene RT TLAS", capacity);
    full_invalidation();
    next_slot_ = 0;
    back_ = device_.create_tlas("Scene RT TLAS", capacity);
    copy_cursor_ = 0;
    modified_.clear();
    initial_build_pending_ = true;
}

// XORs the dynamic objects' hashes out of the scene key, leaving a stamp of the static ones. With
// key A^B^C and B dynamic the result is A^C, and it stays A^C when B moves. An index beyond the
// scene gives no stamp.
std::optional<uint64_t> HardwareRt::dynamic_stamp_of(const RtScene& scene) const {
    uint64_t stamp = scene.key_hash;
    for (uint32_t i : dynamic_list_) {
        if (i >= scene.objects.size()) return std::nullopt;
        stamp ^= instance_rt_key_hash(i, scene.objects[i]);
    }
    return stamp;
}

// The list's indices must lie inside the scene, which dynamic_stamp_of or the list's construction
// in full_rebuild has established. No proxy is passed, since dynamic objects keep all their rays.
void HardwareRt::rewrite_dynamic(const RtScene& scene) {
    for (size_t k = 0; k < dynamic_list_.size(); ++k) {
        const uint32_t i = dynamic_list_[k];
        dynamic_->slots[k] = tlas_instance(scene.objects[i], i, nullptr);
    }
    // Clears the tail left by a longer previous list: going from 5 entries to 3 empties slots 3
    // and 4.
    for (size_t k = dynamic_list_.size(); k < dynamic_written_; ++k) dynamic_->slots[k].reset();
    dynamic_written_ = static_cast<uint32_t>(dynamic_list_.size());
    ++dynamic_rewrites_;
}

// Lays the static TLAS out anew: slot i for object i, then the proxies, then the twins. Extras are
// chosen before any instance is written, because the main masks depend on them.
void HardwareRt::full_rebuild(const RtScene& scene, const std::string& encoder) {
    const auto& objects = scene.objects;
    const uint32_t m = static_cast<uint32_t>(objects.size());
    ++full_rebuilds_;
    modified_.clear();
    if (job_exists_) job_cancelled_ = true;
    dynamic_list_.clear();
    dynamic_overflow_ = missing_blas_ = false;
    // Capacity 16 with 10 objects leaves 6 extra slots, offered to proxies first and then to
    // twins. With more objects than slots there are none.
    uint64_t spare = capacity_ > m ? capacity_ - m : 0;
    proxy_flag_.assign(m, false);
    proxy_slot_.assign(m, kNoSlot);
    twin_slot_.assign(m, kNoSlot);
    auto proxy_of = [&](uint32_t i) { return i < proxies_.size() ? &proxies_[i] : nullptr; };
    for (uint32_t i = 0; i < m && spare > 0; ++i) {
        const ObjectRecord& r = objects[i];
        const SplitProxyRecord* proxy = proxy_of(i);
        if (proxy && proxy->is_present() && proxy_wanted(r, *proxy) && !is_dynamic_instance(r) &&
            slot_blas(i) && find(key_of(r, blas_variant(r))))
            proxy_flag_[i] = true, --spare;
    }
    std::vector<bool> twins(m, false);
    for (uint32_t i = 0; i < m && spare > 0; ++i) {
        const ObjectRecord& r = objects[i];
        // Keys 3 and 1 are the two-sided BLAS of the main instance and the single-sided one of its
        // twin; both must exist before rays are divided between them.
        if (twin_wanted(r) && !is_dynamic_instance(r) && find(key_of(r, 3)) && find(key_of(r, 1)))
            twins[i] = true, --spare;
    }
    // Twin slots are marked before the main pass so that main instances leave their rays to them.
    for (uint32_t i = 0; i < m; ++i)
        if (twins[i]) twin_slot_[i] = 0;
    for (uint32_t i = 0; i < m && i < capacity_; ++i) {
        const ObjectRecord& r = objects[i];
        if (is_mesh(r) && r.geometry.z != 0 && !find(key_of(r, blas_variant(r)))) missing_blas_ = true;
        if (is_dynamic_instance(r)) {
            if (dynamic_list_.size() < dynamic_capacity_) {
                dynamic_list_.push_back(i);
                // The static slot is left empty rather than closed up, so slot numbers go on
                // matching object indices.
                static_->slots[i].reset();
                continue;
            }
            // The object falls through to a static slot. The flag makes rebuild_part_blases
            // invalidate everything, as refreshing the dynamic TLAS alone would miss this object.
            dynamic_overflow_ = true;
        }
        static_->slots[i] = tlas_instance(r, i, proxy_of(i));
    }
    const uint32_t previous_next = next_slot_;
    next_slot_ = std::min(m, capacity_);
    for (uint32_t i = 0; i < m; ++i)
        if (proxy_flag_[i]) {
            static_->slots[next_slot_] = proxy_instance(objects[i], i, proxies_[i]);
            proxy_slot_[i] = next_slot_++;
        }
    for (uint32_t i = 0; i < m; ++i)
        if (twins[i]) {
            twin_slot_[i] = next_slot_;
            static_->slots[next_slot_++] = twin_instance(objects[i], i, proxy_of(i));
        }
    // Empties slots used by the previous layout beyond the new end, which would otherwise keep old
    // proxies or twins in the scene.
    for (uint32_t s = next_slot_; s < previous_next && s < capacity_; ++s) static_->slots[s].reset();
    // Must follow the loop that fills dynamic_list_, since the stamp leaves out exactly the
    // objects listed there.
    dynamic_stamp_ = dynamic_stamp_of(scene);
    rewrite_dynamic(scene);
    device_.build_tlas(*static_, encoder);
    device_.build_tlas(*dynamic_, encoder);
    initial_build_pending_ = animated_moved_ = false;
    static_stamp_ = scene.key_hash;
}

// Brings BLASes and TLASes in line with the scene. The steps run in this order because each may
// invalidate what later ones rely on: switches and capacity first, then proxies, BLASes and last
// the TLAS, by the cheapest path that fits.
RtPipelineSwitches HardwareRt::maintain(const RtScene& scene, RtSwitches switches,
                                        std::span<const TriangleRecord> triangles,
                                        const std::string& encoder) {
    const uint64_t s = scene.key_hash;
    const uint32_t m = static_cast<uint32_t>(scene.objects.size());
    // 1. Switches.
    if (switches.alpha_twins != switches_.alpha_twins || switches.alpha_cone != switches_.alpha_cone)
        full_invalidation();
    switches_ = switches;
    // 2-3. Capacity for objects, proxies and twins.
    uint64_t needed = m;
    // Counts present proxies whether or not they are wanted, so the result is an upper bound on
    // the slots required.
    for (const SplitProxyRecord& p : scene.proxies) needed += p.is_present();
    if (switches_.alpha_twins)
        for (const ObjectRecord& r : scene.objects) needed += twin_wanted(r);
    if (capacity_ < needed) {
        const uint32_t wanted = std::max(power_of_two_at_least(needed), scene.instance_capacity);
        // Compares after clamping to the device limit. Without this, a scene larger than the limit
        // would recreate the structures on every call.
        if (std::min<uint64_t>(wanted, device_.limits().max_instances) != capacity_) {
            resize_scene_tlas(wanted);
            device_.build_tlas(*static_, encoder);
            device_.build_tlas(*dynamic_, encoder);
            initial_build_pending_ = false;
        }
    }
    // 4. Split proxy records.
    if (scene.new_proxy_list) {
        bool differs_outside = false, differs = false;
        for (uint32_t i = 0; i < std::max<size_t>(scene.proxies.size(), proxies_.size()); ++i) {
            const SplitProxyRecord a = i < proxies_.size() ? proxies_[i] : SplitProxyRecord{};
            const SplitProxyRecord b = i < scene.proxies.size() ? scene.proxies[i] : SplitProxyRecord{};
            const bool same = a.is_present() == b.is_present() && (!a.is_present() || a == b);
            if (same) continue;
            differs = true;
            // A change at a pending index is left to the incremental update; any other one forces
            // a full rebuild. The binary search needs the pending indices in ascending order.
            if (!pending_ || !std::binary_search(pending_->indices.begin(), pending_->indices.end(), i))
                differs_outside = true;
        }
        if (differs && differs_outside) full_invalidation();
    }
    proxies_.assign(scene.proxies.begin(), scene.proxies.end());
    // 6. BLAS check.
    if (!blas_stamp_ || *blas_stamp_ != s) {
        blas_stamp_ = s;
        std::vector<BlasBuildRequest> requests;
        for (const ObjectRecord& r : scene.objects) {
            // Records without triangles need no BLAS and are not counted as missing one either.
            if (!is_mesh(r) || r.geometry.z == 0) continue;
            auto part = parts_.find({r.geometry.x, r.geometry.y});
            if (part == parts_.end()) continue;
            const uint8_t v = blas_variant(r);
            if (!find(key_of(r, v))) requests.push_back({part->second, v});
            if (twin_wanted(r) && !find(key_of(r, single_sided(v))))
                requests.push_back({part->second, single_sided(v)});
        }
        for (const SplitProxyRecord& p : scene.proxies)
            if (p.is_present() && !find({p.node, p.first, 0})) requests.push_back({p.part(), 0});
        if (!requests.empty()) {
            full_invalidation();
            // full_invalidation has just cleared this stamp. Setting it again keeps requests that
            // were rejected from being retried on each call with an unchanged scene.
            blas_stamp_ = s;
            build_mesh_blases(std::move(requests), triangles);
        }
    }
    // 7. TLAS update.
    if (!static_stamp_ || *static_stamp_ != s || animated_moved_) {
        // Taken out whatever happens next, so a pending change is tried once and does not outlive
        // this update.
        std::optional<Pending> pending = std::exchange(pending_, std::nullopt);
        bool done = false;
        if (pending && pending->key_hash == s && dynamic_stamp_ && !job_exists_) {
            // All objects are checked before the first is changed, because update_instance_slot
            // alters the slot tables and a half-done update could not be undone.
            const bool ready = std::all_of(pending->indices.begin(), pending->indices.end(), [&](uint32_t i) {
                return i < m &&
                       instance_is_ready(i, scene.objects[i],
                                         i < scene.proxies.size() ? scene.proxies[i] : SplitProxyRecord{});
            });
            if (ready) {
                std::vector<SlotUpdate> updates;
                for (uint32_t i : pending->indices)
                    update_instance_slot(i, scene.objects[i],
                                         i < scene.proxies.size() ? scene.proxies[i] : SplitProxyRecord{},
                                         updates);
                ++incremental_updates_;
                for (auto& [slot, instance] : updates) {
                    static_->slots[slot] = instance;
                    // Remembered so that prepare_lod_job copies these slots again, even where the
                    // back copy had already passed them.
                    modified_.push_back(slot);
                }
                dynamic_stamp_ = dynamic_stamp_of(scene);
                device_.build_tlas(*static_, encoder);
                initial_build_pending_ = false;
                static_stamp_ = s;
                done = true;
            }
        }
        if (!done) {
            // An equal stamp means the static objects are unchanged, so only the dynamic TLAS is
            // rewritten. A missing stamp on either side leads to the full rebuild.
            const std::optional<uint64_t> k = dynamic_stamp_of(scene);
            if (dynamic_stamp_ && k && *dynamic_stamp_ == *k) {
                rewrite_dynamic(scene);
                device_.build_tlas(*dynamic_, encoder);
                initial_build_pending_ = animated_moved_ = false;
                static_stamp_ = s;
            } else {
                full_rebuild(scene, encoder);
            }
        }
    }
    // 8. Pipeline switches.
    return {!missing_blas_, !animated_.empty()};
}

// Hands the back structure out with the slot changes for a new set of levels of detail. It
// declines while another job is out, an update is waiting, or the current state does not match the
// scene.
std::optional<TlasBuildJob> HardwareRt::prepare_lod_job(const RtScene& scene,
                                                        std::span<const RtLodChange> changes) {
    if (job_exists_ || !back_ || !dynamic_stamp_ || dynamic_stamp_ != dynamic_stamp_of(scene) ||
        initial_build_pending_ || pending_)
        return std::nullopt;
    uint64_t delta = 0;
    for (const RtLodChange& c : changes) {
        if (!instance_is_ready(c.index, c.record, c.proxy)) return std::nullopt;
        // XORs the old record's hash out and the new one's in. A change from B to C gives B^C,
        // which turns a key A^B into A^C.
        delta ^=
            instance_rt_key_hash(c.index, scene.objects[c.index]) ^ instance_rt_key_hash(c.index, c.record);
    }
    // Finishes the copying that catch_up_back_copy spreads over calls, then repeats the slots
    // recorded as modified.
    for (uint32_t s = copy_cursor_; s < capacity_; ++s) back_->slots[s] = static_->slots[s];
    for (uint32_t s : modified_) back_->slots[s] = static_->slots[s];
    copy_cursor_ = capacity_;
    modified_.clear();
    TlasBuildJob job;
    // The slot tables change here already, while the front TLAS keeps its contents. A refused job
    // therefore has to end in a full rebuild, which resets those tables.
    for (const RtLodChange& c : changes) update_instance_slot(c.index, c.record, c.proxy, job.updates);
    for (const auto& update : job.updates) job.changed_slots.push_back(update.first);
    ++lod_jobs_;
    // back_ is null from here until the job is returned, which is why catch_up_back_copy tests for
    // it.
    job.tlas = std::move(back_);
    job.changes.assign(changes.begin(), changes.end());
    job.dynamic_stamp = *dynamic_stamp_;
    job.delta = delta;
    job_exists_ = true;
    job_cancelled_ = false;
    return job;
}

// Works on the job and the given device without reading the object's state, so it can run apart
// from maintain. The submit is needed because build_tlas only records the build.
std::unique_ptr<Tlas> HardwareRt::build_lod_tlas(AccelDevice& device, TlasBuildJob job) {
    for (auto& [slot, instance] : job.updates) job.tlas->slots[slot] = std::move(instance);
    device.build_tlas(*job.tlas, "Level-of-detail RT TLAS");
    device.submit("Level-of-detail RT TLAS");
    return std::move(job.tlas);
}

bool HardwareRt::take_back_lod_job(const TlasBuildJob& job, std::unique_ptr<Tlas> built) {
    // Read before the next line clears it.
    const bool cancelled = job_cancelled_;
    job_exists_ = job_cancelled_ = false;
    if (built && !cancelled && dynamic_stamp_ && *dynamic_stamp_ == job.dynamic_stamp) {
        // Swaps the structures: the built one becomes the front, and the former front becomes the
        // back copy for the next job.
        back_ = std::exchange(static_, std::move(built));
        copy_cursor_ = capacity_;
        // The new back copy differs from the front in the job's slots, so marking those as
        // modified is enough to bring it level later.
        modified_ = job.changed_slots;
        for (const RtLodChange& c : job.changes)
            if (c.index < proxies_.size()) proxies_[c.index] = c.proxy;
        // Moves the stamps on to the key the scene has once the new records are in it, so the next
        // maintain sees no difference and rebuilds nothing.
        for (auto* stamp : {&blas_stamp_, &static_stamp_, &dynamic_stamp_})
            if (*stamp) **stamp ^= job.delta;
        return true;
    }
    // A refused structure is kept for reuse, and one is created if none came back. The cursor
    // restarts at 0 because its contents can no longer be relied on.
    back_ = built ? std::move(built) : device_.create_tlas("Scene RT TLAS", capacity_);
    copy_cursor_ = 0;
    modified_.clear();
    full_invalidation();
    return false;
}

// Does nothing once maintain has made the first build, so it can be called without checking.
void HardwareRt::build_pending_initial(const std::string& encoder) {
    if (!initial_build_pending_) return;
    device_.build_tlas(*static_, encoder);
    device_.build_tlas(*dynamic_, encoder);
    initial_build_pending_ = false;
}

void HardwareRt::catch_up_back_copy() {
    if (!back_) return;
    // Copies at most 16384 slots per call to spread the cost: a capacity of 40000 takes three
    // calls, ending at 16384, 32768 and 40000.
    const uint32_t end = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{copy_cursor_} + 16384, capacity_));
    for (uint32_t s = copy_cursor_; s < end; ++s) back_->slots[s] = static_->slots[s];
    copy_cursor_ = end;
}

}  // namespace zerel::render
