#version 460
// Particle simulation and culling: the compute kernels over the particle pool. Each emitter owns
// a slot range; simulate_main spawns and integrates at 120 Hz, cull_main selects what is drawn
// and traced, secondary_main compacts the ray list, sort_main and gather_main order alpha sprites.

struct Emitter {
    mat4 transform;
    vec4 velocity;      // xyz velocity; w volume taper
    vec4 spread;
    vec4 gravity_drag;
    vec4 color_start;
    vec4 color_end;
    vec4 size_life;     // start size, end size, min life, max life
    vec4 timing;        // start, stop, rate, duration
    vec4 shape;         // radius, frames per second, fade start, fade end
    uvec4 allocation;   // first slot, slot count, burst, seed
    uvec4 identity;     // identity pair, sprite layer, flags
    uvec4 atlas;        // columns, rows, frames, ray-record range
    vec4 midpoint;
    vec4 curve;         // midpoint size, size midpoint age, colour midpoint age, soft depth
    vec4 alignment;
    vec4 collision;
    vec4 dynamics;      // restitution, friction, has plane, length scale
    vec4 volume;
    vec4 flow;
    vec4 scattering;
    vec4 lighting;
};

struct Particle {
    vec4 position_age;
    vec4 velocity_life;  // w: lifetime, 0 = dead
    uvec4 identity;      // identity pair, record index, random state
};

struct EmitterState {
    uvec2 identity;
    uint cursor;
    uint ordinal;
    float time;
    float birth;
    float rate_fraction;
    uint ticks;
};

layout(set = 0, binding = 0) uniform View {
    mat4 projection;
    mat4 viewmodel_projection;
    vec4 viewmodel_clip;
    vec4 right;
    vec4 up;
    vec4 position;
    vec4 clock;  // particle clock, emitter capacity, particle capacity, path-traced mode
    vec4 viewport;
    vec4 sun;
    vec4 sun_color;
} view;
layout(std430, set = 0, binding = 1) readonly buffer Emitters { Emitter emitters[]; };
layout(std430, set = 0, binding = 2) buffer Particles { Particle particles[]; };
layout(std430, set = 0, binding = 3) buffer States { EmitterState states[]; };
layout(std430, set = 0, binding = 4) buffer Visible { uint visible[]; };
layout(std430, set = 0, binding = 5) buffer Indirect { uint indirect[8]; };
layout(set = 0, binding = 6) uniform SortStage { uvec4 sort_stage; };
layout(std430, set = 0, binding = 7) buffer SortKeys { uvec2 sort_keys[]; };
layout(std430, set = 0, binding = 8) buffer Secondary {
    uint record_count;
    uint live;
    uint candidates;
    uint omitted;
    vec4 rows[];  // 256 ray particles of 9 rows, then 16 group bounds of 2 rows
} secondary;
layout(std430, set = 0, binding = 9) readonly buffer SunOcclusion { float sun_occlusion[]; };

layout(local_size_x = 64) in;

const uint FLAG_LOCAL = 1u, FLAG_VIEWMODEL = 2u, FLAG_ALPHA = 4u, FLAG_RAYS = 8u, FLAG_INTEGRATED = 16u,
           FLAG_SECONDARY = 32u, FLAG_VOLUME = 64u;
const uint RAY_RECORDS = 256u;
const uint BOUNDS_ROW = RAY_RECORDS * 9u;
const float STEP = 1.0 / 120.0;
const float TWO_PI = 6.28318530718;

// The path tracer's PCG step with the RXS-M-XS output, in [0, 1).
float random(inout uint state) {
    state = state * 747796405u + 2891336453u;
    const uint word = ((state >> ((state >> 28u) + 4u)) ^ state) * 277803737u;
    return float((word >> 22u) ^ word) / 4294967296.0;
}

float over_life(float start, float middle, float end, float midpoint, float t) {
    if (midpoint > 0.0 && midpoint < 1.0)
        return t < midpoint ? mix(start, middle, t / midpoint) : mix(middle, end, (t - midpoint) / (1.0 - midpoint));
    return mix(start, end, t);
}

float particle_size(Emitter e, float t) { return over_life(e.size_life.x, e.curve.x, e.size_life.y, e.curve.y, t); }

vec4 particle_color(Emitter e, float t) {
    const float m = e.curve.z;
    if (m > 0.0 && m < 1.0)
        return t < m ? mix(e.color_start, e.midpoint, t / m) : mix(e.midpoint, e.color_end, (t - m) / (1.0 - m));
    return mix(e.color_start, e.color_end, t);
}

