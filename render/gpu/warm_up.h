// A compute dispatch described by what a CPU driver's compiled code depends on, and that dispatch
// made on another device: the same shader and constants, the same bind-group layouts, and resources
// of the same shapes at their smallest sizes, dispatched with no workgroups (the driver compiles at
// the dispatch, and then runs nothing).
#pragma once

#include <atomic>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "render/gpu/gpu.h"

namespace zerel::gpu {

struct WarmUpTexture {
    TextureDesc texture;
    TextureViewDesc view;
};

// A bound buffer: lavapipe's compiled code for a texel-buffer or storage binding depends on whether the
// buffer's size is a power of two, so a warm-up keeps that of the whole buffer and of the bound range.
struct WarmUpBuffer {
    uint64_t bound = 0;  // bytes from the binding's offset
    uint64_t whole = 0;  // the buffer's size

    bool operator==(const WarmUpBuffer&) const = default;
};

struct WarmUpResource {
    uint32_t binding = 0;
    std::variant<WarmUpBuffer, WarmUpTexture, SamplerDesc> shape;
};

struct WarmUpGroup {
    BindGroupLayoutDesc layout;
    std::vector<WarmUpResource> resources;
};

struct WarmUpRecipe {
    ShaderModuleDesc module;
    ComputePipelineDesc pipeline;             // its layout, module and cache are not used
    std::vector<BindGroupLayoutDesc> layout;  // the pipeline layout's groups
    std::vector<WarmUpGroup> groups;          // bound as sets 0, 1, ...
};

// Whether Mesa's shader cache is off by its own switches (MESA_SHADER_CACHE_DISABLE and its older
// name MESA_GLSL_CACHE_DISABLE, each true for "1", "true" or "yes" in any case): then what one
// device compiled is not found by another.
bool mesa_shader_cache_off(const std::optional<std::string>& disable,
                           const std::optional<std::string>& older_disable);

// The texture at its smallest size that keeps each side's being a power of two, one mip level or
// several, and one layer or several; and the view of it that keeps its dimension and whether it
// sees one mip level, and one layer, or more.
WarmUpTexture shrunk(const WarmUpTexture& shape);

// The buffer a warm-up binds for a storage or texel buffer of `shape`: a few bytes, which no workgroup
// reads, each size a power of two exactly when the real one is, and the bound size's second byte zero
// exactly when the real one's is.
WarmUpBuffer shrunk(const WarmUpBuffer& shape);

// Creates the recipe's pipeline and resources on `device`, dispatches it with no workgroups and
// waits for that; everything made is destroyed again. Cancelled when `cancel` is set before the
// dispatch has finished (then `device` may still be compiling).
WarmUp dispatch_warm_up(Device& device, const WarmUpRecipe& recipe, const std::atomic<bool>& cancel);

}  // namespace zerel::gpu
