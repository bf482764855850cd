@{0}
// Volume sun shadows: for every live particle of a sunlit volume emitter, the fraction of four
// sun rays from a tetrahedron inside the particle that the scene blocks. Appended to the
// assembled path tracer, so it traces with the pipeline's traversal.

struct ShadowParticle {
    vec4 position_age;
    vec4 velocity_life;  // w: lifetime, 0 for a dead slot
    uvec4 identity;      // emitter identity pair, emitter record, random state
};

struct ShadowEmitter {
    mat4 transform;
    vec4 velocity;
    vec4 spread;
    vec4 gravity_drag;
    vec4 color_start;
    vec4 color_end;
    vec4 size_life;
    vec4 timing;
    vec4 shape;
    uvec4 allocation;  // first slot, slot count
    uvec4 identity;    // identity pair, sprite layer, flags
    uvec4 atlas;
    vec4 midpoint;
    vec4 curve;
    vec4 alignment;
    vec4 collision;
    vec4 dynamics;
    vec4 volume;
    vec4 flow;
    vec4 scattering;
    vec4 lighting;  // ambient, sun scattering, anisotropy
};

layout(set = 2, binding = 6, std430) readonly buffer ShadowParticles { ShadowParticle shadow_particles[]; };
layout(set = 2, binding = 7, std430) readonly buffer ShadowEmitters { ShadowEmitter shadow_emitters[]; };
layout(set = 2, binding = 8, std430) buffer SunOcclusion { float shadow_occlusion[]; };

#if defined(volume_shadow_main)
layout(local_size_x = 64) in;
#endif

const uint EMITTER_LOCAL_SPACE = 1u;
const uint EMITTER_VOLUME = 64u;

void volume_shadow_main() {
    const uint index = gl_GlobalInvocationID.x;
    if (index >= uint(shadow_occlusion.length()) || index >= uint(shadow_particles.length())) return;
    const ShadowParticle particle = shadow_particles[index];
    if (particle.velocity_life.w <= 0.0 || particle.identity.z >= uint(shadow_emitters.length())) return;
    const ShadowEmitter emitter = shadow_emitters[particle.identity.z];
    if ((emitter.identity.w & EMITTER_VOLUME) == 0u || emitter.identity.xy != particle.identity.xy ||
        !(emitter.lighting.y > 0.0) || index < emitter.allocation.x ||
        index >= emitter.allocation.x + emitter.allocation.y)
        return;
    vec3 centre = particle.position_age.xyz;
    if ((emitter.identity.w & EMITTER_LOCAL_SPACE) != 0u) centre = (emitter.transform * vec4(centre, 1.0)).xyz;
    const float age = clamp(particle.position_age.w / particle.velocity_life.w, 0.0, 1.0);
    const float radius = mix(emitter.size_life.x, emitter.size_life.y, age) * 0.25;
    // A fixed tetrahedron inside the particle softens shadow edges without per-frame noise.
    const vec3 corners[4] = vec3[4](vec3(1.0, 1.0, 1.0), vec3(1.0, -1.0, -1.0), vec3(-1.0, 1.0, -1.0),
                                    vec3(-1.0, -1.0, 1.0));
    float occlusion = 0.0;
    for (int k = 0; k < 4; ++k)
        if (trace_occluded(centre + corners[k] * radius * 0.57735, camera.sun.xyz, trace_distance()))
            occlusion += 0.25;
    shadow_occlusion[index] = occlusion;
}
