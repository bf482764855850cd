// Ray Reconstruction on a real Vulkan device: the device extensions the runtime asks of an adapter,
// the renderer's check of the device it was given, and the NGX context made on that device.
#pragma once

#include <string>
#include <vector>

#include "core/result.h"
#include "render/gpu/gpu.h"
#include "render/ngx_bridge/ngx_bridge.h"
#include "render/ngx_bridge/ngx_runtime.h"

namespace zerel::render {

// The device extensions to append for an NVIDIA adapter of a Vulkan instance; fails when the runtime
// reports no support or the adapter lacks one of them.
Result<std::vector<std::string>> ngx_device_extensions(const gpu::Instance& instance,
                                                       const gpu::Adapter& adapter,
                                                       const NgxRuntimeFinder& find);

// Whether the device was made with everything the runtime asks for.
Status check_device_ray_reconstruction(gpu::Device& device, const NgxRuntimeFinder& find);

// The production context source: finds the runtime and starts the bridge on the device's handles.
Result<NgxBridgeContext*> create_ngx_context(gpu::Device& device, const NgxRuntimeFinder& find);
Result<NgxBridgeContext*> create_ngx_context(gpu::Device& device);

}  // namespace zerel::render
