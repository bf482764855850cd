// The GPU layer: a thin WebGPU-shaped interface that the renderer speaks to instead of Vulkan.
// Its whole surface is in this file; `VulkanDevice` (vulkan_device.cpp) and `RecordingDevice`
// (recording_device.h, for CPU tests) implement it.
//
// Contents
//   1. Handles            typed ids; 0 is "none"
//   2. Formats and flags  texture formats, usages, stages, binding kinds, blend and depth state
//   3. Descriptors        what each created object is made from
//   4. Commands           CommandEncoder records plain data; the device turns it into work at submit
//   5. Adapters           facts about a GPU, the device request and the instance that makes devices
//   6. Device             creating, destroying, updating, rendering, reading back
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/result.h"

namespace zerel::gpu {

// ---------------------------------------------------------------------------------------------
// 1. Handles
// ---------------------------------------------------------------------------------------------

template <typename Tag>
struct Handle {
    uint32_t id = 0;
    explicit operator bool() const { return id != 0; }
    bool operator==(const Handle&) const = default;
};

using Buffer = Handle<struct BufferTag>;
using Texture = Handle<struct TextureTag>;
using TextureView = Handle<struct TextureViewTag>;
using Sampler = Handle<struct SamplerTag>;
using BindGroupLayout = Handle<struct BindGroupLayoutTag>;
using BindGroup = Handle<struct BindGroupTag>;
using PipelineLayout = Handle<struct PipelineLayoutTag>;
using ShaderModule = Handle<struct ShaderModuleTag>;
using ComputePipeline = Handle<struct ComputePipelineTag>;
using RenderPipeline = Handle<struct RenderPipelineTag>;
using QuerySet = Handle<struct QuerySetTag>;
using PipelineCache = Handle<struct PipelineCacheTag>;
using AccelerationStructure = Handle<struct AccelerationStructureTag>;

// Returned by every submit, counting from 1.
using SubmissionIndex = uint64_t;

// ---------------------------------------------------------------------------------------------
// 2. Formats and flags
// ---------------------------------------------------------------------------------------------

enum class TextureFormat : uint8_t {
    Rgba8Unorm,
    Rgba8UnormSrgb,
    Rgba16Float,
    Rgba32Float,
    R32Float,
    Rg32Float,
    R32Uint,
    Rgb9e5Ufloat,
    Depth32Float,
};

bool is_depth_format(TextureFormat format);
uint32_t texel_size(TextureFormat format);

enum class VertexFormat : uint8_t { Float32, Float32x2, Float32x3, Float32x4, Uint32 };

namespace BufferUsage {
inline constexpr uint32_t MapRead = 1u << 0;
inline constexpr uint32_t CopySrc = 1u << 1;
inline constexpr uint32_t CopyDst = 1u << 2;
inline constexpr uint32_t Uniform = 1u << 3;
inline constexpr uint32_t Storage = 1u << 4;
inline constexpr uint32_t Vertex = 1u << 5;
inline constexpr uint32_t Index = 1u << 6;
inline constexpr uint32_t Indirect = 1u << 7;
inline constexpr uint32_t QueryResolve = 1u << 8;
inline constexpr uint32_t AccelerationInput = 1u << 9;  // read by acceleration-structure builds
}  // namespace BufferUsage

namespace TextureUsage {
inline constexpr uint32_t CopySrc = 1u << 0;
inline constexpr uint32_t CopyDst = 1u << 1;
inline constexpr uint32_t TextureBinding = 1u << 2;
inline constexpr uint32_t StorageBinding = 1u << 3;
inline constexpr uint32_t RenderAttachment = 1u << 4;
}  // namespace TextureUsage

namespace Stage {
inline constexpr uint32_t Vertex = 1u << 0;
inline constexpr uint32_t Fragment = 1u << 1;
inline constexpr uint32_t Compute = 1u << 2;
}  // namespace Stage

enum class BindingType : uint8_t {
    UniformBuffer,
    StorageBuffer,
    ReadOnlyStorageBuffer,
    Texture,
    StorageTexture,  // write-only
    Sampler,
    AccelerationStructure,
    TexelBuffer,  // a read-only buffer fetched as 16-byte unsigned texels (usamplerBuffer)
};

enum class ViewDimension : uint8_t { D2, D2Array };
enum class SampleType : uint8_t { Float, UnfilterableFloat, Depth, Uint };
enum class SamplerKind : uint8_t { Filtering, NonFiltering, Comparison };
enum class FilterMode : uint8_t { Nearest, Linear };
enum class AddressMode : uint8_t { ClampToEdge, Repeat, MirrorRepeat };
enum class CompareFunction : uint8_t {
    Never,
    Less,
    Equal,
    LessEqual,
    Greater,
    NotEqual,
    GreaterEqual,
    Always
};
enum class Topology : uint8_t { TriangleList, TriangleStrip, LineList, PointList };
enum class CullMode : uint8_t { None, Front, Back };
enum class FrontFace : uint8_t { Ccw, Cw };
enum class IndexFormat : uint8_t { Uint16, Uint32 };
enum class LoadOp : uint8_t { Clear, Load };
enum class StoreOp : uint8_t { Store, Discard };
enum class BlendOperation : uint8_t { Add, Subtract, ReverseSubtract, Min, Max };
enum class BlendFactor : uint8_t {
    Zero,
    One,
    Src,
    OneMinusSrc,
    SrcAlpha,
    OneMinusSrcAlpha,
    Dst,
    OneMinusDst,
    DstAlpha,
    OneMinusDstAlpha,
    Constant,
    OneMinusConstant,
};

struct BlendComponent {
    BlendFactor src = BlendFactor::One;
    BlendFactor dst = BlendFactor::Zero;
    BlendOperation op = BlendOperation::Add;
    bool operator==(const BlendComponent&) const = default;
};

struct BlendState {
    BlendComponent color;
    BlendComponent alpha;
    bool operator==(const BlendState&) const = default;
};

// ---------------------------------------------------------------------------------------------
// 3. Descriptors
// ---------------------------------------------------------------------------------------------

struct BufferDesc {
    std::string label;
    uint64_t size = 0;
    uint32_t usage = 0;
};

struct TextureDesc {
    std::string label;
    uint32_t width = 1;
    uint32_t height = 1;
    uint32_t layers = 1;
    uint32_t mip_levels = 1;
    TextureFormat format = TextureFormat::Rgba8Unorm;
    uint32_t usage = 0;
};

// A view of mips [base_mip, base_mip + mip_count) and layers [base_layer, base_layer + layer_count);
// counts of 0 mean "to the end".
struct TextureViewDesc {
    std::string label;
    ViewDimension dimension = ViewDimension::D2;
    uint32_t base_mip = 0;
    uint32_t mip_count = 0;
    uint32_t base_layer = 0;
    uint32_t layer_count = 0;
};

struct SamplerDesc {
    std::string label;
    AddressMode address_u = AddressMode::ClampToEdge;
    AddressMode address_v = AddressMode::ClampToEdge;
    AddressMode address_w = AddressMode::ClampToEdge;
    FilterMode mag_filter = FilterMode::Nearest;
    FilterMode min_filter = FilterMode::Nearest;
    FilterMode mipmap_filter = FilterMode::Nearest;
    float lod_min = 0.0f;
    float lod_max = 32.0f;
    uint16_t anisotropy = 1;
    std::optional<CompareFunction> compare;
};

struct BindGroupLayoutEntry {
    uint32_t binding = 0;
    uint32_t stages = 0;
    BindingType type = BindingType::UniformBuffer;
    bool has_dynamic_offset = false;
    uint64_t min_binding_size = 0;
    ViewDimension dimension = ViewDimension::D2;
    SampleType sample_type = SampleType::Float;
    TextureFormat storage_format = TextureFormat::Rgba16Float;
    SamplerKind sampler_kind = SamplerKind::Filtering;
    bool operator==(const BindGroupLayoutEntry&) const = default;
};

struct BindGroupLayoutDesc {
    std::string label;
    std::vector<BindGroupLayoutEntry> entries;
};

struct BufferBinding {
    Buffer buffer;
    uint64_t offset = 0;
    uint64_t size = 0;  // 0: the rest of the buffer
};

struct BindGroupEntry {
    uint32_t binding = 0;
    std::variant<BufferBinding, TextureView, Sampler, AccelerationStructure> resource;
};

struct BindGroupDesc {
    std::string label;
    BindGroupLayout layout;
    std::vector<BindGroupEntry> entries;
};

struct PipelineLayoutDesc {
    std::string label;
    std::vector<BindGroupLayout> groups;
};

// GLSL source, compiled per entry point when a pipeline names it (see shader_compiler.h).
struct ShaderModuleDesc {
    std::string label;
    std::string source;
};

// An override constant by name, with its value as WebGPU passes it: bools are 0.0 or 1.0.
using OverrideConstant = std::pair<std::string, double>;

struct ComputePipelineDesc {
    std::string label;
    PipelineLayout layout;
    ShaderModule module;
    std::string entry_point;
    std::vector<OverrideConstant> constants;
    bool zero_initialize_workgroup_memory = true;
    PipelineCache cache;
    // The module's words without the SPIR-V optimiser (ShaderCode::Quick): for a first compile that
    // would otherwise wait for it, on a driver that optimises the words itself.
    bool quick_code = false;
};

struct VertexAttribute {
    VertexFormat format = VertexFormat::Float32x3;
    uint64_t offset = 0;
    uint32_t location = 0;
};

struct VertexBufferLayout {
    uint64_t stride = 0;
    bool per_instance = false;
    std::vector<VertexAttribute> attributes;
};

struct ColorTarget {
    TextureFormat format = TextureFormat::Rgba8Unorm;
    std::optional<BlendState> blend;
    uint32_t write_mask = 0xF;
};

struct DepthStencilState {
    TextureFormat format = TextureFormat::Depth32Float;
    bool depth_write = true;
    CompareFunction compare = CompareFunction::Always;
};

struct RenderPipelineDesc {
    std::string label;
    PipelineLayout layout;
    ShaderModule vertex_module;
    std::string vertex_entry;
    std::vector<VertexBufferLayout> vertex_buffers;
    ShaderModule fragment_module;
    std::string fragment_entry;
    std::vector<OverrideConstant> fragment_constants;
    std::vector<ColorTarget> targets;
    Topology topology = Topology::TriangleList;
    CullMode cull_mode = CullMode::None;
    FrontFace front_face = FrontFace::Ccw;
    std::optional<DepthStencilState> depth_stencil;
    PipelineCache cache;
};

// Acceleration structures: a bottom level sized by its triangle geometries, or a top level sized by
// its instance capacity. Both are built in full, preferring fast traversal.
enum class AccelLevel : uint8_t { Bottom, Top };

namespace GeometryFlag {
inline constexpr uint32_t Opaque = 1u << 0;
inline constexpr uint32_t NoDuplicateAnyHit = 1u << 1;
}  // namespace GeometryFlag

// Vertices [first_vertex, first_vertex + vertex_count) of a buffer of xyz floats (stride 12), no index
// buffer, no transform.
struct TriangleGeometry {
    Buffer positions;
    uint64_t first_vertex = 0;
    uint32_t vertex_count = 0;
    uint32_t flags = GeometryFlag::Opaque;
    bool operator==(const TriangleGeometry&) const = default;
};

// One box per geometry, for procedural instances.
struct BoxGeometry {
    std::array<float, 6> bounds{};  // min xyz, max xyz
    uint32_t flags = 0;
    bool operator==(const BoxGeometry&) const = default;
};

struct AccelerationStructureDesc {
    std::string label;
    AccelLevel level = AccelLevel::Bottom;
    std::vector<TriangleGeometry> triangles;  // bottom level
    std::vector<BoxGeometry> boxes;           // bottom level
    uint32_t capacity = 0;                    // top level: instance slots
};

struct QuerySetDesc {
    std::string label;
    uint32_t count = 0;  // timestamp queries
};

// ---------------------------------------------------------------------------------------------
// 4. Commands
// ---------------------------------------------------------------------------------------------

struct TimestampWrites {
    QuerySet query_set;
    std::optional<uint32_t> begin_index;
    std::optional<uint32_t> end_index;
};

struct ColorAttachment {
    TextureView view;
    LoadOp load = LoadOp::Clear;
    StoreOp store = StoreOp::Store;
    std::array<double, 4> clear{0, 0, 0, 0};
};

struct DepthAttachment {
    TextureView view;
    LoadOp load = LoadOp::Clear;
    StoreOp store = StoreOp::Store;
    float clear = 0.0f;
};

struct TextureLocation {
    Texture texture;
    uint32_t mip = 0;
    uint32_t x = 0, y = 0, layer = 0;
};

struct BufferLocation {
    Buffer buffer;
    uint64_t offset = 0;
    uint32_t bytes_per_row = 0;
    uint32_t rows_per_image = 0;  // 0: the copy's height
};

struct Extent {
    uint32_t width = 1, height = 1, layers = 1;
};

namespace cmd {
struct CopyBuffer {
    Buffer src;
    uint64_t src_offset;
    Buffer dst;
    uint64_t dst_offset;
    uint64_t size;
};
struct CopyBufferToTexture {
    BufferLocation src;
    TextureLocation dst;
    Extent extent;
};
struct CopyTextureToBuffer {
    TextureLocation src;
    BufferLocation dst;
    Extent extent;
};
struct ClearBuffer {
    Buffer buffer;
    uint64_t offset;
    uint64_t size;
};
struct WriteTimestamp {
    QuerySet query_set;
    uint32_t index;
};
struct ResolveQuerySet {
    QuerySet query_set;
    uint32_t first;
    uint32_t count;
    Buffer dst;
    uint64_t dst_offset;
};
struct PushDebugGroup {
    std::string label;
};
struct PopDebugGroup {};
struct BeginComputePass {
    std::string label;
    std::optional<TimestampWrites> timestamps;
};
struct BeginRenderPass {
    std::string label;
    std::vector<ColorAttachment> colors;
    std::optional<DepthAttachment> depth;
    std::optional<TimestampWrites> timestamps;
};
struct EndPass {};
struct SetComputePipeline {
    ComputePipeline pipeline;
};
struct SetRenderPipeline {
    RenderPipeline pipeline;
};
struct SetBindGroup {
    uint32_t index;
    BindGroup group;
    std::vector<uint32_t> dynamic_offsets;
};
struct SetVertexBuffer {
    uint32_t slot;
    Buffer buffer;
    uint64_t offset;
};
struct SetIndexBuffer {
    Buffer buffer;
    IndexFormat format;
    uint64_t offset;
};
struct SetBlendConstant {
    std::array<float, 4> color;
};
// Workgroups (x, y, z), numbered from (base_x, base_y, base_z): a dispatch cut into pieces sees the
// same global invocation ids as the whole one.
struct Dispatch {
    uint32_t x, y, z;
    uint32_t base_x = 0, base_y = 0, base_z = 0;
};
struct DispatchIndirect {
    Buffer buffer;
    uint64_t offset;
};
struct Draw {
    uint32_t vertices, instances, first_vertex, first_instance;
};
struct DrawIndexed {
    uint32_t indices, instances, first_index;
    int32_t base_vertex;
    uint32_t first_instance;
};
struct DrawIndirect {
    Buffer buffer;
    uint64_t offset;
};
struct DrawIndexedIndirect {
    Buffer buffer;
    uint64_t offset;
};
// One top-level instance as the hardware reads it: a 3 × 4 row-major transform, 24 bits of custom
// data, an 8-bit mask, and its bottom-level structure (none: an empty slot).
struct AccelInstance {
    std::array<float, 12> transform{};
    uint32_t custom = 0;
    uint8_t mask = 0;
    AccelerationStructure blas;
    bool operator==(const AccelInstance&) const = default;
};
// Builds in order; a barrier follows every build, so later builds and later passes see it.
struct BuildBlas {
    AccelerationStructure target;
    std::vector<TriangleGeometry> triangles;
    std::vector<BoxGeometry> boxes;
};
struct BuildTlas {
    AccelerationStructure target;
    std::vector<AccelInstance> instances;  // one per slot
};
// Explicit resource states before work the layer does not see (raw commands recorded by others).
struct TextureState {
    Texture texture;
    uint32_t usage = 0;  // one TextureUsage bit: TextureBinding (read) or StorageBinding (write)
};
struct TransitionResources {
    std::vector<Buffer> buffers;
    std::vector<TextureState> textures;
};
// Raw commands: `record` receives the native command buffer (a VkCommandBuffer on Vulkan).
struct Native {
    std::string label;
    std::function<void(void* command_buffer)> record;
};
}  // namespace cmd

using Command =
    std::variant<cmd::CopyBuffer, cmd::CopyBufferToTexture, cmd::CopyTextureToBuffer, cmd::ClearBuffer,
                 cmd::WriteTimestamp, cmd::ResolveQuerySet, cmd::PushDebugGroup, cmd::PopDebugGroup,
                 cmd::BeginComputePass, cmd::BeginRenderPass, cmd::EndPass, cmd::SetComputePipeline,
                 cmd::SetRenderPipeline, cmd::SetBindGroup, cmd::SetVertexBuffer, cmd::SetIndexBuffer,
                 cmd::SetBlendConstant, cmd::Dispatch, cmd::DispatchIndirect, cmd::Draw, cmd::DrawIndexed,
                 cmd::DrawIndirect, cmd::DrawIndexedIndirect, cmd::BuildBlas, cmd::BuildTlas,
                 cmd::TransitionResources, cmd::Native>;

struct CommandBuffer {
    std::string label;
    std::vector<Command> commands;
    uint64_t native = 0;  // recorded already by Device::record_native_now (a VkCommandBuffer)
};

// Records commands as data. Passes are opened and closed on the encoder; the pass methods are
// only valid between begin_*_pass and end_pass. Barriers are the device's job at submit.
class CommandEncoder {
public:
    explicit CommandEncoder(std::string label) { buffer_.label = std::move(label); }

