#version 460
// Particle simulation and culling: the compute kernels over the particle pool.

layout(set = 0, binding = 0) uniform ParticleClock { vec4 clock_rows[16]; } particle_clock;
layout(set = 0, binding = 1) readonly buffer EmitterRecords { vec4 emitter_records[]; };
layout(set = 0, binding = 2) buffer ParticleSlots { vec4 particle_slots[]; };
layout(set = 0, binding = 3) buffer AllocatorState { uint allocator_state[]; };
layout(set = 0, binding = 4) buffer VisibleIndices { uint visible_indices[]; };
layout(set = 0, binding = 5) buffer IndirectArguments { uint indirect_arguments[]; };
layout(set = 0, binding = 6) uniform SortStage { uvec4 sort_stage; };
layout(set = 0, binding = 7) buffer DepthKeys { uint depth_keys[]; };
layout(set = 0, binding = 8) buffer RayList { uvec4 ray_list[]; };
layout(set = 0, binding = 9) readonly buffer SunOcclusion { float sun_occlusion[]; };

layout(local_size_x = 64) in;

void simulate_main() {}
void cull_main() {}
void secondary_main() {}
void sort_main() {}
void gather_main() {}
