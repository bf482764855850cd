#version 460
// Post stack: bloom, eye adaptation and the mapping of linear HDR to the display image.

layout(set = 0, binding = 0) uniform texture2D source_image;
layout(set = 0, binding = 1) uniform sampler linear_clamp;
layout(set = 0, binding = 2) uniform PostSettings { vec4 post_rows[14]; } post_settings;
layout(set = 0, binding = 3) buffer AdaptedExposure { vec4 adapted_exposure; };
layout(set = 0, binding = 4) uniform texture2D bloom_image;

#ifdef ZEREL_VERTEX
void vs_main() {
    const vec2 corners[3] = vec2[3](vec2(-1.0, -1.0), vec2(3.0, -1.0), vec2(-1.0, 3.0));
    gl_Position = vec4(corners[gl_VertexIndex], 0.0, 1.0);
}
#endif
#ifdef ZEREL_FRAGMENT
layout(location = 0) out vec4 out_color;
void fs_main() { out_color = vec4(0.0, 0.0, 0.0, 1.0); }
void bloom_prefilter() { out_color = vec4(0.0); }
void bloom_downsample() { out_color = vec4(0.0); }
void bloom_upsample() { out_color = vec4(0.0); }
#endif
#ifdef ZEREL_COMPUTE
layout(local_size_x = 64) in;
void exposure_main() {}
#endif
