@{0}
// Volume sun shadows: sun occlusion through particle volumes.

layout(set = 2, binding = 6) readonly buffer VolumeEmitters { vec4 volume_emitters[]; };
layout(set = 2, binding = 7) readonly buffer VolumeParticles { vec4 volume_particles[]; };
layout(set = 2, binding = 8) buffer SunOcclusion { float sun_occlusion[]; };

#if defined(volume_shadow_main)
layout(local_size_x = 64) in;
#endif
void volume_shadow_main() {}
