@{0}
layout(set = 2, binding = 8) buffer Occlusion { float shadow_occlusion[]; };
void volume_shadow_main() { shadow_occlusion[0] = trace_transmittance(vec3(0.0), vec3(0.0, 1.0, 0.0), 10.0); }