// Moves a particle by `steps` fixed steps, bouncing off the collision plane without tunnelling.
void integrate(inout Particle p, Emitter e, uint steps, float elapsed) {
    vec3 position = p.position_age.xyz;
    vec3 velocity = p.velocity_life.xyz;
    const vec3 n = e.collision.xyz;
    const float o = e.collision.w;
    for (uint s = 0u; s < steps; ++s) {
        velocity = (velocity + e.gravity_drag.xyz * STEP) * exp(-e.gravity_drag.w * STEP);
        const vec3 old = position;
        position += velocity * STEP;
        const float d_new = dot(n, position) - o;
        if (e.dynamics.z > 0.5 && d_new < 0.0) {
            const float d_old = dot(n, old) - o;
            const float fraction = clamp(d_old / max(d_old - d_new, 1e-6), 0.0, 1.0);
            vec3 hit = old + (position - old) * fraction;
            const float vn = dot(velocity, n);
            if (vn < 0.0) velocity = (velocity - n * vn) * (1.0 - e.dynamics.y) - n * vn * e.dynamics.x;
            hit += n * max(o - dot(n, hit), 0.0);
            position = hit + velocity * STEP * (1.0 - fraction);
            position += n * max(o - dot(n, position), 0.0);
        }
    }
    p.position_age = vec4(position, p.position_age.w + elapsed);
    p.velocity_life.xyz = velocity;
}

Particle spawn(Emitter e, uint index, inout EmitterState state) {
    uint rng = e.allocation.w ^ (state.ordinal * 1664525u + 1013904223u);
    state.ordinal += 1u;
    const float z = 2.0 * random(rng) - 1.0;
    const float phi = TWO_PI * random(rng);
    const float ring = sqrt(max(1.0 - z * z, 0.0));
    const vec3 direction = vec3(ring * cos(phi), ring * sin(phi), z);
    const float radius = pow(random(rng), 1.0 / 3.0) * e.shape.x;
    vec3 position = direction * radius;
    const float sx = random(rng), sy = random(rng), sz = random(rng);
    vec3 velocity = e.velocity.xyz + (2.0 * vec3(sx, sy, sz) - 1.0) * e.spread.xyz;
    const float life = mix(e.size_life.z, e.size_life.w, random(rng));
    if ((e.identity.w & FLAG_LOCAL) == 0u) {
        position = (e.transform * vec4(position, 1.0)).xyz;
        velocity = (e.transform * vec4(velocity, 0.0)).xyz;
    }
    return Particle(vec4(position, 0.0), vec4(velocity, life), uvec4(e.identity.xy, index, rng));
}

void simulate_main() {
    const uint index = gl_GlobalInvocationID.x;
    if (index >= uint(view.clock.y)) return;
    const Emitter e = emitters[index];
    const uint first = e.allocation.x, count = e.allocation.y;
    if (count == 0u) return;
    const float clock = view.clock.x;
    EmitterState state = states[index];
    const bool fresh = any(notEqual(state.identity, e.identity.xy));
    if (fresh) {
        state = EmitterState(e.identity.xy, 0u, 0u, clock, clock, 0.0, 0u);
        // A burst seen late is dropped: only the first presentation of a flash shows.
        if (clock - e.timing.x > 0.25) state.ordinal = e.allocation.z;
        for (uint i = 0u; i < count; ++i) particles[first + i].velocity_life.w = 0.0;
    }
    const float elapsed = max(clock - state.time, 0.0);
    const uint ticks = uint(max(floor((clock - state.birth) * 120.0 + 0.0001), 0.0));
    const uint steps = min(ticks - min(ticks, state.ticks), 8u);
    state.ticks = ticks;
    for (uint i = 0u; i < count; ++i) {
        Particle p = particles[first + i];
        if (!(p.velocity_life.w > 0.0)) continue;
        integrate(p, e, steps, elapsed);
        if (p.position_age.w >= p.velocity_life.w) p.velocity_life.w = 0.0;
        particles[first + i] = p;
    }
    const float end = min(e.timing.y, e.timing.x + e.timing.w);
    const float emitting = min(max(min(clock, end) - state.time, 0.0), 8.0 * STEP);
    const float scheduled = state.rate_fraction + emitting * e.timing.z;
    const float whole = floor(scheduled + 0.00001);
    uint spawns = uint(min(whole, float(count)));
    state.rate_fraction = max(scheduled - whole, 0.0);
    if (fresh && state.ordinal == 0u) spawns = min(spawns + min(e.allocation.z, count), count);
    // At most one lap over the range per frame; a full range drops the rest.
    uint scanned = 0u;
    for (uint spawned = 0u; spawned < spawns && scanned < count; ++scanned) {
        const uint slot = first + state.cursor;
        state.cursor = (state.cursor + 1u) % count;
        if (particles[slot].velocity_life.w > 0.0) continue;
        particles[slot] = spawn(e, index, state);
        ++spawned;
    }
    if (fresh) state.ordinal = max(state.ordinal, e.allocation.z);
    state.time = max(state.time, clock);
    states[index] = state;
}

