// The GPU objects the particle system records with, created by the renderer: the pool buffers,
// the bitonic sort's stage records, the kernels' pipelines and the sprite array.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "render/gpu/gpu.h"
#include "render/particles/particle_sprites.h"

namespace zerel::render {

// One record (k, j, 0, 0) per bitonic sort stage, each padded to `stride`, k up to 65,536.
struct SortStages {
    uint32_t stride = 16;
    std::vector<std::byte> bytes;
    std::vector<uint32_t> offsets;  // dynamic offsets of the sort dispatches, in order
};
SortStages particle_sort_stages(uint32_t min_uniform_alignment);

struct ParticleResources {
    gpu::Buffer slots, allocator_state, emitter_records, visible_indices, indirect_arguments, ray_list,
        sun_occlusion, depth_keys, sort_stages, clock_and_view;
    SortStages stages;
    gpu::BindGroup compute_state, draw_state;
    gpu::ShaderModule simulation_module, sprites_module;
    // simulate_main, cull_main, secondary_main, sort_main, gather_main.
    std::array<gpu::ComputePipeline, 5> compute{};
    // (vs_main, fs_main), (vs_alpha, fs_main), (vs_main, fs_viewmodel), (vs_alpha, fs_viewmodel).
    std::array<gpu::RenderPipeline, 4> additive{};
    SpriteArray sprite_array;  // its bind group is "Particle sprites"
    bool counters_enabled = false;
    std::array<gpu::BindGroup, 2> depth_groups{};  // "Particle current primary depth": world, viewmodel
};

}  // namespace zerel::render