    void copy_buffer(Buffer src, uint64_t src_offset, Buffer dst, uint64_t dst_offset, uint64_t size);
    void copy_buffer_to_texture(const BufferLocation& src, const TextureLocation& dst, Extent extent);
    void copy_texture_to_buffer(const TextureLocation& src, const BufferLocation& dst, Extent extent);
    void clear_buffer(Buffer buffer, uint64_t offset = 0, uint64_t size = 0);
    void write_timestamp(QuerySet query_set, uint32_t index);  // also valid inside a render pass
    void resolve_query_set(QuerySet query_set, uint32_t first, uint32_t count, Buffer dst,
                           uint64_t dst_offset);
    void push_debug_group(std::string label);
    void pop_debug_group();

    void begin_compute_pass(std::string label, std::optional<TimestampWrites> timestamps = {});
    void begin_render_pass(cmd::BeginRenderPass pass);
    void end_pass();

    void set_pipeline(ComputePipeline pipeline);
    void set_pipeline(RenderPipeline pipeline);
    void set_bind_group(uint32_t index, BindGroup group, std::vector<uint32_t> dynamic_offsets = {});
    void set_vertex_buffer(uint32_t slot, Buffer buffer, uint64_t offset = 0);
    void set_index_buffer(Buffer buffer, IndexFormat format, uint64_t offset = 0);
    void set_blend_constant(std::array<float, 4> color);
    void dispatch(uint32_t x, uint32_t y = 1, uint32_t z = 1);
    void dispatch_indirect(Buffer buffer, uint64_t offset);
    void draw(uint32_t vertices, uint32_t instances = 1, uint32_t first_vertex = 0,
              uint32_t first_instance = 0);
    void draw_indexed(uint32_t indices, uint32_t instances = 1, uint32_t first_index = 0,
                      int32_t base_vertex = 0, uint32_t first_instance = 0);
    void draw_indirect(Buffer buffer, uint64_t offset);
    void draw_indexed_indirect(Buffer buffer, uint64_t offset);
    // Outside passes only.
    void build_blas(cmd::BuildBlas build);
    void build_tlas(cmd::BuildTlas build);
    void transition_resources(cmd::TransitionResources states);
    void record_native(std::string label, std::function<void(void*)> record);

