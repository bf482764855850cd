// The renderer's particle system: it adopts effect snapshots, records the compute kernels that
// simulate, cull and sort the GPU particle pool, composites the sprites, and reads back counters.
#pragma once

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/effects/effect_snapshot.h"
#include "render/gpu/gpu.h"
#include "render/particles/particle_records.h"

namespace zerel::render {

struct ParticleResources;

// The counters of one readback: the frame's own values and those the kernels counted.
struct ParticleCounters {
    uint64_t runtime_generation = 0;
    double time = 0.0;
    uint32_t emitters = 0;
    uint32_t allocated_slots = 0;
    uint64_t refusals = 0;
    uint64_t memory_bytes = 0;
    uint32_t additive_instances = 0;
    uint32_t alpha_instances = 0;
    uint32_t live = 0;
    uint32_t ray_candidates = 0;
    uint32_t omitted_rays = 0;
};

inline constexpr uint32_t kSimulationPair = 10, kCullingPair = 11, kSortingPair = 12, kWorldSpritesPair = 13;
inline constexpr double kCounterInterval = 0.5;
inline constexpr uint64_t kCounterBytes = 48;

// What one frame records, decided before any GPU work.
struct ParticleFramePlan {
    std::shared_ptr<const EffectSnapshot> snapshot;  // kept for the frame
    bool reset_particles = false;                    // a new runtime generation: every particle dies
    bool simulate = false;                           // false: clear the draw arguments and stop
};

class ParticleSystem {
public:
    using RefusalSink = std::function<void(const std::string&)>;
    // Refusals go to standard error unless a sink is given.
    explicit ParticleSystem(EffectBudget budget = kRendererParticleBudget, RefusalSink sink = {});

    // Keeps the newest snapshot; refuses (and reports) one that exceeds the budget.
    void accept_snapshot(std::shared_ptr<const EffectSnapshot> snapshot);
    void clear();
    bool idle() const { return idle_; }
    uint64_t refusals() const { return refusals_; }
    const std::shared_ptr<const EffectSnapshot>& pending() const { return pending_; }
    // Active with an adopted snapshot that has emitters: the GPU may hold live particles.
    bool has_live_particles() const;

    // Steps 2 and 3 of a frame: adopts the pending snapshot.
    ParticleFramePlan take_frame();

    // Records the whole particle work of a frame (ray list clear to the counter copy).
    // `occlusion` records the sun occlusion work between the occlusion clear and the culling.
    using OcclusionPass = std::function<void(gpu::CommandEncoder&, const EmitterRecords&)>;
    // The timestamp writes of a measured pass by its pair (10 simulation, 11 culling, 12 sorting).
    using PassTimestamps = std::function<std::optional<gpu::TimestampWrites>(uint32_t pair)>;
    void record(gpu::Device& device, gpu::CommandEncoder& encoder, ParticleResources& resources,
                const ParticleViewInputs& view, const std::map<std::string, uint32_t>& sprite_layers,
                double now, const OcclusionPass& occlusion = {}, const PassTimestamps& timestamps = {});
    // One composition pass into the HDR target; nothing while idle.
    void draw(gpu::Device& device, gpu::CommandEncoder& encoder, ParticleResources& resources,
              gpu::BindGroupLayout depth_layout, gpu::TextureView hdr, gpu::TextureView depth,
              gpu::Buffer guides, std::optional<gpu::TimestampWrites> timestamps, bool viewmodel);
    // The last frame's records (for inspection and the counters).
    const EmitterRecords& records() const { return records_; }

    void set_counters_enabled(gpu::Device& device, bool enabled);
    // At most every 0.5 s and only with a free slot: copies the draw arguments and ray header.
    void schedule_counter_readback(gpu::CommandEncoder& encoder, const ParticleResources& resources,
                                   double now);
    // Starts the map of each copied slot; call after the frame is submitted.
    void poll_counter_readback(gpu::Device& device);
    std::optional<ParticleCounters> latest_counters() const;
    void destroy(gpu::Device& device) { set_counters_enabled(device, false); }

private:
    enum class SlotState : uint8_t { Free, Copied, Mapping };
    struct CounterSlot {
        gpu::Buffer buffer;
        ParticleCounters frame;
    };
    struct Published {
        std::mutex mutex;
        std::optional<ParticleCounters> counters;
        std::array<SlotState, 3> states{};
    };

    EffectBudget budget_;
    RefusalSink sink_;
    std::shared_ptr<const EffectSnapshot> pending_, current_;
    bool idle_ = true;
    std::optional<uint64_t> simulated_generation_;
    std::optional<uint64_t> refused_generation_;
    uint64_t refusals_ = 0;
    EmitterRecords records_;
    bool counters_enabled_ = false;
    std::array<CounterSlot, 3> slots_{};
    std::optional<double> last_counter_time_;
    std::shared_ptr<Published> published_ = std::make_shared<Published>();
};

}  // namespace zerel::render
