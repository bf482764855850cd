#extension GL_EXT_ray_query : require
// Hardware traversal: trace_scene, trace_occluded and trace_transmittance answered with ray
// queries, each falling back to the portable walk of the same name.
@{0}
layout(set = 0, binding = 4) uniform accelerationStructureEXT scene_acceleration;
layout(set = 0, binding = 5) uniform accelerationStructureEXT dynamic_acceleration;
layout(constant_id = ZEREL_CONSTANT_ID_HARDWARE_ONLY) const bool HARDWARE_ONLY = false;
layout(constant_id = ZEREL_CONSTANT_ID_DYNAMIC_TLAS) const bool DYNAMIC_TLAS = false;

Hit trace_scene(vec3 origin, vec3 direction, float maximum, uint visibility) {
    if (!HARDWARE_ONLY) return trace_scene_software(origin, direction, maximum, visibility);
    rayQueryEXT query;
    rayQueryInitializeEXT(query, scene_acceleration, gl_RayFlagsOpaqueEXT, 0xFF, origin, 0.0, direction, maximum);
    while (rayQueryProceedEXT(query)) {}
    if (rayQueryGetIntersectionTypeEXT(query, true) == gl_RayQueryCommittedIntersectionNoneEXT)
        return trace_scene_software(origin, direction, maximum, visibility);
    return Hit(rayQueryGetIntersectionTEXT(query, true), rayQueryGetIntersectionInstanceCustomIndexEXT(query, true),
               vec3(0.0, 1.0, 0.0), rayQueryGetIntersectionPrimitiveIndexEXT(query, true),
               rayQueryGetIntersectionBarycentricsEXT(query, true));
}
bool trace_occluded(vec3 origin, vec3 direction, float maximum) {
    if (!HARDWARE_ONLY) return trace_occluded_software(origin, direction, maximum);
    rayQueryEXT query;
    rayQueryInitializeEXT(query, scene_acceleration, gl_RayFlagsTerminateOnFirstHitEXT, 0xFF, origin, 0.0,
                          direction, maximum);
    rayQueryProceedEXT(query);
    return rayQueryGetIntersectionTypeEXT(query, true) != gl_RayQueryCommittedIntersectionNoneEXT ||
           trace_occluded_software(origin, direction, maximum);
}
vec3 trace_transmittance(vec3 origin, vec3 direction, float maximum) {
    if (!HARDWARE_ONLY) return trace_transmittance_software(origin, direction, maximum);
    return trace_occluded(origin, direction, maximum) ? vec3(0.0) : trace_transmittance_software(origin, direction, maximum);
}
