#version 460
#extension GL_EXT_null_initializer : require
struct Hit {
    float t;
    uint object;
};
layout(set = 0, binding = 1) readonly buffer Objects { vec4 objects[]; };
Hit trace_scene(vec3 origin, vec3 direction) {
    Hit hit;
    hit.t = objects[0].x + origin.x + direction.z;
    hit.object = 0u;
    return hit;
}
bool trace_occluded(vec3 origin, vec3 direction, float t_max) { return objects[0].y > t_max; }
float trace_transmittance(vec3 origin, vec3 direction, float t_max) { return objects[0].z * t_max; }
