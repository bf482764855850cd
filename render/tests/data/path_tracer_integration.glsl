@{0}
layout(local_size_x_id = ZEREL_CONSTANT_ID_TRACE_GROUP_X, local_size_y_id = ZEREL_CONSTANT_ID_TRACE_GROUP_Y) in;
layout(set = 2, binding = 1) buffer Accumulation { vec4 accumulation[]; };
shared uint group_hits = {};
void trace_main() {
    Hit hit = trace_scene(vec3(0.0), vec3(0.0, 0.0, 1.0));
    float seen = trace_occluded(vec3(0.0), vec3(0.0, 0.0, 1.0), 4.0) ? 1.0 : 0.0;
    atomicAdd(group_hits, 1u);
    accumulation[gl_LocalInvocationIndex] = vec4(hit.t, seen, trace_transmittance(vec3(0.0), vec3(1.0), 2.0), 1.0);
}
void present_main() { accumulation[0] = vec4(float(group_hits)); }
