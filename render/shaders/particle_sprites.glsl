#version 460
// Particle sprites: the particle draw and its composition into the HDR image.

layout(set = 0, binding = 0) uniform ParticleView { vec4 view_rows[16]; } particle_view;
layout(set = 0, binding = 1) readonly buffer DrawParticles { vec4 draw_particles[]; };
layout(set = 0, binding = 2) readonly buffer DrawEmitters { vec4 draw_emitters[]; };
#ifdef ZEREL_VERTEX
layout(set = 0, binding = 3) readonly buffer DrawIndices { uint draw_indices[]; };
#endif
#ifdef ZEREL_FRAGMENT
layout(set = 0, binding = 4) readonly buffer DrawOcclusion { float draw_occlusion[]; };
#endif
layout(set = 1, binding = 0) uniform texture2DArray sprite_array;
#ifdef ZEREL_FRAGMENT
layout(set = 1, binding = 1) uniform sampler sprite_sampler;
layout(set = 2, binding = 0) uniform texture2D scene_depth;
layout(set = 2, binding = 1) readonly buffer PrimaryGuides { vec4 primary_guides[]; };
#endif

#ifdef ZEREL_VERTEX
void vs_main() { gl_Position = vec4(0.0, 0.0, 0.0, 1.0); }
void vs_alpha() { gl_Position = vec4(0.0, 0.0, 0.0, 1.0); }
#endif
#ifdef ZEREL_FRAGMENT
layout(location = 0) out vec4 out_color;
void fs_main() { out_color = vec4(0.0); }
void fs_viewmodel() { out_color = vec4(0.0); }
#endif
