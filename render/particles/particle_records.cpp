// The CPU side of the GPU particles: budget, emitter records, ray-record reservation, view block.
#include "render/particles/particle_records.h"

#include <fmt/format.h>
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace zerel::render {
namespace {

// Packs effect emitters and camera data into the fixed word layouts the particle kernels read.
// build_emitter_records drops entries that do not fit the renderer budget, writes each remaining
// one at its slot through emitter_record, and gathers totals. It shares out ray records only after
// that loop, since the ranking needs the full candidate list and the reservation reads a word
// already packed. The sizing and view functions are independent of that pass and keep no state.
constexpr float kForever = 1e10f;

float as_float(double value) { return static_cast<float>(value); }

std::array<float, 4> normalized(Float3 v, float w) {
    const float len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    // Written as a negated comparison so that a NaN length also takes this branch; the axis
    // becomes zero while w is kept.
    if (!(len > 0.0f)) return {0.0f, 0.0f, 0.0f, w};
    return {v[0] / len, v[1] / len, v[2] / len, w};
}

uint32_t slot_count(const EffectEmitterRecord& entry) {
    // A reversed range counts as empty; plain subtraction would wrap to a huge unsigned number.
    return entry.end > entry.start ? entry.end - entry.start : 0;
}

bool fits(const EffectEmitterRecord& entry, const EffectBudget& budget) {
    // The slot is an index and must stay below the limit, while end is exclusive and may equal it:
    // a range ending at 65536 fits a budget of 65536 particles.
    return entry.slot < budget.emitters && entry.end <= budget.particles;
}

}  // namespace

std::string effect_budget_text(const EffectBudget& budget) {
    return fmt::format("EffectBudget {{ particles: {}, emitters: {} }}", budget.particles, budget.emitters);
}

std::string particle_budget_refusal(const EffectBudget& budget) {
    return "Effect runtime snapshot exceeds renderer particle budget (" + effect_budget_text(budget) +
           "); synchronize runtime and renderer budgets";
}

bool check_particle_budget(const EffectSnapshot& snapshot, const EffectBudget& budget) {
    // A snapshot without an emitter list has nothing to exceed the budget.
    if (!snapshot.emitters) return true;
    return std::ranges::all_of(*snapshot.emitters, [&](const auto& entry) { return fits(entry, budget); });
}

void EmitterRecord::set_float(size_t word, float value) { words[word] = std::bit_cast<uint32_t>(value); }
float EmitterRecord::get_float(size_t word) const { return std::bit_cast<float>(words[word]); }
void EmitterRecord::set_vec4(size_t row, std::array<float, 4> values) {
    for (size_t i = 0; i < 4; ++i) set_float(row * 4 + i, values[i]);
}
void EmitterRecord::set_uvec4(size_t row, std::array<uint32_t, 4> values) {
    for (size_t i = 0; i < 4; ++i) words[row * 4 + i] = values[i];
}

uint32_t emitter_flags(const ParticleEmitter& e) {
    const bool world_layer = e.layer == ParticleLayer::World;
    // Secondary visibility counts only in the world layer. The path_traced flag has no such limit,
    // so it alone can earn an emitter ray records in another layer.
    const bool secondary = e.secondary_visible && world_layer;
    uint32_t flags = 0;
    if (e.space == ParticleSpace::Local) flags |= kEmitterLocal;
    if (!world_layer) flags |= kEmitterViewmodel;
    if (e.blend == ParticleBlend::Alpha) flags |= kEmitterAlpha;
    if (e.path_traced || secondary) flags |= kEmitterRayRecords;
    if (e.path_traced) flags |= kEmitterIntegrated;
    if (secondary) flags |= kEmitterSecondary;
    if (e.volume) flags |= kEmitterVolume;
    return flags;
}

namespace {

// Each row is four words, so row r starts at word 4r, and rows 0 to 23 fill the 96 words. Rows not
// written stay zero. The caller must have checked that entry.emitter is not null.
EmitterRecord emitter_record(const EffectEmitterRecord& entry, uint32_t layer) {
    const ParticleEmitter& e = *entry.emitter;
    EmitterRecord r;
    for (int c = 0; c < 4; ++c)
        r.set_vec4(static_cast<size_t>(c), {entry.world.columns[c].x, entry.world.columns[c].y,
                                            entry.world.columns[c].z, entry.world.columns[c].w});
    const ParticleVolume* volume = e.volume ? &*e.volume : nullptr;
    r.set_vec4(4, {e.velocity[0], e.velocity[1], e.velocity[2], volume ? volume->taper : 0.0f});
    r.set_vec4(5, {e.velocity_spread[0], e.velocity_spread[1], e.velocity_spread[2], 0.0f});
    r.set_vec4(6, {e.gravity[0], e.gravity[1], e.gravity[2], e.drag});
    r.set_vec4(7, e.color_start);
    r.set_vec4(8, e.color_end);
    r.set_vec4(9, {e.size[0], e.size[1], e.lifetime[0], e.lifetime[1]});
    // kForever stands in for a missing finish time or duration, so these words always hold a
    // usable number.
    r.set_vec4(
        10, {as_float(entry.start_time), entry.finishing_since ? as_float(*entry.finishing_since) : kForever,
             e.rate, e.duration ? *e.duration : kForever});
    r.set_vec4(11, {e.radius, e.sprite ? e.sprite->frames_per_second : 0.0f, e.distance_fade[0],
                    e.distance_fade[1]});
    // The slot count lands in word 12 * 4 + 1 = 49, which build_emitter_records reads back when it
    // reserves rays; moving it means changing that index too.
    r.set_uvec4(12, {entry.start, slot_count(entry), e.burst, entry.seed});
    const uint64_t identity = entry.generation;
    // The 64-bit generation is split into two words, low half first.
    r.set_uvec4(13, {static_cast<uint32_t>(identity), static_cast<uint32_t>(identity >> 32), layer,
                     emitter_flags(e)});
    // Without a sprite the grid is 1 by 1 with one frame, which avoids zero divisors. The last
    // word, 59, stays 0 until ray records are reserved.
    r.set_uvec4(14, {e.sprite ? e.sprite->columns : 1u, e.sprite ? e.sprite->rows : 1u,
                     e.sprite ? e.sprite->frames : 1u, 0u});
    if (e.color_midpoint) {
        const auto& m = *e.color_midpoint;
        r.set_vec4(15, {m[1], m[2], m[3], m[4]});
    }
    // The first element of each midpoint goes here and -1 marks a missing one, which tells it
    // apart from a midpoint whose values are zero.
    r.set_vec4(
        16, {e.size_midpoint ? (*e.size_midpoint)[1] : 0.0f, e.size_midpoint ? (*e.size_midpoint)[0] : -1.0f,
             e.color_midpoint ? (*e.color_midpoint)[0] : -1.0f, e.soft_depth});
    r.set_vec4(17, normalized(e.axis, e.alignment == ParticleAlignment::Axis ? 1.0f : 0.0f));
    if (e.collision) {
        const auto& plane = *e.collision;
        r.set_vec4(18, {plane.normal[0], plane.normal[1], plane.normal[2], plane.offset});
    }
    // The third word says whether a collision plane exists, since an all-zero row 18 alone could
    // not.
    r.set_vec4(19, {e.collision ? e.collision->restitution : 0.0f, e.collision ? e.collision->friction : 0.0f,
                    e.collision ? 1.0f : 0.0f, volume ? volume->length_scale : 1.0f});
    if (volume) {
        r.set_vec4(20, {volume->density, volume->emission, volume->noise_scale, volume->noise_strength});
        r.set_vec4(21, {volume->noise_velocity[0], volume->noise_velocity[1], volume->noise_velocity[2],
                        static_cast<float>(volume->steps)});
        r.set_vec4(22, {volume->albedo[0], volume->albedo[1], volume->albedo[2], 0.0f});
        r.set_vec4(23, {volume->ambient, volume->sun_scattering, volume->anisotropy, 0.0f});
    }
    return r;
}

}  // namespace

EmitterRecords build_emitter_records(const EffectSnapshot& snapshot,
                                     const std::map<std::string, uint32_t>& sprite_layers, Vec3 eye) {
    EmitterRecords out;
    if (!snapshot.emitters) return out;
    struct RayCandidate {
        float importance, distance;
        size_t index;
    };
    std::vector<RayCandidate> rays;
    for (const EffectEmitterRecord& entry : *snapshot.emitters) {
        // The budget test comes first because the slot indexes the fixed record array below; the
        // null test protects the dereference on the next line.
        if (!fits(entry, kRendererParticleBudget) || !entry.emitter) continue;
        const ParticleEmitter& e = *entry.emitter;
        // Layer 0 is also what a sprite gets when its path is not in the map.
        uint32_t layer = 0;
        if (e.sprite)
            if (auto found = sprite_layers.find(e.sprite->path); found != sprite_layers.end())
                layer = found->second;
        out.records[entry.slot] = emitter_record(entry, layer);
        ++out.emitters;
        out.allocated_slots += slot_count(entry);
        // Empty ranges are left out so that they cannot enlarge the sort: one with start and end
        // both at 60000 would otherwise raise its size to 65536.
        if (slot_count(entry) > 0) out.highest_end = std::max(out.highest_end, entry.end);
        out.any_alpha = out.any_alpha || e.blend == ParticleBlend::Alpha;
        if (emitter_flags(e) & kEmitterRayRecords) {
            // The fourth column holds the emitter's translation. Squared distance is enough for
            // ordering and saves a square root.
            const Vec3 position = entry.world.columns[3].xyz() - eye;
            rays.push_back({e.importance, dot(position, position), entry.slot});
        }
    }
    std::ranges::sort(rays, [](const RayCandidate& a, const RayCandidate& b) {
        if (a.importance != b.importance) return a.importance > b.importance;
        if (a.distance != b.distance) return a.distance < b.distance;
        // Slot order settles full ties, so equal emitters keep the same ranking whatever order the
        // snapshot lists them in.
        return a.index < b.index;
    });
    for (const RayCandidate& ray : rays) {
        EmitterRecord& record = out.records[ray.index];
        // Grants what is left, possibly less than asked. Slot counts of 200, 100 and 50 receive
        // 200, 56 and 0 records, at offsets 0, 200 and 256.
        const uint32_t count = std::min(record.words[49], kRayParticleRecords - out.reserved_rays);
        // Offset in the low 16 bits, count in the high 16. Neither exceeds 256, so they cannot
        // overlap; offset 200 with count 56 packs to 0x003800C8.
        record.words[59] = out.reserved_rays | (count << 16);
        out.reserved_rays += count;
    }
    return out;
}

// An end of 5000 gives 8192. An end of 0 gives bit_ceil 1, which the max raises to 2 so the
// network has at least one stage.
uint32_t particle_sort_size(uint32_t highest_end) { return std::max(2u, std::bit_ceil(highest_end)); }

uint32_t particle_sort_stage_count(uint32_t size) {
    // Trailing zeros equal the base-2 logarithm only for a power of two, as particle_sort_size
    // returns; 65536 gives 16 and so 136 stages.
    const uint32_t log = static_cast<uint32_t>(std::countr_zero(size));
    return log * (log + 1) / 2;
}

uint64_t particle_memory_bytes(uint32_t emitters, uint32_t particles) {
    // Widened before multiplying so that large counts do not wrap in 32 bits. Full capacity, 256
    // emitters and 65536 particles, gives 4600368 bytes.
    return uint64_t{emitters} * 416 + uint64_t{particles} * 68 + 37'424;
}

std::array<float, 64> pack_particle_view(const ParticleViewInputs& in) {
    std::array<float, 64> v{};
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) {
            // Matrices are stored column by column: the projection takes floats 0 to 15 and the
            // viewmodel projection 16 to 31, so the vectors start at row 8.
            v[static_cast<size_t>(c * 4 + r)] = in.projection.columns[c][r];
            v[static_cast<size_t>(16 + c * 4 + r)] = in.viewmodel_projection.columns[c][r];
        }
    const auto put = [&](size_t row, std::array<float, 4> values) {
        std::ranges::copy(values, v.begin() + row * 4);
    };
    put(8, {in.viewmodel_near, in.viewmodel_far, 0.0f, 0.0f});
    put(9, {in.right.x, in.right.y, in.right.z, 0.0f});
    put(10, {in.up.x, in.up.y, in.up.z, 0.0f});
    put(11, {in.position.x, in.position.y, in.position.z, 1.0f});
    // Both capacities are small enough for a float to hold exactly.
    put(12, {in.clock, static_cast<float>(kEmitterCapacity), static_cast<float>(kParticleCapacity),
             in.path_traced ? 1.0f : 0.0f});
    put(13, {in.width, in.height, in.near, in.far});
    put(14, {in.sun_direction.x, in.sun_direction.y, in.sun_direction.z, in.sun_intensity});
    put(15, {in.sun_color.x, in.sun_color.y, in.sun_color.z, 1.0f});
    return v;
}

ParticleViewInputs particle_view_for(const OrbitCamera& camera, uint32_t width, uint32_t height) {
    ParticleViewInputs view;
    // A height of 0 is treated as 1 to avoid dividing by zero, though view.height below still
    // receives the real value.
    const float aspect = static_cast<float>(width) / static_cast<float>(std::max(height, 1u));
    view.projection = camera.view_projection(aspect);
    // Both layers start with the world projection. The clock, path_traced and sun fields keep
    // their defaults here, so a caller that needs other values sets them before packing.
    view.viewmodel_projection = view.projection;
    const Vec3 forward = camera.forward();
    const Vec3 side = cross(forward, Vec3{0, 1, 0});
    // Looking straight up or down makes the cross product vanish, and normalizing it would divide
    // by almost zero; +X is used instead. The limit is on squared length, so it means a length of
    // 1e-6.
    view.right = dot(side, side) > 1e-12f ? normalize(side) : Vec3{1, 0, 0};
    view.up = cross(view.right, forward);
    view.position = camera.eye();
    view.width = static_cast<float>(width);
    view.height = static_cast<float>(height);
    view.near = OrbitCamera::kNear;
    view.far = OrbitCamera::kFar;
    return view;
}

}  // namespace zerel::render