    CommandBuffer finish() && { return std::move(buffer_); }

private:
    CommandBuffer buffer_;
};

// ---------------------------------------------------------------------------------------------
// 5. Adapters
// ---------------------------------------------------------------------------------------------

// Text names of these values are the status texts ("Vulkan", "Cpu", ...): see backend_name().
enum class Backend : uint8_t { Noop, Vulkan, Metal, Dx12, Gl, BrowserWebGpu };
enum class DeviceType : uint8_t { Other, IntegratedGpu, DiscreteGpu, VirtualGpu, Cpu };
const char* backend_name(Backend backend);
const char* device_type_name(DeviceType type);

namespace Feature {
inline constexpr uint64_t TimestampQuery = 1u << 0;
inline constexpr uint64_t TimestampQueryInsideEncoders = 1u << 1;
inline constexpr uint64_t TimestampQueryInsidePasses = 1u << 2;
inline constexpr uint64_t PipelineCache = 1u << 3;
inline constexpr uint64_t RayQuery = 1u << 4;  // experimental: needs the request's opt-in
// Samplers with an anisotropy clamp above 1 filter anisotropically only on devices requesting this.
inline constexpr uint64_t SamplerAnisotropy = 1u << 5;
}  // namespace Feature

struct Limits {
    uint64_t max_storage_buffer_binding_size = 128u << 20;
    uint64_t max_buffer_size = 256u << 20;
    uint32_t max_texture_dimension_2d = 8192;
    uint32_t max_texture_array_layers = 256;
    uint32_t min_uniform_buffer_offset_alignment = 256;
    uint32_t max_storage_textures_per_shader_stage = 4;
    uint32_t max_texel_buffer_elements = 65536;
    uint32_t max_compute_workgroup_size_x = 256;
    uint32_t max_compute_workgroup_size_y = 256;
    uint32_t max_compute_invocations_per_workgroup = 256;
    uint32_t max_vertex_attributes = 16;
    uint32_t max_blas_primitive_count = 0;
    uint32_t max_blas_geometry_count = 0;
    uint32_t max_tlas_instance_count = 0;
    uint32_t max_acceleration_structures_per_shader_stage = 0;
    bool operator==(const Limits&) const = default;
};

namespace MemoryFlag {
inline constexpr uint32_t DeviceLocal = 1u << 0;  // heap and type flag
inline constexpr uint32_t HostVisible = 1u << 1;  // type flag
}  // namespace MemoryFlag

struct MemoryProperties {
    struct Type {
        uint32_t flags = 0;
        uint32_t heap = 0;
    };
    struct Heap {
        uint64_t size = 0;
        uint32_t flags = 0;
    };
    std::vector<Type> types;
    std::vector<Heap> heaps;
};

struct AdapterInfo {
    std::string name;
    uint32_t vendor_id = 0;
    uint32_t device_id = 0;
    Backend backend = Backend::Noop;
    DeviceType device_type = DeviceType::Other;
    std::array<uint8_t, 16> pipeline_cache_uuid{};
};

struct Adapter {
    AdapterInfo info;
    uint64_t features = 0;
    Limits limits;
    std::optional<MemoryProperties> memory;  // Vulkan adapters only
    uint32_t index = 0;                      // position in Instance::adapters()
};

enum class MemoryHint : uint8_t { Performance, MemoryUsage };

struct DeviceRequest {
    std::string label;
    uint64_t features = 0;
    Limits limits;
    bool experimental_features = false;
    MemoryHint memory_hint = MemoryHint::Performance;
    // Appended to the device's own extensions (a vendor runtime's, a window's swapchain or surface); missing
    // ones fail.
    std::vector<std::string> extensions;
};

// ---------------------------------------------------------------------------------------------
// 6. Device
// ---------------------------------------------------------------------------------------------

enum class PollMode : uint8_t { Poll, Wait };

enum class PollErrorKind : uint8_t { WrongSubmission, Timeout, Device };

struct PollError {
    PollErrorKind kind = PollErrorKind::Device;
    std::string message;
};

struct PollStatus {
    bool queue_empty = false;
};

enum class DeviceLostReason : uint8_t { Unknown, Destroyed };
const char* device_lost_reason_name(DeviceLostReason reason);

// Native handles for vendor runtimes that record their own work (on Vulkan: VkImage, VkImageView and
// VkFormat; VkInstance, VkPhysicalDevice, VkDevice, vkGetDeviceProcAddr, vkGetInstanceProcAddr and the
// extensions the device request appended). Zero where there are none.
struct NativeImage {
    uint64_t image = 0, view = 0;
    uint32_t format = 0, width = 0, height = 0;
};
struct NativeDevice {
    void* instance = nullptr;
    void* physical_device = nullptr;
    void* device = nullptr;
    void* get_device_proc_addr = nullptr;
    void* get_instance_proc_addr = nullptr;
    std::vector<std::string> extensions;
};

// How a warm-up of a driver's compile ended (Device::warm_up_job).
enum class WarmUp : uint8_t { Compiled, Cancelled, Failed };
// Runs on any thread; returns early with Cancelled once `cancel` is set.
using WarmUpJob = std::function<WarmUp(const std::atomic<bool>& cancel)>;

using DeviceLostCallback = std::function<void(DeviceLostReason, const std::string&)>;
using ErrorCallback = std::function<void(const std::string&)>;
// Receives the mapped bytes, valid during the call only; an Error when the mapping failed.
using MapCallback = std::function<void(Result<std::span<const std::byte>>)>;

// Vulkan handles of a device, for a UI renderer that records its own command buffers on it
// (VkInstance, VkPhysicalDevice, VkDevice, VkQueue).
struct NativeVulkan {
    void* instance = nullptr;
    void* physical = nullptr;
    void* device = nullptr;
    void* queue = nullptr;
    uint32_t queue_family = 0;
};

class Device {
public:
    virtual ~Device() = default;

