@{0}
// Path-tracer integration: particle media, light sampling, the path integrator and the entry
// points trace_main, temporal_main and present_main.

// Group 2: the viewport's trace target ("Path trace target").
layout(set = 2, binding = 0, rgba16f) uniform writeonly image2D output_image;
layout(set = 2, binding = 1) buffer Accumulation { vec4 accumulation[]; };
layout(set = 2, binding = 2) buffer Guides { vec4 guides[]; };
layout(set = 2, binding = 3) readonly buffer PreviousGuides { vec4 previous_guides[]; };
layout(set = 2, binding = 4) readonly buffer PreviousHistory { vec4 previous_history[]; };
layout(set = 2, binding = 5) buffer History { vec4 history[]; };

layout(constant_id = ZEREL_CONSTANT_ID_LIGHT_SAMPLING) const bool LIGHT_SAMPLING = true;
layout(constant_id = ZEREL_CONSTANT_ID_LIGHT_ROULETTE) const float LIGHT_ROULETTE = 0.0;

#if defined(trace_main) || defined(temporal_main) || defined(present_main)
layout(local_size_x_id = ZEREL_CONSTANT_ID_TRACE_GROUP_X, local_size_y_id = ZEREL_CONSTANT_ID_TRACE_GROUP_Y) in;
#endif

void trace_main() {}
void temporal_main() {}
void present_main() {}
