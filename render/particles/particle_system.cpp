// The renderer's particle system: snapshot adoption, the per-frame kernels, composition, counters.
#include "render/particles/particle_system.h"

#include <cstdio>
#include <cstring>

#include "render/particles/particle_resources.h"

namespace zerel::render {
namespace {

// Carries an effect snapshot to drawn sprites and brings counters back. accept_snapshot parks it
// as pending; record makes it current, builds the emitter records and encodes the kernels, which
// share one compute bind group; draw then uses the indirect arguments left in the buffer. Counters
// are copied at the end of record, mapped by poll_counter_readback after submission, and published
// under a mutex by the map callback. `idle_` switches off both simulation and drawing. The
// enumerators index ParticleResources::compute, so their order must match that array.
enum Kernel : size_t { kSimulate, kCull, kSecondary, kSort, kGather };

// Rounds up to groups of 64 invocations: 64 gives 1, 65 gives 2, and 0 gives 0.
uint32_t groups_of(uint32_t invocations) { return (invocations + 63) / 64; }

template <typename T>
std::span<const std::byte> bytes_of(const T& value) {
    return std::as_bytes(std::span(&value, 1));
}

}  // namespace

ParticleSystem::ParticleSystem(EffectBudget budget, RefusalSink sink)
    : budget_(budget), sink_(std::move(sink)) {
    // accept_snapshot calls the sink without testing it, so it must not stay empty.
    if (!sink_) sink_ = [](const std::string& message) { std::fprintf(stderr, "%s\n", message.c_str()); };
}

void ParticleSystem::accept_snapshot(std::shared_ptr<const EffectSnapshot> snapshot) {
    if (!snapshot) return;
    if (pending_ && pending_->supersedes(*snapshot)) return;
    if (!check_particle_budget(*snapshot, budget_)) {
        ++refusals_;
        // Each refusal is counted, but repeats within one generation are reported once: three
        // refused snapshots in a row of generation 7 add 3 to `refusals_` and send one message.
        if (refused_generation_ != snapshot->runtime_generation) {
            refused_generation_ = snapshot->runtime_generation;
            sink_(particle_budget_refusal(budget_));
        }
        // The adopted snapshot goes too, so a refusal stops the effects already running instead of
        // leaving the older ones on screen.
        pending_.reset();
        current_.reset();
        idle_ = true;
        return;
    }
    // A snapshot without emitters does not set `idle_`: particles already in the pool go on being
    // simulated and drawn. Only clear() or a refusal makes the system idle again.
    if (snapshot->emitters && !snapshot->emitters->empty()) idle_ = false;
    pending_ = std::move(snapshot);
}

// `simulated_generation_` is kept, so a later snapshot of the same generation does not reset the
// pool.
void ParticleSystem::clear() {
    pending_.reset();
    current_.reset();
    idle_ = true;
}

bool ParticleSystem::has_live_particles() const {
    return !idle_ && current_ && current_->emitters && !current_->emitters->empty();
}

ParticleFramePlan ParticleSystem::take_frame() {
    // The move leaves `pending_` null, so a frame without a new snapshot reuses the current one.
    if (pending_) current_ = std::move(pending_);
    ParticleFramePlan plan;
    plan.snapshot = current_;
    // An empty optional differs from any value, so the first snapshot also resets the pool. The
    // generation is marked as handled here, so the caller must carry out the reset of this plan;
    // record does so before its early return.
    if (current_ && simulated_generation_ != current_->runtime_generation) {
        plan.reset_particles = true;
        simulated_generation_ = current_->runtime_generation;
    }
    plan.simulate = current_ && !idle_;
    return plan;
}

void ParticleSystem::record(gpu::Device& device, gpu::CommandEncoder& encoder, ParticleResources& r,
                            const ParticleViewInputs& view_inputs,
                            const std::map<std::string, uint32_t>& sprite_layers, double now,
                            const OcclusionPass& occlusion, const PassTimestamps& timestamps) {
    const auto writes = [&](uint32_t pair) {
        return timestamps ? timestamps(pair) : std::optional<gpu::TimestampWrites>{};
    };
    encoder.clear_buffer(r.ray_list);
    const ParticleFramePlan plan = take_frame();
    if (plan.reset_particles) {
        encoder.clear_buffer(r.slots);
        encoder.clear_buffer(r.allocator_state);
    }
    // Zeroed arguments draw no instances, and the emptied records make the counters report an idle
    // frame rather than the last active one.
    if (!plan.simulate) {
        encoder.clear_buffer(r.indirect_arguments);
        records_ = {};
        schedule_counter_readback(encoder, r, now);
        return;
    }
    records_ = build_emitter_records(*plan.snapshot, sprite_layers, view_inputs.position);
    ParticleViewInputs inputs = view_inputs;
    // The kernels' clock is the snapshot's time; `now` only paces the counter readback.
    inputs.clock = static_cast<float>(plan.snapshot->time);
    device.write_buffer(r.emitter_records, 0, std::as_bytes(std::span(records_.records)));
    const std::array<float, 64> view = pack_particle_view(inputs);
    device.write_buffer(r.clock_and_view, 0, bytes_of(view));
    const uint32_t size = particle_sort_size(records_.highest_end);
    // Two draws of four words, each with six vertices and no instances yet. draw() reads them at
    // bytes 0 and 16, and the readback takes the instance counts from bytes 4 and 20.
    const std::array<uint32_t, 8> indirect{6, 0, 0, 0, 6, 0, 0, 0};
    device.write_buffer(r.indirect_arguments, 0, bytes_of(indirect));

    encoder.begin_compute_pass("GPU particle simulation", writes(kSimulationPair));
    encoder.set_pipeline(r.compute[kSimulate]);
    // The group has a dynamic offset for the sort record, so one must be given even here; only the
    // sort stages vary it.
    encoder.set_bind_group(0, r.compute_state, {0});
    encoder.dispatch(groups_of(kEmitterCapacity));
    encoder.end_pass();

    encoder.clear_buffer(r.depth_keys);
    encoder.clear_buffer(r.sun_occlusion);
    // Must come after the clear, which would wipe its results, and before the culling pass opens,
    // since passes cannot nest.
    if (occlusion) occlusion(encoder, records_);

    encoder.begin_compute_pass("GPU particle culling and indirect preparation", writes(kCullingPair));
    encoder.set_bind_group(0, r.compute_state, {0});
    // The pass is opened even if neither kernel has work, so its timestamps are still written.
    if (records_.highest_end > 0) {
        encoder.set_pipeline(r.compute[kCull]);
        encoder.dispatch(groups_of(records_.highest_end));
    }
    if (records_.reserved_rays > 0) {
        encoder.set_pipeline(r.compute[kSecondary]);
        encoder.dispatch(1);
    }
    encoder.end_pass();

    if (records_.any_alpha) {
        // A sort size below 64 would divide to zero groups; it still needs one.
        const uint32_t groups = std::max(size / 64, 1u);
        encoder.begin_compute_pass("Global back-to-front alpha particle sorting", writes(kSortingPair));
        encoder.set_pipeline(r.compute[kSort]);
        const uint32_t stages = particle_sort_stage_count(size);
        // The stages must run in table order, as each works on the result of the one before.
        // Rebinding with another offset is what changes k and j between dispatches.
        for (uint32_t stage = 0; stage < stages; ++stage) {
            encoder.set_bind_group(0, r.compute_state, {r.stages.offsets[stage]});
            encoder.dispatch(groups);
        }
        encoder.set_pipeline(r.compute[kGather]);
        encoder.set_bind_group(0, r.compute_state, {0});
        encoder.dispatch(groups);
        encoder.end_pass();
    }
    // Comes last so that the copy sees the arguments and the ray header as this frame's kernels
    // left them.
    schedule_counter_readback(encoder, r, now);
}

void ParticleSystem::draw(gpu::Device& device, gpu::CommandEncoder& encoder, ParticleResources& r,
                          gpu::BindGroupLayout depth_layout, gpu::TextureView hdr, gpu::TextureView depth,
                          gpu::Buffer guides, std::optional<gpu::TimestampWrites> timestamps,
                          bool viewmodel) {
    if (idle_) return;
    // World and viewmodel have separate entries, so drawing the second view does not destroy the
    // group just recorded for the first. Each call replaces its own entry, because the depth view
    // and guides are passed in anew.
    gpu::BindGroup& group = r.depth_groups[viewmodel ? 1 : 0];
    if (group) device.destroy(group);
    group = device.create_bind_group(
        {"Particle current primary depth", depth_layout, {{0, depth}, {1, gpu::BufferBinding{guides}}}});
    encoder.begin_render_pass(
        {"HDR additive particle sprites", {{hdr, gpu::LoadOp::Load, gpu::StoreOp::Store}}, {}, timestamps});
    encoder.set_bind_group(0, r.draw_state);
    encoder.set_bind_group(1, r.sprite_array.bind_group);
    encoder.set_bind_group(2, group);
    // Pipelines 0 and 1 serve the world, 2 and 3 the viewmodel. Within a pair the additive sprites
    // are drawn first, then the alpha ones with the arguments at byte 16.
    const size_t first = viewmodel ? 2 : 0;
    encoder.set_pipeline(r.additive[first]);
    encoder.draw_indirect(r.indirect_arguments, 0);
    encoder.set_pipeline(r.additive[first + 1]);
    encoder.draw_indirect(r.indirect_arguments, 16);
    encoder.end_pass();
}

void ParticleSystem::set_counters_enabled(gpu::Device& device, bool enabled) {
    // Makes repeated calls harmless: buffers are neither created twice nor destroyed twice, and
    // destroy() does nothing when counters are off.
    if (enabled == counters_enabled_) return;
    counters_enabled_ = enabled;
    std::lock_guard lock(published_->mutex);
    for (CounterSlot& slot : slots_) {
        if (enabled)
            slot.buffer = device.create_buffer({"Asynchronous particle counters", kCounterBytes,
                                                gpu::BufferUsage::MapRead | gpu::BufferUsage::CopyDst});
        else if (slot.buffer)
            device.destroy(slot.buffer);
        if (!enabled) slot.buffer = {};
    }
    published_->states.fill(SlotState::Free);
    if (!enabled) published_->counters.reset();
    // Without a last time, the next schedule_counter_readback copies at once instead of waiting
    // out the interval.
    last_counter_time_.reset();
}

void ParticleSystem::schedule_counter_readback(gpu::CommandEncoder& encoder, const ParticleResources& r,
                                               double now) {
    if (!counters_enabled_) return;
    if (last_counter_time_ && now - *last_counter_time_ < kCounterInterval) return;
    std::lock_guard lock(published_->mutex);
    for (size_t i = 0; i < slots_.size(); ++i) {
        // If no slot is free, the loop ends without touching `last_counter_time_`, so the next
        // frame tries again.
        if (published_->states[i] != SlotState::Free) continue;
        // The CPU-side values are stored with the slot because `records_` and `current_` will have
        // moved on when the map completes.
        ParticleCounters& frame = slots_[i].frame;
        frame = {};
        if (current_) {
            frame.runtime_generation = current_->runtime_generation;
            frame.time = current_->time;
        }
        frame.emitters = records_.emitters;
        frame.allocated_slots = records_.allocated_slots;
        frame.refusals = refusals_;
        frame.memory_bytes = particle_memory_bytes(records_.emitters, records_.allocated_slots);
        // The 32 bytes of draw arguments and the 16-byte ray header fill the 48 bytes of
        // kCounterBytes; the offsets in the map callback depend on this layout.
        encoder.copy_buffer(r.indirect_arguments, 0, slots_[i].buffer, 0, 32);
        encoder.copy_buffer(r.ray_list, kRayListHeaderOffset, slots_[i].buffer, 32, 16);
        published_->states[i] = SlotState::Copied;
        last_counter_time_ = now;
        return;
    }
}

void ParticleSystem::poll_counter_readback(gpu::Device& device) {
    if (!counters_enabled_) return;
    for (size_t i = 0; i < slots_.size(); ++i) {
        {
            std::lock_guard lock(published_->mutex);
            if (published_->states[i] != SlotState::Copied) continue;
            published_->states[i] = SlotState::Mapping;
        }
        // The lock is released before this call because the callback takes the same mutex. The
        // callback holds the shared Published and a copy of the frame values, not `this`, so it
        // can still run after the system is gone.
        device.map_read(
            slots_[i].buffer, 0, kCounterBytes,
            [published = published_, frame = slots_[i].frame, i](Result<std::span<const std::byte>> mapped) {
                std::lock_guard lock(published->mutex);
                // Freed before the result is checked, so a failed map does not cost a slot.
                published->states[i] = SlotState::Free;
                if (!mapped || mapped->size() < kCounterBytes) return;
                const auto word = [&](size_t offset) {
                    uint32_t value = 0;
                    std::memcpy(&value, mapped->data() + offset, 4);
                    return value;
                };
                ParticleCounters counters = frame;
                counters.additive_instances = word(4);
                counters.alpha_instances = word(20);
                // The ray header starts at byte 32, so 36, 40 and 44 are its second to fourth
                // words.
                counters.live = word(36);
                counters.ray_candidates = word(40);
                counters.omitted_rays = word(44);
                const auto& old = published->counters;
                // With three slots, maps may finish out of order. A result of an older generation,
                // or of an earlier time in the same one, is dropped so the counters do not step
                // back.
                if (old &&
                    (old->runtime_generation > counters.runtime_generation ||
                     (old->runtime_generation == counters.runtime_generation && old->time > counters.time)))
                    return;
                published->counters = counters;
            });
    }
}

std::optional<ParticleCounters> ParticleSystem::latest_counters() const {
    if (!counters_enabled_) return std::nullopt;
    std::lock_guard lock(published_->mutex);
    return published_->counters;
}

}  // namespace zerel::render