    virtual const Adapter& adapter() const = 0;
    virtual uint64_t features() const = 0;
    virtual const Limits& limits() const = 0;
    // Nanoseconds per timestamp tick.
    virtual float timestamp_period() const = 0;

    // Creating. Creation never fails with a value: a bad descriptor goes to the error callback
    // and yields a handle that is invalid to use. New buffers and textures read as zero.
    virtual Buffer create_buffer(const BufferDesc& desc) = 0;
    virtual Texture create_texture(const TextureDesc& desc) = 0;
    virtual TextureView create_view(Texture texture, const TextureViewDesc& desc) = 0;
    virtual Sampler create_sampler(const SamplerDesc& desc) = 0;
    virtual BindGroupLayout create_bind_group_layout(const BindGroupLayoutDesc& desc) = 0;
    virtual BindGroup create_bind_group(const BindGroupDesc& desc) = 0;
    virtual PipelineLayout create_pipeline_layout(const PipelineLayoutDesc& desc) = 0;
    virtual ShaderModule create_shader_module(const ShaderModuleDesc& desc) = 0;
    // Pipelines may be created from several threads at once.
    virtual ComputePipeline create_compute_pipeline(const ComputePipelineDesc& desc) = 0;
    virtual RenderPipeline create_render_pipeline(const RenderPipelineDesc& desc) = 0;
    virtual QuerySet create_query_set(const QuerySetDesc& desc) = 0;
    // Devices with Feature::RayQuery only; elsewhere an invalid handle.
    virtual AccelerationStructure create_acceleration_structure(const AccelerationStructureDesc& desc);
    // `data` from an earlier run; the layer checks its header against this device first and
    // starts empty when it does not match (`rejected` then says why).
    virtual PipelineCache create_pipeline_cache(std::string label, std::span<const std::byte> data,
                                                std::string* rejected = nullptr) = 0;

