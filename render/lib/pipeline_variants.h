// Pipeline variants: the switch key that names a combination of override constants, the tables of
// lazily compiled pipelines per key, the compile counters, and the measurement switches of the
// path tracer read from the environment.
#pragma once

#include <array>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "render/gpu/gpu.h"
#include "render/lib/environment.h"

namespace zerel::render {

// Eight bytes, byte 0 least significant, each the value of one override constant.
using SwitchKey = uint64_t;
enum class SwitchByte : uint8_t {
    DynamicTlas = 0,
    HardwareOnly = 1,
    SharedPrimary = 2,
    ThinGlass = 3,
    WaterTrace = 4,
    LightTree = 5,
    LightAuthoredOnly = 6,
    UvModes = 7,
};
inline uint8_t key_byte(SwitchKey key, SwitchByte b) {
    return static_cast<uint8_t>(key >> (8 * static_cast<int>(b)));
}
inline SwitchKey with_byte(SwitchKey key, SwitchByte b, uint8_t value) {
    const int shift = 8 * static_cast<int>(b);
    return (key & ~(SwitchKey{0xFF} << shift)) | (SwitchKey{value} << shift);
}

// Process-wide counts of factory calls, hit or not; the pipeline-cache autosave compares their sum.
std::atomic<uint64_t>& render_pipelines_compiled();
std::atomic<uint64_t>& compute_pipelines_compiled();
inline uint64_t compiled_pipeline_sum() { return render_pipelines_compiled() + compute_pipelines_compiled(); }

// UV_MODES, the material features a scene's shaders compile in: its projected UV modes (bits 0 to
// 2), kUvAlphaTests, layer blending (bit 4), kUvDecals, kUvSecondArrays, kUvWaterOrGlass (read by
// the raster pixel shaders only), kUvTileBlend, and for the raster pixel shaders only the sky image,
// backdrop and fog bits from kUvSkyShift and kUvExtraMaps; for the raster scene pass's draws also
// what all their records share: their shape from kUvDrawShapeShift (a kDrawShape), kUvDrawNoMaps and
// kUvDrawPlain (no texture variation or tile blending), kUvDrawOpaque (no pixel of theirs is
// discarded: back faces culled, depth tested before shading), kUvDrawCullBack (none is two-sided:
// back faces culled), and kUvNoPointLights for a frame without transient point lights.
inline constexpr size_t kRasterSlots = 1048576;
inline constexpr uint32_t kUvAlphaTests = 8, kUvDecals = 32, kUvSecondArrays = 64, kUvWaterOrGlass = 128,
                          kUvTileBlend = 256, kUvSkyShift = 9, kUvExtraMaps = 4096, kUvDrawShapeShift = 13,
                          kUvDrawNoMaps = 32768, kUvDrawPlain = 65536, kUvNoPointLights = 131072,
                          kUvDrawOpaque = 262144, kUvDrawCullBack = 524288;
inline constexpr uint32_t kDrawShapeAny = 0, kDrawShapeBoxes = 1, kDrawShapeSpheres = 2, kDrawShapeMeshes = 3;
// A compute key holds UV_MODES in its UvModes byte: bits 0 to 6 as they are, kUvTileBlend as bit 7.
// kUvWaterOrGlass stays out: the path tracer has switches of its own for both; so do the raster-only bits.
uint8_t uv_modes_byte(uint32_t uv_modes);
uint32_t uv_modes_of_byte(uint8_t byte);

// The key with DYNAMIC_TLAS and HARDWARE_ONLY forced to 0 or 1 by the hardware flag.
SwitchKey effective_key(SwitchKey key, bool hardware);
// The slot of an effective key: bit 0 of bytes 0 to 6 and the whole of byte 7.
size_t compute_slot_index(SwitchKey effective);
inline constexpr size_t kComputeSlots = 32768;

struct ComputeFactory {
    gpu::Device* device = nullptr;
    gpu::PipelineLayout layout;
    gpu::ShaderModule module;
    std::string label;
    std::string entry_point;
    std::vector<gpu::OverrideConstant> base_constants;
    gpu::PipelineCache cache;
};

// What compile_compute_variant asks the device for; `quick`: with the module's quick code.
gpu::ComputePipelineDesc compute_variant_desc(const ComputeFactory& factory, SwitchKey effective,
                                              bool quick = false);
gpu::ComputePipeline compile_compute_variant(const ComputeFactory& factory, SwitchKey effective,
                                             bool quick = false);

// One compute entry point's variants. Shared between the renderer and the prewarm threads; get may
// be called from several threads, each slot compiles once and concurrent askers wait for it.
class PipelineVariants {
public:
    // Compiles the initial variants: keys 256 and 257 with hardware, else key 0.
    static std::shared_ptr<PipelineVariants> create(gpu::Device& device, gpu::PipelineLayout layout,
                                                    gpu::ShaderModule module, std::string label,
                                                    std::string entry_point, bool hardware,
                                                    std::vector<gpu::OverrideConstant> base_constants,
                                                    gpu::PipelineCache cache = {});
    // The same table with nothing compiled yet: each variant compiles on its first `get`.
    static std::shared_ptr<PipelineVariants> lazy(gpu::Device& device, gpu::PipelineLayout layout,
                                                  gpu::ShaderModule module, std::string label,
                                                  std::string entry_point, bool hardware,
                                                  std::vector<gpu::OverrideConstant> base_constants,
                                                  gpu::PipelineCache cache = {});
    // One ready pipeline for every key.
    static std::shared_ptr<PipelineVariants> single(gpu::ComputePipeline pipeline);

