const float CAMERA_NEAR = @{0};
const float CAMERA_FAR = @{1};
@{2}
// Raster entry points: the scene pass, the first-person viewmodels and the sky with its ground.

// Group 2: viewmodel probe sampling.
#ifdef ZEREL_FRAGMENT
layout(set = 2, binding = 0) readonly buffer ViewmodelProbes { vec4 viewmodel_probe_rows[]; };
layout(set = 2, binding = 1) uniform ViewmodelGrid { vec4 low; vec4 high; } viewmodel_grid;
#endif

#ifdef ZEREL_VERTEX
layout(location = 0) in vec3 in_position;
layout(location = 1) in vec3 in_normal;
layout(location = 2) in vec2 in_uv;
layout(location = 3) in vec4 in_tangent;
layout(location = 4) in vec4 in_color;
#if defined(vs_ordered)
layout(location = 5) in uint in_object;
#endif

void vs_main() { gl_Position = vec4(in_position, 1.0); }
void vs_ordered() { gl_Position = vec4(in_position, 1.0); }
void vs_background() {
    const vec2 corners[3] = vec2[3](vec2(-1.0, -1.0), vec2(3.0, -1.0), vec2(-1.0, 3.0));
    gl_Position = vec4(corners[gl_VertexIndex], 1.0, 1.0);
}
#endif

#ifdef ZEREL_FRAGMENT
layout(location = 0) out vec4 out_color;
void fs_main() { out_color = vec4(0.0, 0.0, 0.0, 1.0); }
void fs_viewmodel() { out_color = vec4(0.0, 0.0, 0.0, 1.0); }
void fs_viewmodel_tint() { out_color = vec4(1.0); }
void fs_viewmodel_glass() { out_color = vec4(0.0); }
void fs_background() {
    out_color = vec4(0.0, 0.0, 0.0, 1.0);
    gl_FragDepth = 0.0;
}
#endif