    // Destroying. The object goes once the GPU no longer uses it.
    virtual void destroy(Buffer handle) = 0;
    virtual void destroy(Texture handle) = 0;
    virtual void destroy(TextureView handle) = 0;
    virtual void destroy(Sampler handle) = 0;
    virtual void destroy(BindGroupLayout handle) = 0;
    virtual void destroy(BindGroup handle) = 0;
    virtual void destroy(PipelineLayout handle) = 0;
    virtual void destroy(ShaderModule handle) = 0;
    virtual void destroy(ComputePipeline handle) = 0;
    virtual void destroy(RenderPipeline handle) = 0;
    virtual void destroy(QuerySet handle) = 0;
    virtual void destroy(PipelineCache handle) = 0;
    virtual void destroy(AccelerationStructure) {}
    virtual NativeImage native_image(TextureView) { return {}; }
    virtual NativeDevice native_device() { return {}; }
    // Runs `record` at once on a native command buffer of its own (on Vulkan a VkCommandBuffer being
    // recorded), for vendor runtimes that record while they are called; the result is submitted in
    // list order. None where the backend has no native command buffers. A buffer that will not be
    // submitted goes back through `discard`.
    virtual std::optional<CommandBuffer> record_native_now(std::string label,
                                                           const std::function<void(void*)>& record) {
        return std::nullopt;
    }
    virtual void discard(CommandBuffer& buffer) {}

