// The CPU rules of the GPU particles: the budget and its refusal, snapshot order, the emitter
// records and ray-record reservation, the sort stages and the throttled counter readback.
#include <cstring>

#include <gtest/gtest.h>

#include "render/gpu/recording_device.h"
#include "render/particles/particle_system.h"
#include "render/renderer/renderer.h"

namespace zerel::render {
namespace {

// One emitter of a test snapshot. The tests fill it by position, so the field order matters:
// {{256}} sets the record index alone and keeps slots 0 to 16, generation 1 and a null emitter.
struct Entry {
    size_t record = 0;
    uint32_t start = 0, end = 16;
    uint64_t generation = 1;
    std::shared_ptr<const ParticleEmitter> emitter;
    Vec3 position;
};

// With ray false the emitter asks for no ray records, however high its importance.
std::shared_ptr<const ParticleEmitter> emitter_with(float importance, bool ray = true) {
    auto e = std::make_shared<ParticleEmitter>();
    e->importance = importance;
    e->secondary_visible = ray;
    return e;
}

// Builds a snapshot around the given emitters. The generation here is the runtime's, which orders
// snapshots and resets particles; the one in Entry belongs to a single emitter. Time and sequence
// order the snapshots within one runtime generation.
std::shared_ptr<const EffectSnapshot> snapshot(std::vector<Entry> entries, uint64_t generation = 1,
                                               double time = 1.0, uint64_t sequence = 1) {
    auto emitters = std::make_shared<std::vector<EffectEmitterRecord>>();
    for (const Entry& entry : entries) {
        EffectEmitterRecord record;
        record.slot = entry.record;
        record.start = entry.start;
        record.end = entry.end;
        record.generation = entry.generation;
        // A null emitter stands for importance 1 with ray records wanted, so budget and order
        // tests need not build one.
        record.emitter = entry.emitter ? entry.emitter : emitter_with(1.0f);
        record.world = Mat4::translation(entry.position);
        emitters->push_back(record);
    }
    auto s = std::make_shared<EffectSnapshot>();
    s->emitters = emitters;
    s->runtime_generation = generation;
    s->time = time;
    s->sequence = sequence;
    return s;
}

// Compared as a whole with the written message, so the two budget numbers in it have to change
// together with the budget.
constexpr const char* kRefusal =
    "Effect runtime snapshot exceeds renderer particle budget (EffectBudget { particles: 65536, emitters: "
    "256 }); "
    "synchronize runtime and renderer budgets";

TEST(ParticleBudget, EdgesOfTheBudget) {
    // Record is an index, so 255 is the last that fits 256 emitters. End is exclusive, so 65'536
    // still fits a budget of 65'536 particles.
    struct Case {
        size_t record;
        uint32_t start, end;
        bool fits;
    } const cases[] = {
        {255, 0, 16, true},
        {256, 0, 16, false},
        {0, 65'000, 65'536, true},
        {0, 65'000, 65'537, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(check_particle_budget(*snapshot({{c.record, c.start, c.end}})), c.fits)
            << c.record << " " << c.end;
}

TEST(ParticleBudget, RefusalIsWrittenOncePerRuntimeGeneration) {
    std::vector<std::string> written;
    ParticleSystem system(kRendererParticleBudget, [&](const std::string& m) { written.push_back(m); });
    // A fitting snapshot comes first, so that the refusal below has something to take away.
    system.accept_snapshot(snapshot({{3}}, 7, 1.0));
    EXPECT_FALSE(system.idle());
    // Both have the same runtime generation and rising times: two refusals are counted, but a
    // single message is written.
    system.accept_snapshot(snapshot({{256}}, 7, 2.0));
    system.accept_snapshot(snapshot({{256}}, 7, 3.0));
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0], kRefusal);
    EXPECT_EQ(system.refusals(), 2u);
    // A refused snapshot also drops the one adopted before it, so nothing is left to simulate.
    EXPECT_TRUE(system.idle());
    EXPECT_FALSE(system.pending());
    EXPECT_FALSE(system.take_frame().simulate);

    // This one breaks the particle limit instead of the emitter limit. The message is written
    // again because the runtime generation went from 7 to 8.
    system.accept_snapshot(snapshot({{0, 0, 70'000}}, 8, 1.0));
    EXPECT_EQ(written.size(), 2u);
    // A fitting snapshot brings the system back.
    system.accept_snapshot(snapshot({{0, 0, 65'536}}, 8, 2.0));
    EXPECT_FALSE(system.idle());
    EXPECT_TRUE(system.take_frame().simulate);
}

TEST(ParticleSnapshots, OlderSnapshotsAreDroppedAndGenerationsResetParticles) {
    ParticleSystem system;
    // Generation is compared first, then time, then sequence. Each of the next three loses on one
    // of them; the last two have a higher sequence, and the last a later time as well, which does
    // not help them.
    system.accept_snapshot(snapshot({{0}}, 2, 5.0, 4));
    system.accept_snapshot(snapshot({{1}}, 2, 5.0, 3));  // same time, lower sequence
    system.accept_snapshot(snapshot({{1}}, 2, 4.0, 9));  // earlier time
    system.accept_snapshot(snapshot({{1}}, 1, 9.0, 9));  // older generation
    EXPECT_EQ(system.pending()->sequence, 4u);
    ParticleFramePlan plan = system.take_frame();
    EXPECT_TRUE(plan.reset_particles);
    EXPECT_TRUE(plan.simulate);
    // The adopted snapshot stays in use, without a further reset.
    plan = system.take_frame();
    EXPECT_EQ(plan.snapshot->sequence, 4u);
    EXPECT_FALSE(plan.reset_particles);
    // A newer generation is taken although its time and sequence are lower, since both start over
    // with the runtime. Its particles start over too.
    system.accept_snapshot(snapshot({{0}}, 3, 0.5, 1));
    EXPECT_TRUE(system.take_frame().reset_particles);
    system.clear();
    EXPECT_TRUE(system.idle());
    EXPECT_FALSE(system.take_frame().simulate);
}

// Word 59 packs an emitter's share of the ray records: the first record in the low 16 bits, the
// count in the high 16 bits.
uint32_t ray_range(const EmitterRecords& records, size_t index) { return records.records[index].words[59]; }

TEST(ParticleRecords, RayRecordsGoByImportanceThenDistanceThenIndex) {
    // A single emitter of 300 slots gets the whole 256 records.
    EmitterRecords one = build_emitter_records(*snapshot({{4, 0, 300}}), {}, {});
    // The emitter's 300 slots are cut to the 256 records there are, while highest_end still
    // reports all 300.
    EXPECT_EQ(one.reserved_rays, 256u);
    EXPECT_EQ(ray_range(one, 4), 0u | (256u << 16));
    EXPECT_EQ(one.highest_end, 300u);

    // Each emitter has 100 slots. Emitter 2 goes first by importance, then 1 and 3 at distance 1
    // by index, then 0 at distance 10: 100 + 100 + 56 uses up the 256.
    const EmitterRecords several =
        build_emitter_records(*snapshot({{0, 0, 100, 1, emitter_with(1.0f), {10, 0, 0}},
                                         {1, 100, 200, 1, emitter_with(1.0f), {1, 0, 0}},
                                         {2, 200, 300, 1, emitter_with(5.0f), {50, 0, 0}},
                                         {3, 300, 400, 1, emitter_with(1.0f), {1, 0, 0}},
                                         {5, 400, 500, 1, emitter_with(9.0f, false), {0, 0, 0}}}),
                              {}, {});
    EXPECT_EQ(ray_range(several, 2), 0u | (100u << 16));    // most important
    EXPECT_EQ(ray_range(several, 1), 100u | (100u << 16));  // nearest, lower index
    EXPECT_EQ(ray_range(several, 3), 200u | (56u << 16));
    // An emitter that wants records but comes too late keeps the running start of 256 with a count
    // of 0, unlike emitter 5, whose whole word is 0.
    EXPECT_EQ(ray_range(several, 0), 256u | (0u << 16));
    EXPECT_EQ(ray_range(several, 5), 0u);  // no ray records wanted
    EXPECT_EQ(several.reserved_rays, 256u);
}

TEST(ParticleRecords, RecordFieldsAndFlags) {
    auto e = std::make_shared<ParticleEmitter>();
    e->blend = ParticleBlend::Alpha;
    e->space = ParticleSpace::Local;
    e->burst = 7;
    e->sprite = ParticleSprite{"fx/smoke.png", 4, 2, 8, 12.0f};
    e->size_midpoint = Float2{0.3f, 2.5f};
    // Slots 10 to 30 become start 10 and count 20 in words 48 and 49. The 64-bit generation is
    // split over words 52 and 53, low half first: 3, then 5.
    auto s = snapshot({{9, 10, 30, (uint64_t{5} << 32) | 3, e}});
    const EmitterRecords records = build_emitter_records(*s, {{"fx/smoke.png", 2}}, {});
    const EmitterRecord& r = records.records[9];
    EXPECT_EQ((std::array{r.words[48], r.words[49], r.words[50]}), (std::array{10u, 20u, 7u}));
    EXPECT_EQ((std::array{r.words[52], r.words[53], r.words[54]}), (std::array{3u, 5u, 2u}));
    // The whole word is compared, so a flag too many fails as well as a missing one.
    EXPECT_EQ(r.words[55], kEmitterLocal | kEmitterAlpha | kEmitterRayRecords | kEmitterSecondary);
    EXPECT_EQ((std::array{r.words[56], r.words[57], r.words[58]}), (std::array{4u, 2u, 8u}));
    EXPECT_FLOAT_EQ(r.get_float(41), 1e10f);  // keeps emitting
    // The midpoint's two parts are stored in reverse: 2.5 in word 64, 0.3 in word 65.
    EXPECT_FLOAT_EQ(r.get_float(64), 2.5f);
    EXPECT_FLOAT_EQ(r.get_float(65), 0.3f);
    EXPECT_FLOAT_EQ(r.get_float(66), -1.0f);
    EXPECT_TRUE(records.any_alpha);
    // An unknown sprite path draws the built-in disc; unused records stay zero.
    EXPECT_EQ(build_emitter_records(*s, {}, {}).records[9].words[54], 0u);
    EXPECT_EQ(records.records[8].words, EmitterRecord{}.words);
}

TEST(ParticleSort, StageBufferAndSortSizes) {
    // The argument is the alignment of each stage. A stage holds 16 bytes, so 136 stages take 136
    // * 256 bytes at alignment 256, but 136 * 16 at alignment 4.
    EXPECT_EQ(particle_sort_stages(256).bytes.size(), 34'816u);
    EXPECT_EQ(particle_sort_stages(4).bytes.size(), 2'176u);
    const SortStages stages = particle_sort_stages(16);
    ASSERT_EQ(stages.offsets.size(), 136u);
    uint32_t last[4];
    std::memcpy(last, stages.bytes.data() + stages.offsets.back(), 16);
    EXPECT_EQ((std::array{last[0], last[1]}), (std::array{65'536u, 1u}));
    // Sizes round up to a power of two, never below 2. A size of 2^n needs n(n+1)/2 stages: 300
    // gives 512 = 2^9, so 45, and 65'536 = 2^16 gives all 136.
    struct Case {
        uint32_t end, size, stages;
    } const cases[] = {{0, 2, 1}, {1, 2, 1}, {2, 2, 1}, {3, 4, 3}, {300, 512, 45}, {65'536, 65'536, 136}};
    for (const Case& c : cases) {
        EXPECT_EQ(particle_sort_size(c.end), c.size) << c.end;
        EXPECT_EQ(particle_sort_stage_count(c.size), c.stages) << c.size;
    }
}

// One readback records two copies, so a count of 2 means it was scheduled and 0 that it was held
// back.
size_t counter_copies(const gpu::CommandBuffer& buffer) {
    size_t copies = 0;
    for (const auto& command : buffer.commands)
        copies += std::holds_alternative<gpu::cmd::CopyBuffer>(command);
    return copies;
}

TEST(ParticleCounters, ReadBackAtMostEveryHalfSecond) {
    gpu::RecordingDevice device;
    ParticleResources resources;
    resources.indirect_arguments = device.create_buffer({"indirect", 32, gpu::BufferUsage::CopySrc});
    resources.ray_list = device.create_buffer({"rays", kRayListBytes, gpu::BufferUsage::CopySrc});
    ParticleSystem system;
    EXPECT_FALSE(system.latest_counters());
    system.set_counters_enabled(device, true);
    // The snapshot has to be taken by a frame before the readbacks; its generation 3 is expected
    // in the counters below.
    system.accept_snapshot(snapshot({{0, 0, 64}}, 3, 2.0));
    system.take_frame();

    // The half second runs from the last readback scheduled, not from the last call: 0.5 passes
    // after 0.0, 0.7 is too soon after 0.5, and 1.0 passes again.
    const double times[] = {0.0, 0.2, 0.49, 0.5, 0.7, 1.0, 1.2};
    const size_t expected[] = {2, 0, 0, 2, 0, 2, 0};
    for (size_t i = 0; i < std::size(times); ++i) {
        gpu::CommandEncoder encoder("frame");
        system.schedule_counter_readback(encoder, resources, times[i]);
        EXPECT_EQ(counter_copies(std::move(encoder).finish()), expected[i]) << times[i];
    }
    // Three slots are in flight; none is free until a map completes.
    gpu::CommandEncoder full("full");
    // Time 5.0 is far beyond the interval, so the lack of a free slot is all that can stop this
    // one.
    system.schedule_counter_readback(full, resources, 5.0);
    EXPECT_EQ(counter_copies(std::move(full).finish()), 0u);

    std::vector<std::byte> bytes(kCounterBytes);
    // Byte offset and value of each counter. The first two offsets lie within the 32 bytes of the
    // indirect buffer, the other three past them.
    const std::pair<size_t, uint32_t> words[] = {{4, 11}, {20, 22}, {36, 33}, {40, 44}, {44, 55}};
    for (auto [offset, value] : words) std::memcpy(bytes.data() + offset, &value, 4);
    // The test does not know the ids of the readback buffers, so it writes the same bytes to every
    // id from 1 to 63.
    for (uint32_t id = 1; id < 64; ++id) device.set_contents(gpu::Buffer{id}, bytes);
    // This has to come before the device's waiting poll, which completes the maps.
    system.poll_counter_readback(device);
    static_cast<gpu::Device&>(device).poll(gpu::PollMode::Wait);
    const auto counters = system.latest_counters();
    ASSERT_TRUE(counters);
    EXPECT_EQ((std::array{counters->additive_instances, counters->alpha_instances, counters->live,
                          counters->ray_candidates, counters->omitted_rays}),
              (std::array{11u, 22u, 33u, 44u, 55u}));
    EXPECT_EQ(counters->runtime_generation, 3u);
    EXPECT_EQ(counters->memory_bytes, particle_memory_bytes(0, 0));
    // Switching the counters off also forgets the last values, so stale ones are not shown.
    system.set_counters_enabled(device, false);
    EXPECT_FALSE(system.latest_counters());
}

}  // namespace
}  // namespace zerel::render
