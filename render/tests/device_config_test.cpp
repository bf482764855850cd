// Device configuration against fake adapters.
#include <gtest/gtest.h>

#include "render/device/device_config.h"
#include "render/tests/env_table.h"

namespace zerel::test {
namespace {

using namespace zerel::gpu;
using render::configure_device;

constexpr uint64_t MiB = 1ull << 20;
// 64-bit, because products such as 256 * GiB (2^38) do not fit in 32 bits.
constexpr uint64_t GiB = 1ull << 30;

// A discrete Vulkan GPU with a small host-visible window (heap 0) and a large local heap (heap 1).
Adapter discrete(uint64_t window, bool resizable_bar = false) {
    // Both storage limits lie above the 2 GiB cap, so a test that wants a smaller value has to
    // lower them itself.
    Adapter a;
    a.info = {"Fake GPU", 0x10DE, 0x2204, Backend::Vulkan, DeviceType::DiscreteGpu, {}};
    a.features = Feature::TimestampQuery | Feature::TimestampQueryInsidePasses | Feature::PipelineCache;
    a.limits.max_storage_buffer_binding_size = 4 * GiB;
    a.limits.max_buffer_size = 256 * GiB;
    MemoryProperties m;
    m.heaps = {{window, MemoryFlag::DeviceLocal}, {8 * GiB, MemoryFlag::DeviceLocal}, {16 * GiB, 0}};
    // Host-visible device memory is reachable through heap 0 alone, so the window's size decides
    // whether the adapter counts as small.
    m.types = {{MemoryFlag::DeviceLocal | MemoryFlag::HostVisible, 0},
               {MemoryFlag::DeviceLocal, 1},
               {MemoryFlag::HostVisible, 2}};
    // A second host-visible type on heap 1 opens the whole 8 GiB to the CPU, and the window's size
    // stops mattering.
    if (resizable_bar) m.types.push_back({MemoryFlag::DeviceLocal | MemoryFlag::HostVisible, 1});
    a.memory = m;
    return a;
}

// Works on its own copy, so the adapter passed in stays as it was. The fixed limits of 16 are
// above the 2 that gets requested, which lets the tests see the cap at work.
Adapter with_ray_queries(Adapter a, uint32_t primitives, uint32_t instances) {
    a.features |= Feature::RayQuery;
    a.limits.max_blas_primitive_count = primitives;
    a.limits.max_blas_geometry_count = 16;
    a.limits.max_tlas_instance_count = instances;
    a.limits.max_acceleration_structures_per_shader_stage = 16;
    return a;
}

struct Outcome {
    DeviceRequest request;
    std::string stderr_text;
};

// Replaces the caller's limits but keeps the rest of the request. The two storage limits are
// zeroed on top of the defaults because configure_device does not lower a value already there, so
// a default could hide the result.
Outcome run(const Adapter& adapter, std::map<std::string, std::string> env, DeviceRequest request = {}) {
    request.limits = Limits{};
    request.limits.max_storage_buffer_binding_size = 0;
    request.limits.max_buffer_size = 0;
    testing::internal::CaptureStderr();
    configure_device(adapter, request, env_of(std::move(env)));
    return {request, testing::internal::GetCapturedStderr()};
}

// The number is the window's size in whole MiB, rounded down: one byte under 1 GiB is reported as
// 1023.
const std::string kLine256 =
    "ZEREL: 256 MiB of host-visible device memory (Resizable BAR off); using compact allocator blocks\n";

TEST(DeviceConfig, SmallBarDetectionAndSwitch) {
    Adapter integrated = discrete(256 * MiB);
    integrated.info.device_type = DeviceType::IntegratedGpu;
    Adapter dx12 = discrete(256 * MiB);
    dx12.info.backend = Backend::Dx12;
    // The limit is strict: a window of exactly 1 GiB is not small. Detection covers discrete
    // Vulkan adapters, but the value 1 forces the compact mode even on Direct3D 12, and 0 turns it
    // off. Other texts, such as true, 01 or a byte that is not valid text, fall back to detection.
    struct Case {
        const char* name;
        Adapter adapter;
        std::map<std::string, std::string> env;
        std::string line;
    } cases[] = {
        {"small window", discrete(256 * MiB), {}, kLine256},
        {"resizable BAR on", discrete(256 * MiB, true), {}, ""},
        {"exactly 1 GiB", discrete(GiB), {}, ""},
        {"one byte under 1 GiB",
         discrete(GiB - 1),
         {},
         "ZEREL: 1023 MiB of host-visible device memory (Resizable BAR off); using compact allocator "
         "blocks\n"},
        {"integrated", integrated, {}, ""},
        {"Direct3D 12", dx12, {}, ""},
        {"forced on Direct3D 12", dx12, {{"ZEREL_SMALL_BAR", "1"}}, kLine256},
        {"forced off", discrete(256 * MiB), {{"ZEREL_SMALL_BAR", "0"}}, ""},
        {"word true detects", discrete(GiB), {{"ZEREL_SMALL_BAR", "true"}}, ""},
        {"01 detects", discrete(256 * MiB), {{"ZEREL_SMALL_BAR", "01"}}, kLine256},
        {"not text detects", discrete(256 * MiB), {{"ZEREL_SMALL_BAR", "\xff"}}, kLine256},
    };
    for (const auto& c : cases) {
        const Outcome out = run(c.adapter, c.env);
        EXPECT_EQ(out.stderr_text, c.line) << c.name;
        // The log line and the memory hint have to agree, so an empty expected line also means the
        // Performance hint.
        EXPECT_EQ(out.request.memory_hint, c.line.empty() ? MemoryHint::Performance : MemoryHint::MemoryUsage)
            << c.name;
    }
}

TEST(DeviceConfig, StorageLimitsAreCappedAndNeverLowered) {
    // Both limits end up at the smallest of the adapter's two values and 2 GiB, unless the request
    // already held more. A 128 MiB binding with a 64 MiB buffer gives 64 MiB for both; with 512
    // MiB already requested, both stay at 512 MiB.
    struct Case {
        uint64_t storage, buffer, already;
        uint64_t expected_storage, expected_buffer;
    } cases[] = {
        {4 * GiB, 256 * GiB, 0, 2 * GiB, 2 * GiB},
        {128 * MiB, 256 * GiB, 0, 128 * MiB, 128 * MiB},
        {128 * MiB, 64 * MiB, 0, 64 * MiB, 64 * MiB},
        {128 * MiB, 256 * GiB, 512 * MiB, 512 * MiB, 512 * MiB},  // the request already held more
    };
    for (const auto& c : cases) {
        Adapter a = discrete(GiB, true);
        a.limits.max_storage_buffer_binding_size = c.storage;
        a.limits.max_buffer_size = c.buffer;
        DeviceRequest request;
        request.limits.max_storage_buffer_binding_size = c.already;
        request.limits.max_buffer_size = c.already;
        // Called directly, since run() would overwrite the limits the request starts with.
        configure_device(a, request, env_of({}));
        EXPECT_EQ(request.limits.max_storage_buffer_binding_size, c.expected_storage) << c.storage;
        EXPECT_EQ(request.limits.max_buffer_size, c.expected_buffer) << c.storage;
    }
}

TEST(DeviceConfig, FeaturesFollowTheAdapterAndSwitches) {
    // The pipeline cache is switched off by the exact text 0; 00 and false leave it on. A feature
    // the adapter does not offer is not requested.
    struct Case {
        const char* name;
        uint64_t adapter_features;
        std::map<std::string, std::string> env;
        uint64_t expected;
    } cases[] = {
        {"timestamps taken alone",
         Feature::TimestampQuery | Feature::TimestampQueryInsidePasses,
         {},
         Feature::TimestampQuery | Feature::TimestampQueryInsidePasses},
        {"cache requested", Feature::PipelineCache, {}, Feature::PipelineCache},
        {"cache off", Feature::PipelineCache, {{"ZEREL_PIPELINE_CACHE", "0"}}, 0},
        {"cache 00", Feature::PipelineCache, {{"ZEREL_PIPELINE_CACHE", "00"}}, Feature::PipelineCache},
        {"cache false", Feature::PipelineCache, {{"ZEREL_PIPELINE_CACHE", "false"}}, Feature::PipelineCache},
        {"nothing offered", 0, {}, 0},
        {"anisotropy", Feature::SamplerAnisotropy, {}, Feature::SamplerAnisotropy},
    };
    for (const auto& c : cases) {
        Adapter a = discrete(GiB, true);
        // Replaces the features set by discrete(), so the expected value can be compared as a
        // whole.
        a.features = c.adapter_features;
        EXPECT_EQ(run(a, c.env).request.features, c.expected) << c.name;
    }
}

TEST(DeviceConfig, CpuAdaptersSampleWithoutAnisotropy) {
    Adapter cpu = discrete(GiB, true);
    cpu.info.device_type = DeviceType::Cpu;
    cpu.features = Feature::SamplerAnisotropy | Feature::PipelineCache;
    // Anisotropy is dropped although the adapter offers it, while the pipeline cache stays: the
    // device type affects just the one feature.
    EXPECT_EQ(run(cpu, {}).request.features, Feature::PipelineCache);
}

TEST(DeviceConfig, RayQueriesOnlyOnCapableVulkanHardware) {
    // Both adapters get ample ray-query limits, so the device type or the backend is the sole
    // reason for the refusal.
    Adapter cpu = with_ray_queries(discrete(GiB, true), 1u << 29, 1u << 24);
    cpu.info.device_type = DeviceType::Cpu;
    Adapter dx12 = with_ray_queries(discrete(GiB, true), 1u << 29, 1u << 24);
    dx12.info.backend = Backend::Dx12;
    // Requested limits are the smaller of the adapter's value and a cap of 750000 primitives and
    // 2^24 instances. An adapter with 2048 instances is refused outright, while 8192 is enough.
    struct Case {
        const char* name;
        Adapter adapter;
        bool ray_queries;
        uint32_t primitives, instances;
    } cases[] = {
        {"large limits are capped", with_ray_queries(discrete(GiB, true), 1u << 29, 1u << 30), true, 750000,
         16777216},
        {"smaller limits are taken", with_ray_queries(discrete(GiB, true), 500000, 8192), true, 500000, 8192},
        {"too few instances", with_ray_queries(discrete(GiB, true), 500000, 2048), false, 0, 0},
        {"CPU adapter", cpu, false, 0, 0},
        {"Direct3D 12", dx12, false, 0, 0},
        {"no feature", discrete(GiB, true), false, 0, 0},
    };
    for (const auto& c : cases) {
        const DeviceRequest r = run(c.adapter, {}).request;
        EXPECT_EQ((r.features & Feature::RayQuery) != 0, c.ray_queries) << c.name;
        // Ray queries count as experimental, so this switch has to follow the feature bit.
        EXPECT_EQ(r.experimental_features, c.ray_queries) << c.name;
        EXPECT_EQ(r.limits.max_blas_primitive_count, c.primitives) << c.name;
        EXPECT_EQ(r.limits.max_tlas_instance_count, c.instances) << c.name;
        // Two geometries are enough for a split part, with its coverage-tested triangles in one
        // and its opaque core in the other. Without ray queries the limits keep the 0 they started
        // with.
        EXPECT_EQ(r.limits.max_blas_geometry_count, c.ray_queries ? 2u : 0u) << c.name;
        EXPECT_EQ(r.limits.max_acceleration_structures_per_shader_stage, c.ray_queries ? 2u : 0u) << c.name;
    }
}

}  // namespace
}  // namespace zerel::test
