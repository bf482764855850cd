#extension GL_EXT_ray_query : require
// Hardware traversal: trace_scene, trace_occluded and trace_transmittance answered with ray
// queries, each falling back to the portable walk of the same name.
@{0}
layout(set = 0, binding = 4) uniform accelerationStructureEXT scene_acceleration;
layout(set = 0, binding = 5) uniform accelerationStructureEXT dynamic_acceleration;
layout(constant_id = ZEREL_CONSTANT_ID_HARDWARE_ONLY) const bool HARDWARE_ONLY = false;
layout(constant_id = ZEREL_CONSTANT_ID_DYNAMIC_TLAS) const bool DYNAMIC_TLAS = false;

Hit trace_scene(vec3 origin, vec3 direction) {
    if (!HARDWARE_ONLY) return trace_scene_software(origin, direction);
    rayQueryEXT query;
    rayQueryInitializeEXT(query, scene_acceleration, gl_RayFlagsOpaqueEXT, 0xFF, origin, 0.0, direction, 1e30);
    while (rayQueryProceedEXT(query)) {}
    Hit hit;
    hit.t = rayQueryGetIntersectionTEXT(query, true);
    hit.object = uint(rayQueryGetIntersectionInstanceIdEXT(query, true));
    return hit;
}
bool trace_occluded(vec3 origin, vec3 direction, float t_max) {
    if (!HARDWARE_ONLY) return trace_occluded_software(origin, direction, t_max);
    rayQueryEXT query;
    rayQueryInitializeEXT(query, scene_acceleration, gl_RayFlagsTerminateOnFirstHitEXT, 0xFF, origin, 0.0,
                          direction, t_max);
    rayQueryProceedEXT(query);
    return rayQueryGetIntersectionTypeEXT(query, true) != gl_RayQueryCommittedIntersectionNoneEXT;
}
float trace_transmittance(vec3 origin, vec3 direction, float t_max) {
    if (!HARDWARE_ONLY) return trace_transmittance_software(origin, direction, t_max);
    return trace_occluded(origin, direction, t_max) ? 0.0 : 1.0;
}
