@{0}
// Viewmodel lighting probes: sun visibility and ambient cubes around the first-person view.

layout(set = 2, binding = 6) buffer ViewmodelProbesOut { vec4 viewmodel_probes_out[]; };
layout(set = 2, binding = 7) uniform ViewmodelGridUpdate { vec4 low; vec4 high; } viewmodel_grid_update;

#if defined(viewmodel_probe_main)
layout(local_size_x = 64) in;
#endif
void viewmodel_probe_main() {}