    // Updating: staged queue writes, carried out before the next submission's work.
    virtual void write_buffer(Buffer buffer, uint64_t offset, std::span<const std::byte> bytes) = 0;
    virtual void write_texture(const TextureLocation& dst, std::span<const std::byte> bytes,
                               uint32_t bytes_per_row, Extent extent) = 0;
    // Writes `bytes` at once into the host-coherent memory of a buffer made with MapRead, outside the
    // queue's order. Work already running may or may not see them before the next submission, so
    // they suit a hint only (the frame was dropped), never data. Devices that keep no such memory
    // write nothing.
    virtual void write_now(Buffer buffer, uint64_t offset, std::span<const std::byte> bytes) {
        (void)buffer;
        (void)offset;
        (void)bytes;
    }

    // Rendering.
    virtual SubmissionIndex submit(std::vector<CommandBuffer> buffers) = 0;
    // `callback` runs inside a later poll once all work submitted so far has finished.
    virtual void on_submitted_work_done(std::function<void()> callback) = 0;

    // Reading back. map_read's callback runs inside the poll that sees the last submission using
    // the buffer finished. poll runs due callbacks; Wait blocks until `until` (or everything
    // submitted) finished, up to `timeout_ms`.
    virtual void map_read(Buffer buffer, uint64_t offset, uint64_t size, MapCallback callback) = 0;
    virtual std::variant<PollStatus, PollError> poll(PollMode mode, std::optional<SubmissionIndex> until = {},
                                                     uint32_t timeout_ms = 60000) = 0;
    // Blocks until submission `index` finished or `timeout_ms` passed, without holding the device, so
    // other threads submit and present meanwhile. Runs no callbacks: the next poll does. Devices whose
    // work finishes within a poll need not wait.
    virtual void await_submission(SubmissionIndex index, uint32_t timeout_ms) {
        (void)index;
        (void)timeout_ms;
    }
    // Whether a submission that binds a pipeline for the first time is still running. Drivers that
    // compile a shader at its first use (CPU devices) hold the queue for seconds then, and whatever
    // is queued behind it, a window's present too, waits as long.
    virtual bool first_use_on_gpu() { return false; }
    // For those drivers: a job that has the driver compile the pipeline of `desc`, bound to
    // resources shaped as `groups` (set 0 first), on a device of its own whose queue nobody else
    // waits for, into the driver's shader cache; this device's first dispatch of the same pipeline
    // with resources of those shapes then loads the code from there. The shapes (formats, whether
    // sides are powers of two, mip and layer counts, sampler settings: what the driver's code depends
    // on) are taken now, so the groups may go before the job runs. Empty where there is nothing to
    // gain: other drivers, or the driver's shader cache switched off. A `background` job (one nobody
    // waits for yet) runs on a second such device whose driver threads have a lowered priority.
    virtual WarmUpJob warm_up_job(const ComputePipelineDesc& desc, const std::vector<BindGroup>& groups,
                                  bool background) {
        (void)desc;
        (void)groups;
        (void)background;
        return {};
    }
    // Whether the optimised words of `desc`'s module and entry point are at hand (compiled in this
    // process or kept in the SPIR-V cache), so that creating it runs no SPIR-V optimiser; where the
    // driver compiles at the first dispatch, also whether a warm-up of that code has finished in
    // some process (its mark in the SPIR-V cache folder), so that the driver's cache likely has it.
    virtual bool optimised_code_at_hand(const ComputePipelineDesc& desc) {
        (void)desc;
        return true;
    }
    // Whether earlier work left all that creating `desc` compiles in the caches: the words of the
    // code form it asks for (quick or optimised) in the SPIR-V cache, and where the driver compiles at
    // the first dispatch, the mark of a finished warm-up of that code. False where unknown.
    virtual bool code_kept(const ComputePipelineDesc& desc) {
        (void)desc;
        return false;
    }
    virtual Result<std::vector<std::byte>> pipeline_cache_data(PipelineCache cache) = 0;
    // Whether the driver reported that the pipeline came out of the pipeline cache.
    virtual bool pipeline_cache_hit(ComputePipeline pipeline) const = 0;

