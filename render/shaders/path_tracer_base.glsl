#version 460
// Path-tracer base: the records and bindings of groups 0 and 1 shared by the path tracer and the
// raster module, and the portable traversal behind trace_scene, trace_occluded, trace_transmittance.
#extension GL_EXT_null_initializer : require

// Group 0: the scene ("Scene layout").
layout(set = 0, binding = 0) uniform CameraBlock { vec4 camera_rows[22]; } camera;
layout(set = 0, binding = 1) readonly buffer Objects { vec4 objects[]; };
layout(set = 0, binding = 2) readonly buffer Nodes { vec4 nodes[]; };
#ifdef ZEREL_COMPUTE
layout(set = 0, binding = 3) readonly buffer GeometryData { vec4 geometry_data[]; };
layout(set = 0, binding = 7) uniform SecondaryParticles { uvec4 secondary_particle_rows[2337]; } secondary_particles;
layout(set = 0, binding = 9) uniform texture2DArray secondary_sprites;
layout(set = 0, binding = 10) uniform sampler secondary_sprite_sampler;
#endif
#ifndef ZEREL_VERTEX
layout(set = 0, binding = 8) uniform TransientLights { vec4 transient_light_rows[129]; } transient_lights;
layout(set = 0, binding = 11) uniform Atmosphere { vec4 atmosphere_rows[9]; } atmosphere;
layout(set = 0, binding = 12) uniform texture2D sky_texture;
layout(set = 0, binding = 13) uniform texture2D sky_backdrop;

// Group 1: material textures ("Material textures").
layout(set = 1, binding = 0) uniform texture2DArray albedo_textures;
layout(set = 1, binding = 1) uniform sampler material_sampler;
layout(set = 1, binding = 2) uniform texture2DArray normal_textures;
layout(set = 1, binding = 3) uniform texture2DArray material_textures;
layout(set = 1, binding = 4) uniform texture2DArray emissive_textures;
layout(set = 1, binding = 5) uniform texture2DArray occlusion_textures;
layout(set = 1, binding = 6) uniform texture2DArray albedo_hero;
layout(set = 1, binding = 7) uniform texture2DArray normal_hero;
layout(set = 1, binding = 8) uniform texture2DArray material_hero;
layout(set = 1, binding = 9) uniform texture2DArray emissive_hero;
layout(set = 1, binding = 10) uniform texture2DArray occlusion_hero;
layout(set = 1, binding = 11) uniform sampler secondary_sampler;
layout(set = 1, binding = 12) uniform MaterialLayers { vec4 material_layer_rows[3584]; } material_layers;
#endif

layout(constant_id = ZEREL_CONSTANT_ID_SECONDARY_SHADING) const uint SECONDARY_SHADING = 0u;
layout(constant_id = ZEREL_CONSTANT_ID_WIDE_CONE) const float WIDE_CONE = 0.0;
layout(constant_id = ZEREL_CONSTANT_ID_THIN_GLASS) const bool THIN_GLASS = true;
layout(constant_id = ZEREL_CONSTANT_ID_WATER_TRACE) const bool WATER_TRACE = true;
layout(constant_id = ZEREL_CONSTANT_ID_SHARED_PRIMARY) const bool SHARED_PRIMARY = false;
layout(constant_id = ZEREL_CONSTANT_ID_LIGHT_TREE) const bool LIGHT_TREE = false;
layout(constant_id = ZEREL_CONSTANT_ID_LIGHT_AUTHORED_ONLY) const bool LIGHT_AUTHORED_ONLY = false;
layout(constant_id = ZEREL_CONSTANT_ID_VERTEX_ROULETTE) const bool VERTEX_ROULETTE = true;
layout(constant_id = ZEREL_CONSTANT_ID_ALPHA_PROBE) const uint ALPHA_PROBE = 0u;
layout(constant_id = ZEREL_CONSTANT_ID_LIGHT_PROFILE) const uint LIGHT_PROFILE = 0u;

layout(constant_id = ZEREL_CONSTANT_ID_UV_MODES) const uint UV_MODES = 0u;

struct Hit {
    float distance;
    int index;  // object, -1 ground, -2 miss
    vec3 normal;
    int triangle;
    vec2 bary;
};

Hit miss_hit(float maximum) { return Hit(maximum, -2, vec3(0.0, 1.0, 0.0), -1, vec2(0.0)); }

Hit trace_scene(vec3 origin, vec3 direction, float maximum, uint visibility) { return miss_hit(maximum); }
bool trace_occluded(vec3 origin, vec3 direction, float maximum) { return false; }
vec3 trace_transmittance(vec3 origin, vec3 direction, float maximum) { return vec3(1.0); }