vec3 world_axis(Emitter e) {
    const vec3 a = e.alignment.xyz;
    if ((e.identity.w & FLAG_VOLUME) != 0u)
        return normalize(normalize(e.transform[0].xyz) * a.x + normalize(e.transform[1].xyz) * a.y +
                         normalize(e.transform[2].xyz) * a.z);
    if ((e.identity.w & FLAG_LOCAL) != 0u) return normalize(mat3(e.transform) * a);
    return a;
}

void write_ray_particle(uint record, uint slot, Particle p, Emitter e, vec3 centre, float t, float fade) {
    const uint flags = e.identity.w;
    uint record_flags = 0u;
    if ((flags & FLAG_ALPHA) != 0u) record_flags |= 1u;
    if ((flags & FLAG_INTEGRATED) != 0u) record_flags |= 2u;
    if ((flags & FLAG_VIEWMODEL) != 0u) record_flags |= 4u;
    if ((flags & FLAG_SECONDARY) != 0u) record_flags |= 8u;
    if ((flags & FLAG_VOLUME) != 0u) record_flags |= 16u;
    const vec3 axis = world_axis(e);
    float diameter = particle_size(e, t);
    float shape_w = e.alignment.w;
    float axis_w = e.curve.w;
    if ((flags & FLAG_VOLUME) != 0u) {
        const float length_scale = e.dynamics.w;
        centre += axis * diameter * 0.5 * (length_scale - 1.0);
        diameter *= length_scale;
        shape_w = e.velocity.w;
        axis_w = length_scale;
    }
    vec4 color = particle_color(e, t);
    color.a *= fade;
    const uint b = record * 9u;
    secondary.rows[b] = vec4(centre, diameter);
    secondary.rows[b + 1u] = color;
    secondary.rows[b + 2u] = uintBitsToFloat(uvec4(e.atlas.xyz, e.identity.z));
    secondary.rows[b + 3u] = vec4(p.position_age.w, e.shape.y, float(record_flags), shape_w);
    secondary.rows[b + 4u] = vec4(axis, axis_w);
    secondary.rows[b + 5u] = e.volume;
    secondary.rows[b + 6u] = e.flow;
    secondary.rows[b + 7u] = vec4(e.scattering.xyz, float(p.identity.w & 0xffffu));
    secondary.rows[b + 8u] = vec4(e.lighting.xyz, 1.0 - sun_occlusion[slot]);
}

void cull_main() {
    const uint slot = gl_GlobalInvocationID.x;
    if (slot >= uint(view.clock.z)) return;
    const Particle p = particles[slot];
    if (!(p.velocity_life.w > 0.0) || p.identity.z >= uint(view.clock.y)) return;
    const Emitter e = emitters[p.identity.z];
    const uint first = e.allocation.x;
    if (e.allocation.y == 0u || any(notEqual(e.identity.xy, p.identity.xy)) || slot < first ||
        slot >= first + e.allocation.y)
        return;
    atomicAdd(secondary.live, 1u);
    const uint flags = e.identity.w;
    const vec3 centre =
        (flags & FLAG_LOCAL) != 0u ? (e.transform * vec4(p.position_age.xyz, 1.0)).xyz : p.position_age.xyz;
    float fade = 1.0;
    if (e.shape.w > e.shape.z) fade = 1.0 - smoothstep(e.shape.z, e.shape.w, distance(centre, view.position.xyz));
    if (fade <= 0.0) return;
    const float t = clamp(p.position_age.w / p.velocity_life.w, 0.0, 1.0);
    if ((flags & FLAG_RAYS) != 0u) {
        atomicAdd(secondary.candidates, 1u);
        const uint local = slot - first;
        const uint record = (e.atlas.w & 0xffffu) + local;
        if (local < (e.atlas.w >> 16u)) {
            atomicMax(secondary.record_count, record + 1u);
            write_ray_particle(record, slot, p, e, centre, t, fade);
        } else {
            atomicAdd(secondary.omitted, 1u);
        }
    }
    // Integrated emitters are traced inside paths, never drawn over them.
    if (view.clock.w > 0.5 && (flags & FLAG_INTEGRATED) != 0u) return;
    const bool viewmodel = (flags & FLAG_VIEWMODEL) != 0u;
    const mat4 projection = viewmodel ? view.viewmodel_projection : view.projection;
    const float near = viewmodel ? view.viewmodel_clip.x : view.viewport.z;
    const float far = viewmodel ? view.viewmodel_clip.y : view.viewport.w;
    const vec4 clip = projection * vec4(centre, 1.0);
    const float radius = max(max(e.size_life.x, e.size_life.y), e.curve.x) * max(0.707107, e.dynamics.w - 0.5);
    bool inside;
    if ((flags & FLAG_VOLUME) != 0u) {
        inside = !(clip.w + radius < near || clip.w - radius > far);
    } else {
        const vec2 extent = (abs((projection * vec4(view.right.xyz, 0.0)).xy) +
                             abs((projection * vec4(view.up.xyz, 0.0)).xy)) * radius;
        inside = near <= clip.w && clip.w <= far && all(lessThanEqual(abs(clip.xy), vec2(clip.w) + extent));
    }
    if (!inside) return;
    if ((flags & FLAG_ALPHA) != 0u) {
        atomicAdd(indirect[5], 1u);
        sort_keys[slot] = uvec2(floatBitsToUint(clip.w), slot + 1u);
    } else {
        visible[atomicAdd(indirect[1], 1u)] = slot;
    }
}