    // Error reporting.
    virtual void set_device_lost_callback(DeviceLostCallback callback) = 0;
    virtual void set_error_callback(ErrorCallback callback) = 0;
    // Marks the device lost as a driver failure would (fault drills and tests): the device-lost
    // callback runs once, later polls fail and later work is dropped.
    virtual void inject_device_loss(std::string message) = 0;

    // Sharing the device with a renderer outside the layer. One lock guards the queue: `work`
    // runs with it held and may call vkQueueSubmit, vkQueuePresentKHR or vkQueueWaitIdle on the
    // queue; the returned index completes once everything submitted until then has finished.
    virtual std::optional<NativeVulkan> native_vulkan() const { return std::nullopt; }
    virtual SubmissionIndex submit_native(const std::function<void(void* queue)>& work) {
        (void)work;
        return submit({});
    }
    // VkImageView and VkBuffer handles (0 when unknown).
    virtual uint64_t native_view(TextureView view) { return view.id; }
    virtual uint64_t native_buffer(Buffer buffer) { return buffer.id; }
    // Submits `buffers`, then copies `from` into `to` (same size) and leaves `to` readable by
    // shaders outside the layer; its next use inside the layer waits for their reads.
    virtual SubmissionIndex submit_hand_off(std::vector<CommandBuffer> buffers, Texture from, Texture to) {
        (void)from;
        (void)to;
        return submit(std::move(buffers));
    }
};

struct InstanceOptions {
    // Khronos validation layer and a debug messenger; its errors go to `on_validation`.
    bool validation = false;
    std::function<void(const std::string&)> on_validation;
    // Appended to the instance's own extensions (a vendor runtime's, a window's swapchain or surface);
    // missing ones fail.
    std::vector<std::string> extensions;
};

class Instance {
public:
    virtual ~Instance() = default;
    virtual const std::vector<Adapter>& adapters() const = 0;
    virtual Result<std::unique_ptr<Device>> create_device(const Adapter& adapter,
                                                          const DeviceRequest& request) = 0;
    // The adapter's instance and physical device before any device exists (no device handles).
    virtual NativeDevice native_adapter(const Adapter& adapter) const {
        (void)adapter;
        return {};
    }
};

// The Vulkan 1.3 instance. Fails when there is no Vulkan loader or driver.
Result<std::unique_ptr<Instance>> create_vulkan_instance(const InstanceOptions& options);

}  // namespace zerel::gpu
