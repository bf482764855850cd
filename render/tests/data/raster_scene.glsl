const float CAMERA_NEAR = @{0};
const float CAMERA_FAR = @{1};
@{2}
#ifdef ZEREL_VERTEX
void vs_main() { gl_Position = vec4(0.0, 0.0, CAMERA_NEAR / CAMERA_FAR, 1.0); }
#endif
#ifdef ZEREL_FRAGMENT
layout(location = 0) out vec4 color;
void fs_main() { color = vec4(objects[0].xyz, 1.0); }
#endif