float record_diameter(uint i) { return secondary.rows[i * 9u].w; }
uint record_flags(uint i) { return uint(secondary.rows[i * 9u + 3u].z); }

void move_record(uint from, uint to) {
    for (uint r = 0u; r < 9u; ++r) secondary.rows[to * 9u + r] = secondary.rows[from * 9u + r];
}

void swap_records(uint a, uint b) {
    for (uint r = 0u; r < 9u; ++r) {
        const vec4 row = secondary.rows[a * 9u + r];
        secondary.rows[a * 9u + r] = secondary.rows[b * 9u + r];
        secondary.rows[b * 9u + r] = row;
    }
}

void secondary_main() {
    if (gl_GlobalInvocationID.x != 0u) return;
    const uint count = min(secondary.record_count, RAY_RECORDS);
    uint kept = 0u;
    for (uint i = 0u; i < count; ++i) {
        if (!(record_diameter(i) > 0.0)) continue;
        if (i != kept) move_record(i, kept);
        ++kept;
    }
    // Integrated records form a prefix.
    uint integrated = 0u;
    for (uint i = 0u; i < kept; ++i)
        if ((record_flags(i) & 2u) != 0u) {
            if (i != integrated) swap_records(i, integrated);
            ++integrated;
        }
    uint integrated_volumes = 0u, absorbing = 0u;
    for (uint i = 0u; i < kept; ++i) {
        const uint b = i * 9u;
        const vec4 centre_size = secondary.rows[b];
        const uint flags = record_flags(i);
        const bool medium = (flags & 16u) != 0u;
        vec3 extent = vec3(centre_size.w * 0.7072 + 0.0001);
        if (medium) {
            const vec3 axis = secondary.rows[b + 4u].xyz;
            const float a = centre_size.w * 0.5;
            const float rho = a / max(secondary.rows[b + 4u].w, 1e-6);
            extent = sqrt(rho * rho + (a * a - rho * rho) * axis * axis) + 0.0001;
        }
        const bool traced = (flags & 2u) != 0u;
        if (traced && medium) {
            ++integrated_volumes;
            if ((flags & 1u) != 0u || any(greaterThan(secondary.rows[b + 7u].xyz, vec3(0.0)))) ++absorbing;
        }
        const uint g = BOUNDS_ROW + (i / 16u) * 2u;
        const uint group_flags = (traced ? 1u : 2u) | (medium ? 4u : 0u);
        vec3 low = centre_size.xyz - extent, high = centre_size.xyz + extent;
        uint combined = group_flags;
        if (i % 16u != 0u) {
            low = min(low, secondary.rows[g].xyz);
            high = max(high, secondary.rows[g + 1u].xyz);
            combined |= uint(secondary.rows[g].w);
        }
        secondary.rows[g] = vec4(low, float(combined));
        secondary.rows[g + 1u].xyz = high;
    }
    secondary.record_count = kept;
    const float counts[4] = float[4](float(kept - integrated), float(integrated), float(integrated_volumes),
                                     float(absorbing));
    for (uint g = 0u; g < 4u; ++g) secondary.rows[BOUNDS_ROW + g * 2u + 1u].w = counts[g];
}

// One (k, j) stage of the bitonic network: descending depth, cleared keys last.
void sort_main() {
    const uint i = gl_GlobalInvocationID.x;
    const uint partner = i ^ sort_stage.y;
    const uint capacity = uint(view.clock.z);
    if (i >= capacity || partner >= capacity || partner <= i) return;
    const uvec2 a = sort_keys[i], b = sort_keys[partner];
    const bool less = a.x < b.x || (a.x == b.x && a.y < b.y);
    if (less == ((i & sort_stage.x) == 0u)) {
        sort_keys[i] = b;
        sort_keys[partner] = a;
    }
}

void gather_main() {
    const uint i = gl_GlobalInvocationID.x;
    if (i < indirect[5]) visible[uint(view.clock.z) + i] = sort_keys[i].y - 1u;
}