    // Destroys the variants it compiled.
    ~PipelineVariants();

    gpu::ComputePipeline get(SwitchKey key);
    // Whether `get(key)` would return at once: the variant has been compiled.
    bool compiled(SwitchKey key) const;
    // Whether its first dispatch holds no queue either: drivers that compile a shader's code at its
    // first dispatch (CPU devices) have compiled it elsewhere (`mark_ready`). A single-pipeline
    // table is ready.
    bool ready(SwitchKey key) const;
    void mark_ready(SwitchKey key);
    // Makes the variant's compile, when it has not started, take the module's quick code
    // (gpu::ShaderCode::Quick).
    void compile_quickly(SwitchKey key);
    // The description `get(key)` compiles; none for a single-pipeline table.
    std::optional<gpu::ComputePipelineDesc> desc(SwitchKey key) const;
    gpu::Device* device() const { return factory_ ? factory_->device : nullptr; }
    const ComputeFactory* factory() const { return factory_ ? &*factory_ : nullptr; }

private:
    struct Slot {
        std::once_flag once;
        gpu::ComputePipeline pipeline;
        std::atomic<bool> ready{false};
        std::atomic<bool> warm{false};
        std::atomic<bool> quick{false};
    };
    // The slot of a key, made on first use when `make`; slots stay where they are once made.
    Slot* slot_of(SwitchKey key, bool make) const;
    std::optional<ComputeFactory> factory_;
    bool hardware_ = false;
    gpu::ComputePipeline single_;
    // A scene asks for a handful of the many keys: slots by index, made as they are asked for.
    mutable std::mutex slots_mutex_;
    mutable std::map<size_t, std::unique_ptr<Slot>> slots_;
};

// Render pipelines by UV_MODES value; the factory builds the pipeline of one value.
class RasterVariants {
public:
    using Factory = std::function<gpu::RenderPipeline(uint32_t uv_modes)>;
    // Compiles nothing until a variant is asked for. With `owner`, the compiled variants are destroyed
    // with the table.
    explicit RasterVariants(Factory factory, gpu::Device* owner = nullptr);
    ~RasterVariants();
    RasterVariants(const RasterVariants&) = delete;
    RasterVariants& operator=(const RasterVariants&) = delete;

    // A viewmodel raster table: one 64-byte vertex stream, an Rgba16Float target and reversed
    // Depth32Float depth; `fragment_entry` is also the label.
    static std::shared_ptr<RasterVariants> viewmodel(gpu::Device& device, gpu::PipelineLayout layout,
                                                     gpu::ShaderModule module,
                                                     std::vector<gpu::VertexAttribute> attributes,
                                                     std::string fragment_entry,
                                                     std::optional<gpu::BlendState> blend, bool depth_writes,
                                                     gpu::PipelineCache cache = {});

    gpu::RenderPipeline get(uint32_t uv_modes);

private:
    struct Slot {
        std::once_flag once;
        gpu::RenderPipeline pipeline;
    };
    Factory factory_;
    gpu::Device* owner_ = nullptr;
    // A scene asks for a handful of the many values: slots made as they are asked for, which stay
    // where they are once made.
    std::mutex slots_mutex_;
    std::map<uint32_t, std::unique_ptr<Slot>> slots_;
};

// Environment parsers, pure so they can be tested with tables.
// Unsigned 32-bit decimal after trimming white space, one leading "+" allowed.
std::optional<uint32_t> parse_u32_switch(const std::optional<std::string>& value);
// "XxY" with a product of 1 ..= 1024, else (8, 4).
std::pair<uint32_t, uint32_t> parse_trace_workgroup(const std::optional<std::string>& value);
// (8, 4) when the size is past the device's workgroup limits.
std::pair<uint32_t, uint32_t> fit_trace_workgroup(std::pair<uint32_t, uint32_t> size,
                                                  const gpu::Limits& limits);
enum class LightSelection : uint8_t { None, Power, Tree };
LightSelection parse_light_selection(const std::optional<std::string>& value);

// The measurement constants of the path tracer, in their fixed order.
std::vector<gpu::OverrideConstant> path_tracer_override_constants(const Environment& env,
                                                                  std::pair<uint32_t, uint32_t> workgroup,
                                                                  uint32_t light_profile);
// As above from the process environment and the once-per-process switches, with the workgroup
// fitted to `limits`.
std::vector<gpu::OverrideConstant> path_tracer_override_constants(const gpu::Limits& limits);

// Read once per process.
std::pair<uint32_t, uint32_t> trace_workgroup();
LightSelection light_selection_override();
uint32_t light_profile_switch();
uint32_t alpha_probe_mask();

}  // namespace zerel::render
