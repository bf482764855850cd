// The Vulkan 1.3 device behind the GPU layer.
//
// Contents
//   1. Object tables and conversions
//   2. VulkanDevice: creating, destroying, updating
//   3. Submission: command translation with automatic barriers
//   4. Polling, mapping, device loss
//   5. Device creation (VulkanInstance::create_device)
//
// Barriers are coarse on purpose: every pass and copy starts with one full memory barrier plus the
// image-layout transitions its resources need. Layouts are tracked per mip and layer. One
// recursive lock guards the device state, so callbacks run inside poll may call back in.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>

#include "core/thread/named_thread.h"
#include "render/gpu/queue_hold.h"
#include "render/gpu/shader_compiler.h"
#include "render/gpu/spirv_cache.h"
#include "render/gpu/spirv_uniform_blocks.h"
#include "render/gpu/vulkan_internal.h"
#include "render/gpu/vulkan_ray_tracing.h"
#include "render/gpu/warm_up.h"

namespace zerel::gpu {

namespace {

// ---------------------------------------------------------------------------------------------
// 1. Object tables and conversions
// ---------------------------------------------------------------------------------------------

// Ids count from 1 and are never reused, so a stale handle finds nothing.
template <typename T>
class Table {
public:
    uint32_t add(T value) {
        items_.push_back(std::move(value));
        live_.push_back(true);
        return static_cast<uint32_t>(items_.size());
    }
    T* get(uint32_t id) {
        if (id == 0 || id > items_.size() || !live_[id - 1]) return nullptr;
        return &items_[id - 1];
    }
    std::optional<T> take(uint32_t id) {
        T* item = get(id);
        if (!item) return std::nullopt;
        live_[id - 1] = false;
        return std::move(*item);
    }
    template <typename F>
    void for_each_live(F&& f) {
        for (size_t i = 0; i < items_.size(); ++i)
            if (live_[i]) f(items_[i]);
    }

private:
    std::deque<T> items_;
    std::vector<bool> live_;
};

struct BufferObj {
    VkBuffer buffer = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    uint64_t size = 0;
    std::byte* mapped = nullptr;  // host-visible buffers stay mapped
};

struct TextureObj {
    VkImage image = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    TextureDesc desc;
    std::vector<VkImageLayout> layouts;  // [layer * mip_levels + mip]
};

struct ViewObj {
    VkImageView view = VK_NULL_HANDLE;
    uint32_t texture = 0;
    uint32_t base_mip = 0, mips = 1, base_layer = 0, layers = 1;
};

struct GroupLayoutObj {
    VkDescriptorSetLayout layout = VK_NULL_HANDLE;
    std::vector<BindGroupLayoutEntry> entries;
};

struct GroupObj {
    VkDescriptorPool pool = VK_NULL_HANDLE;
    VkDescriptorSet set = VK_NULL_HANDLE;
    std::vector<std::pair<uint32_t, bool>> views;  // view id, bound as storage
    std::vector<VkBufferView> texel_views;         // owned: made for the group's texel buffers
    uint32_t layout = 0;
    std::vector<WarmUpResource> shapes;  // what a warm-up of a dispatch binding it recreates
    bool shaped = true;                  // false when it binds what a warm-up cannot recreate
};

// The override constants as a driver-code mark names them, after the driver's pipeline-cache UUID:
// another build of the driver finds none of the code an earlier one left in its cache.
// Code compiled from a specialised module (specialise_spirv) is told apart from the whole module's.
std::string driver_code_text(const std::vector<OverrideConstant>& constants,
                             const std::array<uint8_t, 16>& driver, bool specialised) {
    std::string text = specialised ? "specialised:" : "";
    for (const uint8_t byte : driver) text += fmt::format("{:02x}", byte);
    text += ':';
    for (const auto& [name, value] : constants) text += fmt::format("{}={};", name, value);
    return text;
}

template <typename Shape>
void keep_shape(GroupObj& group, uint32_t binding, Shape shape) {
    WarmUpResource& resource = group.shapes.emplace_back();
    resource.binding = binding;
    resource.shape.emplace<Shape>(std::move(shape));
}

// The validation layer keeps the debug labels of the command buffers of all devices of an instance in
// one table and drops a freed buffer's entry without taking its own lock (heap corruption where two
// devices' threads overlap, as the warm-up devices' do): every device allocates, records, submits and
// frees command buffers under this one. Never destroyed: a device left compiling at the process's
// end still frees its buffers.
std::recursive_mutex& command_labels() {
    static auto* const mutex = new std::recursive_mutex;
    return *mutex;
}

// The device a CPU driver's compiles are warmed up on, made at the first warm-up and shared with
// the jobs, so that the device it serves waits for none of them when it goes.
struct WarmUpTwin {
    std::mutex mutex;  // held by the job warming up; guards `device` after it was made
    std::unique_ptr<Device> device;
    std::atomic<bool> cancel{false};     // the device it serves is going
    std::atomic<bool> abandoned{false};  // left compiling: it stays to the process's end
    ~WarmUpTwin() {
        if (abandoned) (void)device.release();
    }
};

struct ModuleObj {
    std::string label;
    std::string source;
};

struct PipelineObj {
    VkPipeline pipeline = VK_NULL_HANDLE;
    VkPipelineLayout layout = VK_NULL_HANDLE;
    bool cache_hit = false;
    bool used = false;  // bound in a submission already
};

struct AccelObj {
    VkAccelerationStructureKHR handle = VK_NULL_HANDLE;
    BufferObj storage;
    VkDeviceAddress address = 0;
    uint64_t build_scratch = 0;
};

struct QueryObj {
    VkQueryPool pool = VK_NULL_HANDLE;
    uint32_t count = 0;
};

struct InFlight {
    SubmissionIndex index = 0;
    VkFence fence = VK_NULL_HANDLE;
    std::vector<VkCommandBuffer> commands;
    std::vector<BufferObj> staging;
    bool first_use = false;  // binds a pipeline no earlier submission bound
};

struct MapRequest {
    SubmissionIndex after = 0;
    uint32_t buffer = 0;
    uint64_t offset = 0;
    uint64_t size = 0;
    MapCallback callback;
};

VkFormat vk_format(TextureFormat format) {
    switch (format) {
        case TextureFormat::Rgba8Unorm:
            return VK_FORMAT_R8G8B8A8_UNORM;
        case TextureFormat::Rgba8UnormSrgb:
            return VK_FORMAT_R8G8B8A8_SRGB;
        case TextureFormat::Rgba16Float:
            return VK_FORMAT_R16G16B16A16_SFLOAT;
        case TextureFormat::Rgba32Float:
            return VK_FORMAT_R32G32B32A32_SFLOAT;
        case TextureFormat::R32Float:
            return VK_FORMAT_R32_SFLOAT;
        case TextureFormat::Rg32Float:
            return VK_FORMAT_R32G32_SFLOAT;
        case TextureFormat::R32Uint:
            return VK_FORMAT_R32_UINT;
        case TextureFormat::Rgb9e5Ufloat:
            return VK_FORMAT_E5B9G9R9_UFLOAT_PACK32;
        case TextureFormat::Depth32Float:
            return VK_FORMAT_D32_SFLOAT;
    }
    return VK_FORMAT_UNDEFINED;
}

VkFormat vk_vertex_format(VertexFormat format) {
    switch (format) {
        case VertexFormat::Float32:
            return VK_FORMAT_R32_SFLOAT;
        case VertexFormat::Float32x2:
            return VK_FORMAT_R32G32_SFLOAT;
        case VertexFormat::Float32x3:
            return VK_FORMAT_R32G32B32_SFLOAT;
        case VertexFormat::Float32x4:
            return VK_FORMAT_R32G32B32A32_SFLOAT;
        case VertexFormat::Uint32:
            return VK_FORMAT_R32_UINT;
    }
    return VK_FORMAT_UNDEFINED;
}

VkShaderStageFlags vk_stages(uint32_t stages) {
    VkShaderStageFlags flags = 0;
    if (stages & Stage::Vertex) flags |= VK_SHADER_STAGE_VERTEX_BIT;
    if (stages & Stage::Fragment) flags |= VK_SHADER_STAGE_FRAGMENT_BIT;
    if (stages & Stage::Compute) flags |= VK_SHADER_STAGE_COMPUTE_BIT;
    return flags;
}

// `uniforms_as_storage`: uniform buffers are bound as storage buffers, matching shaders whose
// uniform blocks were rewritten (see rewrites_uniform_blocks below).
VkDescriptorType vk_descriptor_type(const BindGroupLayoutEntry& entry, bool uniforms_as_storage) {
    switch (entry.type) {
        case BindingType::UniformBuffer:
            if (!uniforms_as_storage)
                return entry.has_dynamic_offset ? VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC
                                                : VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
            [[fallthrough]];
        case BindingType::StorageBuffer:
        case BindingType::ReadOnlyStorageBuffer:
            return entry.has_dynamic_offset ? VK_DESCRIPTOR_TYPE_STORAGE_BUFFER_DYNAMIC
                                            : VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
        case BindingType::Texture:
            return VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE;
        case BindingType::StorageTexture:
            return VK_DESCRIPTOR_TYPE_STORAGE_IMAGE;
        case BindingType::Sampler:
            return VK_DESCRIPTOR_TYPE_SAMPLER;
        case BindingType::AccelerationStructure:
            return VK_DESCRIPTOR_TYPE_ACCELERATION_STRUCTURE_KHR;
        case BindingType::TexelBuffer:
            return VK_DESCRIPTOR_TYPE_UNIFORM_TEXEL_BUFFER;
    }
    return VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
}

// Lavapipe (Mesa 22.3) specialises a shader on the uniform-block words that steer its branches: each
// bind with such a block compiles a fresh shader it never frees, about 2 MB a rendered frame. It does
// not do so for storage buffers, so on that driver uniform blocks become read-only storage blocks.
bool rewrites_uniform_blocks(VkPhysicalDevice physical) {
    VkPhysicalDeviceDriverProperties driver{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DRIVER_PROPERTIES};
    VkPhysicalDeviceProperties2 props{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2};
    props.pNext = &driver;
    vkGetPhysicalDeviceProperties2(physical, &props);
    return driver.driverID == VK_DRIVER_ID_MESA_LLVMPIPE;
}

VkCompareOp vk_compare(CompareFunction f) {
    switch (f) {
        case CompareFunction::Never:
            return VK_COMPARE_OP_NEVER;
        case CompareFunction::Less:
            return VK_COMPARE_OP_LESS;
        case CompareFunction::Equal:
            return VK_COMPARE_OP_EQUAL;
        case CompareFunction::LessEqual:
            return VK_COMPARE_OP_LESS_OR_EQUAL;
        case CompareFunction::Greater:
            return VK_COMPARE_OP_GREATER;
        case CompareFunction::NotEqual:
            return VK_COMPARE_OP_NOT_EQUAL;
        case CompareFunction::GreaterEqual:
            return VK_COMPARE_OP_GREATER_OR_EQUAL;
        case CompareFunction::Always:
            return VK_COMPARE_OP_ALWAYS;
    }
    return VK_COMPARE_OP_ALWAYS;
}

VkSamplerAddressMode vk_address(AddressMode mode) {
    switch (mode) {
        case AddressMode::ClampToEdge:
            return VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
        case AddressMode::Repeat:
            return VK_SAMPLER_ADDRESS_MODE_REPEAT;
        case AddressMode::MirrorRepeat:
            return VK_SAMPLER_ADDRESS_MODE_MIRRORED_REPEAT;
    }
    return VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
}

VkBlendFactor vk_blend_factor(BlendFactor f) {
    switch (f) {
        case BlendFactor::Zero:
            return VK_BLEND_FACTOR_ZERO;
        case BlendFactor::One:
            return VK_BLEND_FACTOR_ONE;
        case BlendFactor::Src:
            return VK_BLEND_FACTOR_SRC_COLOR;
        case BlendFactor::OneMinusSrc:
            return VK_BLEND_FACTOR_ONE_MINUS_SRC_COLOR;
        case BlendFactor::SrcAlpha:
            return VK_BLEND_FACTOR_SRC_ALPHA;
        case BlendFactor::OneMinusSrcAlpha:
            return VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
        case BlendFactor::Dst:
            return VK_BLEND_FACTOR_DST_COLOR;
        case BlendFactor::OneMinusDst:
            return VK_BLEND_FACTOR_ONE_MINUS_DST_COLOR;
        case BlendFactor::DstAlpha:
            return VK_BLEND_FACTOR_DST_ALPHA;
        case BlendFactor::OneMinusDstAlpha:
            return VK_BLEND_FACTOR_ONE_MINUS_DST_ALPHA;
        case BlendFactor::Constant:
            return VK_BLEND_FACTOR_CONSTANT_COLOR;
        case BlendFactor::OneMinusConstant:
            return VK_BLEND_FACTOR_ONE_MINUS_CONSTANT_COLOR;
    }
    return VK_BLEND_FACTOR_ONE;
}

VkBlendOp vk_blend_op(BlendOperation op) {
    switch (op) {
        case BlendOperation::Add:
            return VK_BLEND_OP_ADD;
        case BlendOperation::Subtract:
            return VK_BLEND_OP_SUBTRACT;
        case BlendOperation::ReverseSubtract:
            return VK_BLEND_OP_REVERSE_SUBTRACT;
        case BlendOperation::Min:
            return VK_BLEND_OP_MIN;
        case BlendOperation::Max:
            return VK_BLEND_OP_MAX;
    }
    return VK_BLEND_OP_ADD;
}

VkImageAspectFlags aspect_of(TextureFormat format) {
    return is_depth_format(format) ? VK_IMAGE_ASPECT_DEPTH_BIT : VK_IMAGE_ASPECT_COLOR_BIT;
}

// Specialisation data for the named constants, typed by the override-constant table.
struct Specialisation {
    std::vector<VkSpecializationMapEntry> entries;
    std::vector<uint32_t> data;
    VkSpecializationInfo info{};

    Status build(const std::vector<OverrideConstant>& constants) {
        for (const auto& [name, value] : constants) {
            const OverrideConstantSlot* slot = find_override_constant(name);
            if (!slot) return make_error("Unknown override constant {}", name);
            uint32_t word = 0;
            switch (slot->kind) {
                case ConstantKind::Bool:
                    word = value != 0.0 ? 1u : 0u;
                    break;
                case ConstantKind::U32:
                    word = static_cast<uint32_t>(value);
                    break;
                case ConstantKind::F32: {
                    const float f = static_cast<float>(value);
                    std::memcpy(&word, &f, 4);
                    break;
                }
            }
            entries.push_back({slot->constant_id, static_cast<uint32_t>(data.size() * 4), 4});
            data.push_back(word);
        }
        info.mapEntryCount = static_cast<uint32_t>(entries.size());
        info.pMapEntries = entries.data();
        info.dataSize = data.size() * 4;
        info.pData = data.data();
        return {};
    }
};

// ---------------------------------------------------------------------------------------------
// 2. VulkanDevice: creating, destroying, updating
// ---------------------------------------------------------------------------------------------

class VulkanDevice final : public Device {
public:
    VulkanDevice(VulkanInstance& instance, VkPhysicalDevice physical, VkDevice device, uint32_t family,
                 const Adapter& adapter, const DeviceRequest& request)
        : instance_(&instance),
          request_(request),
          vk_instance_(instance.instance),
          physical_(physical),
          device_(device),
          family_(family),
          adapter_(adapter),
          features_(request.features),
          limits_(request.limits),
          extensions_(request.extensions) {
        vkGetDeviceQueue(device_, family_, 0, &queue_);
        VkPhysicalDeviceProperties props;
        vkGetPhysicalDeviceProperties(physical_, &props);
        timestamp_period_ = props.limits.timestampPeriod;
        uniforms_as_storage_ = rewrites_uniform_blocks(physical_);
        vkGetPhysicalDeviceMemoryProperties(physical_, &memory_);
        VkCommandPoolCreateInfo pool{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
        pool.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
        pool.queueFamilyIndex = family_;
        vkCreateCommandPool(device_, &pool, nullptr, &command_pool_);
        // ZEREL_SPECIALISE_SPIRV=0 hands the driver whole modules (measurements).
        const char* specialise = std::getenv("ZEREL_SPECIALISE_SPIRV");
        specialises_ = adapter_.info.device_type == DeviceType::Cpu &&
                       !(specialise && std::string_view(specialise) == "0");
        if (const char* hold_text = std::getenv("ZEREL_FIRST_USE_HOLD_MS"))
            if (const auto hold = first_use_hold(hold_text)) holds_.emplace(device_, *hold);
        if (features_ & Feature::RayQuery) rt_ = load_ray_tracing_calls(device_);
        if (instance.debug_utils) {
            set_name_ = reinterpret_cast<PFN_vkSetDebugUtilsObjectNameEXT>(
                vkGetInstanceProcAddr(instance.instance, "vkSetDebugUtilsObjectNameEXT"));
            begin_label_ = reinterpret_cast<PFN_vkCmdBeginDebugUtilsLabelEXT>(
                vkGetInstanceProcAddr(instance.instance, "vkCmdBeginDebugUtilsLabelEXT"));
            end_label_ = reinterpret_cast<PFN_vkCmdEndDebugUtilsLabelEXT>(
                vkGetInstanceProcAddr(instance.instance, "vkCmdEndDebugUtilsLabelEXT"));
        }
    }

    ~VulkanDevice() override {
        for (const std::shared_ptr<WarmUpTwin>& twin : twins_) {
            if (!twin) continue;
            // A job still compiling on the twin keeps it, and the instance, to the process's end.
            std::unique_lock warming(twin->mutex, std::try_to_lock);
            twin->cancel = true;
            if (warming.owns_lock()) {
                twin->device.reset();
            } else {
                twin->abandoned = true;
                keep_vulkan_instance();
            }
        }
        if (holds_) holds_->release_all();
        std::lock_guard lock(mutex_);
        vkDeviceWaitIdle(device_);
        holds_.reset();
        if (!lost_ && lost_callback_) lost_callback_(DeviceLostReason::Destroyed, "");
        for (auto& [index, release] : graveyard_) release();
        for (auto& flight : in_flight_) release_flight(flight);
        if (pending_) free_commands(1, &pending_);
        for (auto& staging : pending_staging_) release_buffer(staging);
        accels_.for_each_live([&](AccelObj& a) { release_accel(a); });
        buffers_.for_each_live([&](BufferObj& b) { release_buffer(b); });
        textures_.for_each_live([&](TextureObj& t) { release_texture(t); });
        views_.for_each_live([&](ViewObj& v) { vkDestroyImageView(device_, v.view, nullptr); });
        samplers_.for_each_live([&](VkSampler& s) { vkDestroySampler(device_, s, nullptr); });
        groups_.for_each_live([&](GroupObj& g) { release_group(g); });
        group_layouts_.for_each_live(
            [&](GroupLayoutObj& l) { vkDestroyDescriptorSetLayout(device_, l.layout, nullptr); });
        pipeline_layouts_.for_each_live(
            [&](VkPipelineLayout& l) { vkDestroyPipelineLayout(device_, l, nullptr); });
        compute_pipelines_.for_each_live(
            [&](PipelineObj& p) { vkDestroyPipeline(device_, p.pipeline, nullptr); });
        render_pipelines_.for_each_live(
            [&](PipelineObj& p) { vkDestroyPipeline(device_, p.pipeline, nullptr); });
        query_sets_.for_each_live([&](QueryObj& q) { vkDestroyQueryPool(device_, q.pool, nullptr); });
        caches_.for_each_live([&](VkPipelineCache& c) { vkDestroyPipelineCache(device_, c, nullptr); });
        {
            const std::lock_guard labels(command_labels());  // frees the pool's buffers
            vkDestroyCommandPool(device_, command_pool_, nullptr);
        }
        vkDestroyDevice(device_, nullptr);
    }

    const Adapter& adapter() const override { return adapter_; }
    uint64_t features() const override { return features_; }
    const Limits& limits() const override { return limits_; }
    float timestamp_period() const override { return timestamp_period_; }

    Buffer create_buffer(const BufferDesc& desc) override {
        std::lock_guard lock(mutex_);
        if (desc.size == 0) return report<Buffer>("Buffer {} has size 0", desc.label);
        const bool host = desc.usage & BufferUsage::MapRead;
        VkBufferUsageFlags usage = vk_buffer_usage(desc.usage);
        if (uniforms_as_storage_ && (desc.usage & BufferUsage::Uniform))
            usage |= VK_BUFFER_USAGE_STORAGE_BUFFER_BIT;
        auto made = make_buffer(desc.size, usage, host);
        if (!made) return report<Buffer>("Creating buffer {}: {}", desc.label, made.error().one_line());
        BufferObj obj = *made;
        name(VK_OBJECT_TYPE_BUFFER, reinterpret_cast<uint64_t>(obj.buffer), desc.label);
        if (obj.mapped) {
            std::memset(obj.mapped, 0, obj.size);
        } else {
            VkCommandBuffer cb = pending();
            vkCmdFillBuffer(cb, obj.buffer, 0, VK_WHOLE_SIZE, 0);
        }
        return Buffer{buffers_.add(obj)};
    }

    Texture create_texture(const TextureDesc& desc) override {
        std::lock_guard lock(mutex_);
        VkImageCreateInfo info{VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO};
        info.imageType = VK_IMAGE_TYPE_2D;
        info.format = vk_format(desc.format);
        info.extent = {desc.width, desc.height, 1};
        info.mipLevels = desc.mip_levels;
        info.arrayLayers = desc.layers;
        info.samples = VK_SAMPLE_COUNT_1_BIT;
        info.tiling = VK_IMAGE_TILING_OPTIMAL;
        info.usage = VK_IMAGE_USAGE_TRANSFER_DST_BIT;  // zero fill
        if (desc.usage & TextureUsage::CopySrc) info.usage |= VK_IMAGE_USAGE_TRANSFER_SRC_BIT;
        if (desc.usage & TextureUsage::TextureBinding) info.usage |= VK_IMAGE_USAGE_SAMPLED_BIT;
        if (desc.usage & TextureUsage::StorageBinding) info.usage |= VK_IMAGE_USAGE_STORAGE_BIT;
        if (desc.usage & TextureUsage::RenderAttachment)
            info.usage |= is_depth_format(desc.format) ? VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT
                                                       : VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
        info.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
        TextureObj obj;
        obj.desc = desc;
        if (VkResult r = vkCreateImage(device_, &info, nullptr, &obj.image); r != VK_SUCCESS)
            return report<Texture>("Creating texture {}: {}", desc.label, vk_result_name(r));
        VkMemoryRequirements req;
        vkGetImageMemoryRequirements(device_, obj.image, &req);
        auto memory = allocate(req, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, 0);
        if (!memory) {
            vkDestroyImage(device_, obj.image, nullptr);
            return report<Texture>("Creating texture {}: {}", desc.label, memory.error().one_line());
        }
        obj.memory = *memory;
        vkBindImageMemory(device_, obj.image, obj.memory, 0);
        name(VK_OBJECT_TYPE_IMAGE, reinterpret_cast<uint64_t>(obj.image), desc.label);
        obj.layouts.assign(static_cast<size_t>(desc.mip_levels) * desc.layers, VK_IMAGE_LAYOUT_UNDEFINED);

        VkCommandBuffer cb = pending();
        std::vector<VkImageMemoryBarrier2> images;
        transition(obj, 0, desc.mip_levels, 0, desc.layers, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, images);
        barrier(cb, images);
        VkImageSubresourceRange range{aspect_of(desc.format), 0, desc.mip_levels, 0, desc.layers};
        if (is_depth_format(desc.format)) {
            VkClearDepthStencilValue zero{0.0f, 0};
            vkCmdClearDepthStencilImage(cb, obj.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &zero, 1,
                                        &range);
        } else {
            VkClearColorValue zero{};
            vkCmdClearColorImage(cb, obj.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &zero, 1, &range);
        }
        return Texture{textures_.add(std::move(obj))};
    }

    TextureView create_view(Texture texture, const TextureViewDesc& desc) override {
        std::lock_guard lock(mutex_);
        TextureObj* t = textures_.get(texture.id);
        if (!t) return report<TextureView>("View {} names an unknown texture", desc.label);
        ViewObj obj;
        obj.texture = texture.id;
        obj.base_mip = desc.base_mip;
        obj.mips = desc.mip_count ? desc.mip_count : t->desc.mip_levels - desc.base_mip;
        obj.base_layer = desc.base_layer;
        obj.layers = desc.layer_count ? desc.layer_count : t->desc.layers - desc.base_layer;
        VkImageViewCreateInfo info{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
        info.image = t->image;
        info.viewType =
            desc.dimension == ViewDimension::D2Array ? VK_IMAGE_VIEW_TYPE_2D_ARRAY : VK_IMAGE_VIEW_TYPE_2D;
        info.format = vk_format(t->desc.format);
        info.subresourceRange = {aspect_of(t->desc.format), obj.base_mip, obj.mips, obj.base_layer,
                                 obj.layers};
        if (VkResult r = vkCreateImageView(device_, &info, nullptr, &obj.view); r != VK_SUCCESS)
            return report<TextureView>("Creating view {}: {}", desc.label, vk_result_name(r));
        name(VK_OBJECT_TYPE_IMAGE_VIEW, reinterpret_cast<uint64_t>(obj.view), desc.label);
        return TextureView{views_.add(obj)};
    }

    Sampler create_sampler(const SamplerDesc& desc) override {
        std::lock_guard lock(mutex_);
        VkSamplerCreateInfo info{VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO};
        info.magFilter = desc.mag_filter == FilterMode::Linear ? VK_FILTER_LINEAR : VK_FILTER_NEAREST;
        info.minFilter = desc.min_filter == FilterMode::Linear ? VK_FILTER_LINEAR : VK_FILTER_NEAREST;
        info.mipmapMode = desc.mipmap_filter == FilterMode::Linear ? VK_SAMPLER_MIPMAP_MODE_LINEAR
                                                                   : VK_SAMPLER_MIPMAP_MODE_NEAREST;
        info.addressModeU = vk_address(desc.address_u);
        info.addressModeV = vk_address(desc.address_v);
        info.addressModeW = vk_address(desc.address_w);
        info.minLod = desc.lod_min;
        info.maxLod = desc.lod_max;
        info.anisotropyEnable = desc.anisotropy > 1 && anisotropy_;
        info.maxAnisotropy = static_cast<float>(desc.anisotropy);
        info.compareEnable = desc.compare.has_value();
        info.compareOp = vk_compare(desc.compare.value_or(CompareFunction::Always));
        VkSampler sampler = VK_NULL_HANDLE;
        if (VkResult r = vkCreateSampler(device_, &info, nullptr, &sampler); r != VK_SUCCESS)
            return report<Sampler>("Creating sampler {}: {}", desc.label, vk_result_name(r));
        name(VK_OBJECT_TYPE_SAMPLER, reinterpret_cast<uint64_t>(sampler), desc.label);
        const Sampler made{samplers_.add(sampler)};
        sampler_descs_[made.id] = desc;
        return made;
    }

    BindGroupLayout create_bind_group_layout(const BindGroupLayoutDesc& desc) override {
        std::lock_guard lock(mutex_);
        std::vector<VkDescriptorSetLayoutBinding> bindings;
        for (const auto& e : desc.entries)
            bindings.push_back(
                {e.binding, vk_descriptor_type(e, uniforms_as_storage_), 1, vk_stages(e.stages), nullptr});
        VkDescriptorSetLayoutCreateInfo info{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
        info.bindingCount = static_cast<uint32_t>(bindings.size());
        info.pBindings = bindings.data();
        GroupLayoutObj obj;
        obj.entries = desc.entries;
        if (VkResult r = vkCreateDescriptorSetLayout(device_, &info, nullptr, &obj.layout); r != VK_SUCCESS)
            return report<BindGroupLayout>("Creating bind group layout {}: {}", desc.label,
                                           vk_result_name(r));
        name(VK_OBJECT_TYPE_DESCRIPTOR_SET_LAYOUT, reinterpret_cast<uint64_t>(obj.layout), desc.label);
        return BindGroupLayout{group_layouts_.add(std::move(obj))};
    }

    BindGroup create_bind_group(const BindGroupDesc& desc) override {
        std::lock_guard lock(mutex_);
        GroupLayoutObj* layout = group_layouts_.get(desc.layout.id);
        if (!layout) return report<BindGroup>("Bind group {} names an unknown layout", desc.label);
        std::vector<VkDescriptorPoolSize> sizes;
        for (const auto& e : layout->entries) {
            const VkDescriptorType type = vk_descriptor_type(e, uniforms_as_storage_);
            auto it = std::find_if(sizes.begin(), sizes.end(), [&](auto& s) { return s.type == type; });
            if (it == sizes.end())
                sizes.push_back({type, 1});
            else
                ++it->descriptorCount;
        }
        GroupObj obj;
        obj.layout = desc.layout.id;
        VkDescriptorPoolCreateInfo pool{VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO};
        pool.maxSets = 1;
        pool.poolSizeCount = static_cast<uint32_t>(sizes.size());
        pool.pPoolSizes = sizes.data();
        if (VkResult r = vkCreateDescriptorPool(device_, &pool, nullptr, &obj.pool); r != VK_SUCCESS)
            return report<BindGroup>("Creating bind group {}: {}", desc.label, vk_result_name(r));
        VkDescriptorSetAllocateInfo alloc{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
        alloc.descriptorPool = obj.pool;
        alloc.descriptorSetCount = 1;
        alloc.pSetLayouts = &layout->layout;
        vkAllocateDescriptorSets(device_, &alloc, &obj.set);

        obj.texel_views.reserve(desc.entries.size());  // the writes point into it
        std::deque<VkDescriptorBufferInfo> buffer_infos;
        std::deque<VkDescriptorImageInfo> image_infos;
        std::deque<VkWriteDescriptorSetAccelerationStructureKHR> accel_infos;
        std::vector<VkWriteDescriptorSet> writes;
        for (const auto& entry : desc.entries) {
            auto le = std::find_if(layout->entries.begin(), layout->entries.end(),
                                   [&](auto& e) { return e.binding == entry.binding; });
            if (le == layout->entries.end()) {
                release_group(obj);
                return report<BindGroup>("Bind group {} sets binding {}, which its layout lacks", desc.label,
                                         entry.binding);
            }
            VkWriteDescriptorSet write{VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
            write.dstSet = obj.set;
            write.dstBinding = entry.binding;
            write.descriptorCount = 1;
            write.descriptorType = vk_descriptor_type(*le, uniforms_as_storage_);
            bool ok = true;
            if (auto* b = std::get_if<BufferBinding>(&entry.resource)) {
                BufferObj* buffer = buffers_.get(b->buffer.id);
                ok = buffer != nullptr;
                if (ok && le->type == BindingType::TexelBuffer) {
                    VkBufferViewCreateInfo info{VK_STRUCTURE_TYPE_BUFFER_VIEW_CREATE_INFO};
                    info.buffer = buffer->buffer;
                    info.format = VK_FORMAT_R32G32B32A32_UINT;
                    info.offset = b->offset;
                    info.range = b->size ? b->size : VK_WHOLE_SIZE;
                    VkBufferView view = VK_NULL_HANDLE;
                    ok = vkCreateBufferView(device_, &info, nullptr, &view) == VK_SUCCESS;
                    if (ok) {
                        obj.texel_views.push_back(view);
                        write.pTexelBufferView = &obj.texel_views.back();
                        keep_shape(obj, entry.binding,
                                   WarmUpBuffer{b->size ? b->size : buffer->size - b->offset, buffer->size});
                    }
                } else if (ok) {
                    write.pBufferInfo = &buffer_infos.emplace_back(
                        VkDescriptorBufferInfo{buffer->buffer, b->offset, b->size ? b->size : VK_WHOLE_SIZE});
                    keep_shape(obj, entry.binding,
                               WarmUpBuffer{b->size ? b->size : buffer->size - b->offset, buffer->size});
                }
            } else if (auto* v = std::get_if<TextureView>(&entry.resource)) {
                ViewObj* view = views_.get(v->id);
                ok = view != nullptr;
                const bool storage = le->type == BindingType::StorageTexture;
                if (ok) {
                    write.pImageInfo = &image_infos.emplace_back(VkDescriptorImageInfo{
                        VK_NULL_HANDLE, view->view,
                        storage ? VK_IMAGE_LAYOUT_GENERAL : VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL});
                    obj.views.emplace_back(v->id, storage);
                    const TextureObj* texture = textures_.get(view->texture);
                    if (texture) {
                        TextureViewDesc shape{"warm-up",  le->dimension,    view->base_mip,
                                              view->mips, view->base_layer, view->layers};
                        keep_shape(obj, entry.binding, WarmUpTexture{texture->desc, shape});
                    }
                    obj.shaped &= texture != nullptr;
                }
            } else if (auto* a = std::get_if<AccelerationStructure>(&entry.resource)) {
                AccelObj* accel = accels_.get(a->id);
                ok = accel != nullptr;
                if (ok) {
                    auto& info = accel_infos.emplace_back(VkWriteDescriptorSetAccelerationStructureKHR{
                        VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET_ACCELERATION_STRUCTURE_KHR});
                    info.accelerationStructureCount = 1;
                    info.pAccelerationStructures = &accel->handle;
                    write.pNext = &info;
                }
                obj.shaped = false;
            } else if (auto* s = std::get_if<Sampler>(&entry.resource)) {
                VkSampler* sampler = samplers_.get(s->id);
                ok = sampler != nullptr;
                if (ok) {
                    write.pImageInfo = &image_infos.emplace_back(
                        VkDescriptorImageInfo{*sampler, VK_NULL_HANDLE, VK_IMAGE_LAYOUT_UNDEFINED});
                    keep_shape(obj, entry.binding, sampler_descs_[s->id]);
                }
            }
            if (!ok) {
                release_group(obj);
                return report<BindGroup>("Bind group {} binding {} names an unknown resource", desc.label,
                                         entry.binding);
            }
            writes.push_back(write);
        }
        vkUpdateDescriptorSets(device_, static_cast<uint32_t>(writes.size()), writes.data(), 0, nullptr);
        name(VK_OBJECT_TYPE_DESCRIPTOR_SET, reinterpret_cast<uint64_t>(obj.set), desc.label);
        return BindGroup{groups_.add(std::move(obj))};
    }

    PipelineLayout create_pipeline_layout(const PipelineLayoutDesc& desc) override {
        std::lock_guard lock(mutex_);
        std::vector<VkDescriptorSetLayout> sets;
        for (BindGroupLayout g : desc.groups) {
            GroupLayoutObj* layout = group_layouts_.get(g.id);
            if (!layout)
                return report<PipelineLayout>("Pipeline layout {} names an unknown group layout", desc.label);
            sets.push_back(layout->layout);
        }
        VkPipelineLayoutCreateInfo info{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
        info.setLayoutCount = static_cast<uint32_t>(sets.size());
        info.pSetLayouts = sets.data();
        VkPipelineLayout layout = VK_NULL_HANDLE;
        if (VkResult r = vkCreatePipelineLayout(device_, &info, nullptr, &layout); r != VK_SUCCESS)
            return report<PipelineLayout>("Creating pipeline layout {}: {}", desc.label, vk_result_name(r));
        name(VK_OBJECT_TYPE_PIPELINE_LAYOUT, reinterpret_cast<uint64_t>(layout), desc.label);
        const PipelineLayout made{pipeline_layouts_.add(layout)};
        for (BindGroupLayout g : desc.groups) pipeline_layout_groups_[made.id].push_back(g.id);
        return made;
    }

    ShaderModule create_shader_module(const ShaderModuleDesc& desc) override {
        std::lock_guard lock(mutex_);
        return ShaderModule{modules_.add({desc.label, desc.source})};
    }

    ComputePipeline create_compute_pipeline(const ComputePipelineDesc& desc) override {
        ModuleObj module;
        VkPipelineLayout layout = VK_NULL_HANDLE;
        VkPipelineCache cache = VK_NULL_HANDLE;
        {
            std::lock_guard lock(mutex_);
            if (!lookup_pipeline_inputs(desc.label, desc.module, desc.layout, desc.cache, module, layout,
                                        cache))
                return {};
        }
        // Compiling takes long: it runs outside the lock, so pipelines build in parallel.
        // A CPU device's front end is the cost of a pipeline that its shader cache holds: specialised
        // here it works on the code the constants leave.
        const ShaderCode code = desc.quick_code ? ShaderCode::Quick : ShaderCode::Optimised;
        auto spirv = specialises_ ? specialised_glsl_cached(module.label, module.source, desc.entry_point,
                                                            ShaderStage::Compute, code, desc.constants)
                                  : compile_glsl_cached(module.label, module.source, desc.entry_point,
                                                        ShaderStage::Compute, code);
        if (!spirv) return report_locked<ComputePipeline>("{}", spirv.error().one_line());
        Specialisation spec;
        if (Status s = spec.build(desc.constants); !s)
            return report_locked<ComputePipeline>("Pipeline {}: {}", desc.label, s.error().one_line());
        VkShaderModule shader = make_module(std::move(*spirv));

        VkComputePipelineCreateInfo info{VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO};
        // Long dispatches are submitted in pieces, each numbered from its own base workgroup.
        info.flags = VK_PIPELINE_CREATE_DISPATCH_BASE_BIT;
        info.stage = {VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO};
        info.stage.stage = VK_SHADER_STAGE_COMPUTE_BIT;
        info.stage.module = shader;
        info.stage.pName = "main";
        info.stage.pSpecializationInfo = &spec.info;
        info.layout = layout;
        VkPipelineCreationFeedback feedback{};
        VkPipelineCreationFeedbackCreateInfo feedback_info{
            VK_STRUCTURE_TYPE_PIPELINE_CREATION_FEEDBACK_CREATE_INFO};
        feedback_info.pPipelineCreationFeedback = &feedback;
        info.pNext = &feedback_info;
        PipelineObj obj;
        obj.layout = layout;
        VkResult r = vkCreateComputePipelines(device_, cache, 1, &info, nullptr, &obj.pipeline);
        vkDestroyShaderModule(device_, shader, nullptr);
        if (r != VK_SUCCESS)
            return report_locked<ComputePipeline>("Creating pipeline {}: {}", desc.label, vk_result_name(r));
        obj.cache_hit = (feedback.flags & VK_PIPELINE_CREATION_FEEDBACK_VALID_BIT) &&
                        (feedback.flags & VK_PIPELINE_CREATION_FEEDBACK_APPLICATION_PIPELINE_CACHE_HIT_BIT);
        std::lock_guard lock(mutex_);
        name(VK_OBJECT_TYPE_PIPELINE, reinterpret_cast<uint64_t>(obj.pipeline), desc.label);
        return ComputePipeline{compute_pipelines_.add(obj)};
    }

    RenderPipeline create_render_pipeline(const RenderPipelineDesc& desc) override;

    QuerySet create_query_set(const QuerySetDesc& desc) override {
        std::lock_guard lock(mutex_);
        VkQueryPoolCreateInfo info{VK_STRUCTURE_TYPE_QUERY_POOL_CREATE_INFO};
        info.queryType = VK_QUERY_TYPE_TIMESTAMP;
        info.queryCount = desc.count;
        QueryObj obj;
        obj.count = desc.count;
        if (VkResult r = vkCreateQueryPool(device_, &info, nullptr, &obj.pool); r != VK_SUCCESS)
            return report<QuerySet>("Creating query set {}: {}", desc.label, vk_result_name(r));
        name(VK_OBJECT_TYPE_QUERY_POOL, reinterpret_cast<uint64_t>(obj.pool), desc.label);
        return QuerySet{query_sets_.add(obj)};
    }

    PipelineCache create_pipeline_cache(std::string label, std::span<const std::byte> data,
                                        std::string* rejected) override {
        std::lock_guard lock(mutex_);
        std::string reason = check_cache_header(data);
        if (!reason.empty()) {
            if (rejected) *rejected = reason;
            data = {};
        }
        VkPipelineCacheCreateInfo info{VK_STRUCTURE_TYPE_PIPELINE_CACHE_CREATE_INFO};
        info.initialDataSize = data.size();
        info.pInitialData = data.data();
        VkPipelineCache cache = VK_NULL_HANDLE;
        VkResult r = vkCreatePipelineCache(device_, &info, nullptr, &cache);
        if (r != VK_SUCCESS && !data.empty()) {
            // The driver refused the bytes after all: start empty, as with a foreign file.
            if (rejected) *rejected = fmt::format("the driver refused it ({})", vk_result_name(r));
            info.initialDataSize = 0;
            info.pInitialData = nullptr;
            r = vkCreatePipelineCache(device_, &info, nullptr, &cache);
        }
        if (r != VK_SUCCESS)
            return report<PipelineCache>("Creating pipeline cache {}: {}", label, vk_result_name(r));
        name(VK_OBJECT_TYPE_PIPELINE_CACHE, reinterpret_cast<uint64_t>(cache), label);
        return PipelineCache{caches_.add(cache)};
    }

    AccelerationStructure create_acceleration_structure(const AccelerationStructureDesc& desc) override {
        std::lock_guard lock(mutex_);
        if (!rt_.loaded())
            return report<AccelerationStructure>("{}: the device has no ray queries", desc.label);
        const bool top = desc.level == AccelLevel::Top;
        std::vector<VkAccelerationStructureGeometryKHR> geometries;
        std::vector<uint32_t> primitives;
        if (top) {
            geometries.push_back(tlas_geometry(0));
            primitives.push_back(desc.capacity);
        } else {
            BlasGeometries b = blas_geometries(desc.triangles, desc.boxes, 0, [](Buffer) { return 0; });
            geometries = std::move(b.geometries);
            primitives = std::move(b.primitives);
        }
        const VkAccelerationStructureTypeKHR type = top ? VK_ACCELERATION_STRUCTURE_TYPE_TOP_LEVEL_KHR
                                                        : VK_ACCELERATION_STRUCTURE_TYPE_BOTTOM_LEVEL_KHR;
        const auto info = build_info(type, geometries);
        VkAccelerationStructureBuildSizesInfoKHR sizes{
            VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_BUILD_SIZES_INFO_KHR};
        rt_.sizes(device_, VK_ACCELERATION_STRUCTURE_BUILD_TYPE_DEVICE_KHR, &info, primitives.data(), &sizes);
        auto storage = make_buffer(std::max<uint64_t>(sizes.accelerationStructureSize, 256),
                                   VK_BUFFER_USAGE_ACCELERATION_STRUCTURE_STORAGE_BIT_KHR |
                                       VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT,
                                   false);
        if (!storage)
            return report<AccelerationStructure>("Creating {}: {}", desc.label, storage.error().one_line());
        AccelObj obj;
        obj.storage = *storage;
        obj.build_scratch = sizes.buildScratchSize;
        VkAccelerationStructureCreateInfoKHR create{VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_CREATE_INFO_KHR};
        create.buffer = obj.storage.buffer;
        create.size = sizes.accelerationStructureSize;
        create.type = type;
        if (VkResult r = rt_.create(device_, &create, nullptr, &obj.handle); r != VK_SUCCESS) {
            release_buffer(obj.storage);
            return report<AccelerationStructure>("Creating {}: {}", desc.label, vk_result_name(r));
        }
        VkAccelerationStructureDeviceAddressInfoKHR address{
            VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_DEVICE_ADDRESS_INFO_KHR};
        address.accelerationStructure = obj.handle;
        obj.address = rt_.address(device_, &address);
        name(VK_OBJECT_TYPE_ACCELERATION_STRUCTURE_KHR, reinterpret_cast<uint64_t>(obj.handle), desc.label);
        return AccelerationStructure{accels_.add(obj)};
    }
    NativeImage native_image(TextureView v) override {
        std::lock_guard lock(mutex_);
        ViewObj* view = views_.get(v.id);
        TextureObj* texture = view ? textures_.get(view->texture) : nullptr;
        if (!texture) return {};
        return {reinterpret_cast<uint64_t>(texture->image), reinterpret_cast<uint64_t>(view->view),
                static_cast<uint32_t>(vk_format(texture->desc.format)), texture->desc.width,
                texture->desc.height};
    }
    NativeDevice native_device() override {
        return {vk_instance_,
                physical_,
                device_,
                reinterpret_cast<void*>(&vkGetDeviceProcAddr),
                reinterpret_cast<void*>(&vkGetInstanceProcAddr),
                extensions_};
    }
    std::optional<CommandBuffer> record_native_now(std::string label,
                                                   const std::function<void(void*)>& record) override {
        std::lock_guard lock(mutex_);  // the pool is used by one thread at a time
        VkCommandBuffer cb = allocate_commands();
        record(cb);
        vkEndCommandBuffer(cb);
        CommandBuffer buffer{std::move(label), {}};
        buffer.native = reinterpret_cast<uint64_t>(cb);
        return buffer;
    }
    void discard(CommandBuffer& buffer) override {
        if (!buffer.native) return;
        std::lock_guard lock(mutex_);
        VkCommandBuffer cb = reinterpret_cast<VkCommandBuffer>(buffer.native);
        free_commands(1, &cb);
        buffer.native = 0;
    }
    void destroy(AccelerationStructure h) override {
        bury(accels_, h.id, [this](AccelObj a) { release_accel(a); });
    }

    void destroy(Buffer h) override {
        bury(buffers_, h.id, [this](BufferObj b) { release_buffer(b); });
    }
    void destroy(Texture h) override {
        bury(textures_, h.id, [this](TextureObj t) { release_texture(t); });
    }
    void destroy(TextureView h) override {
        bury(views_, h.id, [this](ViewObj v) { vkDestroyImageView(device_, v.view, nullptr); });
    }
    void destroy(Sampler h) override {
        bury(samplers_, h.id, [this](VkSampler s) { vkDestroySampler(device_, s, nullptr); });
    }
    void destroy(BindGroupLayout h) override {
        bury(group_layouts_, h.id,
             [this](GroupLayoutObj l) { vkDestroyDescriptorSetLayout(device_, l.layout, nullptr); });
    }
    void destroy(BindGroup h) override {
        bury(groups_, h.id, [this](GroupObj g) { release_group(g); });
    }
    void destroy(PipelineLayout h) override {
        bury(pipeline_layouts_, h.id,
             [this](VkPipelineLayout l) { vkDestroyPipelineLayout(device_, l, nullptr); });
    }
    void destroy(ShaderModule h) override {
        bury(modules_, h.id, [](ModuleObj) {});
    }
    void destroy(ComputePipeline h) override {
        bury(compute_pipelines_, h.id,
             [this](PipelineObj p) { vkDestroyPipeline(device_, p.pipeline, nullptr); });
    }
    void destroy(RenderPipeline h) override {
        bury(render_pipelines_, h.id,
             [this](PipelineObj p) { vkDestroyPipeline(device_, p.pipeline, nullptr); });
    }
    void destroy(QuerySet h) override {
        bury(query_sets_, h.id, [this](QueryObj q) { vkDestroyQueryPool(device_, q.pool, nullptr); });
    }
    void destroy(PipelineCache h) override {
        bury(caches_, h.id, [this](VkPipelineCache c) { vkDestroyPipelineCache(device_, c, nullptr); });
    }

    void write_buffer(Buffer buffer, uint64_t offset, std::span<const std::byte> bytes) override {
        std::lock_guard lock(mutex_);
        BufferObj* dst = buffers_.get(buffer.id);
        if (!dst) return report_void("write_buffer names an unknown buffer");
        if (offset + bytes.size() > dst->size)
            return report_void("write_buffer writes past the end of the buffer");
        if (bytes.empty()) return;
        auto staging = stage(bytes);
        if (!staging) return report_void("write_buffer: {}", staging.error().one_line());
        VkCommandBuffer cb = pending();
        barrier(cb, {});
        VkBufferCopy region{0, offset, bytes.size()};
        vkCmdCopyBuffer(cb, staging->buffer, dst->buffer, 1, &region);
    }

    void write_texture(const TextureLocation& dst, std::span<const std::byte> bytes, uint32_t bytes_per_row,
                       Extent extent) override {
        std::lock_guard lock(mutex_);
        TextureObj* t = textures_.get(dst.texture.id);
        if (!t) return report_void("write_texture names an unknown texture");
        auto staging = stage(bytes);
        if (!staging) return report_void("write_texture: {}", staging.error().one_line());
        VkCommandBuffer cb = pending();
        std::vector<VkImageMemoryBarrier2> images;
        transition(*t, dst.mip, 1, dst.layer, extent.layers, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, images);
        barrier(cb, images);
        VkBufferImageCopy region = image_copy(*t, dst, bytes_per_row, 0, extent);
        vkCmdCopyBufferToImage(cb, staging->buffer, t->image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1,
                               &region);
    }

    SubmissionIndex submit(std::vector<CommandBuffer> buffers) override {
        return submit_with(std::move(buffers), {}, {});
    }
    SubmissionIndex submit_hand_off(std::vector<CommandBuffer> buffers, Texture from, Texture to) override {
        return submit_with(std::move(buffers), from, to);
    }
    std::optional<NativeVulkan> native_vulkan() const override {
        return NativeVulkan{vk_instance_, physical_, device_, queue_, family_};
    }
    SubmissionIndex submit_native(const std::function<void(void* queue)>& work) override;
    SubmissionIndex submit_with(std::vector<CommandBuffer> buffers, Texture from, Texture to);
    void record_hand_off(VkCommandBuffer cb, Texture from, Texture to);
    uint64_t native_view(TextureView view) override {
        std::lock_guard lock(mutex_);
        ViewObj* v = views_.get(view.id);
        return v ? reinterpret_cast<uint64_t>(v->view) : 0;
    }
    uint64_t native_buffer(Buffer buffer) override {
        std::lock_guard lock(mutex_);
        BufferObj* b = buffers_.get(buffer.id);
        return b ? reinterpret_cast<uint64_t>(b->buffer) : 0;
    }
    void on_submitted_work_done(std::function<void()> callback) override {
        std::lock_guard lock(mutex_);
        // A lost device finishes nothing more: the callback runs at once, so its owner never waits forever.
        if (lost_) return callback();
        done_callbacks_.emplace_back(last_submitted_, std::move(callback));
    }
    void map_read(Buffer buffer, uint64_t offset, uint64_t size, MapCallback callback) override {
        std::lock_guard lock(mutex_);
        BufferObj* b = buffers_.get(buffer.id);
        if (!b || !b->mapped || offset + size > b->size) {
            report_void("map_read needs a whole range of a buffer made with MapRead");
            callback(make_error("The buffer cannot be mapped for reading"));
            return;
        }
        map_requests_.push_back({last_submitted_, buffer.id, offset, size, std::move(callback)});
    }
    std::variant<PollStatus, PollError> poll(PollMode mode, std::optional<SubmissionIndex> until,
                                             uint32_t timeout_ms) override;
    void await_submission(SubmissionIndex index, uint32_t timeout_ms) override;
    bool first_use_on_gpu() override {
        std::lock_guard lock(mutex_);
        return !lost_ && std::any_of(in_flight_.begin(), in_flight_.end(), [&](const InFlight& f) {
            return f.first_use && vkGetFenceStatus(device_, f.fence) == VK_NOT_READY;
        });
    }
    bool optimised_code_at_hand(const ComputePipelineDesc& desc) override {
        ComputePipelineDesc optimised = desc;
        optimised.quick_code = false;
        return code_kept_in_caches(optimised).value_or(
            true);  // without its module creating it fails either way
    }
    bool code_kept(const ComputePipelineDesc& desc) override {
        return code_kept_in_caches(desc).value_or(false);
    }
    WarmUpJob warm_up_job(const ComputePipelineDesc& desc, const std::vector<BindGroup>& groups,
                          bool background) override;
    // code_kept for the code form `desc` asks for; none without its module.
    std::optional<bool> code_kept_in_caches(const ComputePipelineDesc& desc) {
        std::string source;
        {
            std::lock_guard lock(mutex_);
            const ModuleObj* module = modules_.get(desc.module.id);
            if (!module) return std::nullopt;
            source = module->source;
        }
        const ShaderCode code = desc.quick_code ? ShaderCode::Quick : ShaderCode::Optimised;
        return glsl_cached(source, desc.entry_point, ShaderStage::Compute, code) &&
               (adapter_.info.device_type != DeviceType::Cpu ||
                driver_code_marked(
                    source, desc.entry_point,
                    driver_code_text(desc.constants, adapter_.info.pipeline_cache_uuid, specialises_), code));
    }
    Result<std::vector<std::byte>> pipeline_cache_data(PipelineCache cache) override {
        std::lock_guard lock(mutex_);
        VkPipelineCache* c = caches_.get(cache.id);
        if (!c) return make_error("Unknown pipeline cache");
        size_t size = 0;
        if (VkResult r = vkGetPipelineCacheData(device_, *c, &size, nullptr); r != VK_SUCCESS)
            return make_error("vkGetPipelineCacheData failed: {}", vk_result_name(r));
        std::vector<std::byte> data(size);
        if (VkResult r = vkGetPipelineCacheData(device_, *c, &size, data.data()); r != VK_SUCCESS)
            return make_error("vkGetPipelineCacheData failed: {}", vk_result_name(r));
        data.resize(size);
        return data;
    }
    bool pipeline_cache_hit(ComputePipeline pipeline) const override {
        std::lock_guard lock(mutex_);
        const PipelineObj* p = const_cast<Table<PipelineObj>&>(compute_pipelines_).get(pipeline.id);
        return p && p->cache_hit;
    }
    void set_device_lost_callback(DeviceLostCallback callback) override {
        std::lock_guard lock(mutex_);
        lost_callback_ = std::move(callback);
    }
    void set_error_callback(ErrorCallback callback) override {
        std::lock_guard lock(mutex_);
        error_callback_ = std::move(callback);
    }
    void inject_device_loss(std::string message) override {
        std::lock_guard lock(mutex_);
        lose(std::move(message));
    }

    bool anisotropy_ = false;

private:
    template <typename H, typename... Args>
    H report(fmt::format_string<Args...> format, Args&&... args) {
        raise(fmt::format(format, std::forward<Args>(args)...));
        return H{};
    }
    template <typename H, typename... Args>
    H report_locked(fmt::format_string<Args...> format, Args&&... args) {
        std::lock_guard lock(mutex_);
        raise(fmt::format(format, std::forward<Args>(args)...));
        return H{};
    }
    template <typename... Args>
    void report_void(fmt::format_string<Args...> format, Args&&... args) {
        raise(fmt::format(format, std::forward<Args>(args)...));
    }
    void raise(const std::string& message) {
        if (error_callback_)
            error_callback_(message);
        else
            fmt::print(stderr, "ZEREL: GPU error: {}\n", message);
    }

    void name(VkObjectType type, uint64_t handle, const std::string& label) {
        if (!set_name_ || label.empty()) return;
        VkDebugUtilsObjectNameInfoEXT info{VK_STRUCTURE_TYPE_DEBUG_UTILS_OBJECT_NAME_INFO_EXT};
        info.objectType = type;
        info.objectHandle = handle;
        info.pObjectName = label.c_str();
        set_name_(device_, &info);
    }

    static VkBufferUsageFlags vk_buffer_usage(uint32_t usage) {
        VkBufferUsageFlags flags = VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT;
        if (usage & BufferUsage::Uniform) flags |= VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT;
        // A storage buffer may also be read through texel-buffer views.
        if (usage & BufferUsage::Storage)
            flags |= VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | VK_BUFFER_USAGE_UNIFORM_TEXEL_BUFFER_BIT;
        if (usage & BufferUsage::Vertex) flags |= VK_BUFFER_USAGE_VERTEX_BUFFER_BIT;
        if (usage & BufferUsage::Index) flags |= VK_BUFFER_USAGE_INDEX_BUFFER_BIT;
        if (usage & BufferUsage::Indirect) flags |= VK_BUFFER_USAGE_INDIRECT_BUFFER_BIT;
        if (usage & BufferUsage::AccelerationInput)
            flags |= VK_BUFFER_USAGE_ACCELERATION_STRUCTURE_BUILD_INPUT_READ_ONLY_BIT_KHR |
                     VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT | VK_BUFFER_USAGE_STORAGE_BUFFER_BIT;
        return flags;
    }

    Result<VkDeviceMemory> allocate(const VkMemoryRequirements& req, VkMemoryPropertyFlags need,
                                    VkMemoryPropertyFlags prefer, bool device_address = false) {
        int chosen = -1;
        for (int pass = 0; pass < 2 && chosen < 0; ++pass) {
            const VkMemoryPropertyFlags want = pass == 0 ? need | prefer : need;
            for (uint32_t i = 0; i < memory_.memoryTypeCount; ++i)
                if ((req.memoryTypeBits & (1u << i)) &&
                    (memory_.memoryTypes[i].propertyFlags & want) == want) {
                    chosen = static_cast<int>(i);
                    break;
                }
        }
        if (chosen < 0) return make_error("no suitable memory type");
        VkMemoryAllocateInfo info{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
        info.allocationSize = req.size;
        info.memoryTypeIndex = static_cast<uint32_t>(chosen);
        VkMemoryAllocateFlagsInfo address_flags{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_FLAGS_INFO};
        address_flags.flags = VK_MEMORY_ALLOCATE_DEVICE_ADDRESS_BIT;
        if (device_address) info.pNext = &address_flags;
        VkDeviceMemory memory = VK_NULL_HANDLE;
        if (VkResult r = vkAllocateMemory(device_, &info, nullptr, &memory); r != VK_SUCCESS)
            return make_error("vkAllocateMemory failed: {}", vk_result_name(r));
        return memory;
    }

    Result<BufferObj> make_buffer(uint64_t size, VkBufferUsageFlags usage, bool host) {
        BufferObj obj;
        obj.size = size;
        VkBufferCreateInfo info{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
        info.size = size;
        info.usage = usage;
        if (VkResult r = vkCreateBuffer(device_, &info, nullptr, &obj.buffer); r != VK_SUCCESS)
            return make_error("vkCreateBuffer failed: {}", vk_result_name(r));
        VkMemoryRequirements req;
        vkGetBufferMemoryRequirements(device_, obj.buffer, &req);
        const bool address = usage & VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT;
        auto memory =
            host ? allocate(req, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT,
                            VK_MEMORY_PROPERTY_HOST_CACHED_BIT, address)
                 : allocate(req, 0, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, address);
        if (!memory) {
            vkDestroyBuffer(device_, obj.buffer, nullptr);
            return memory.error();
        }
        obj.memory = *memory;
        vkBindBufferMemory(device_, obj.buffer, obj.memory, 0);
        if (host) {
            void* pointer = nullptr;
            vkMapMemory(device_, obj.memory, 0, VK_WHOLE_SIZE, 0, &pointer);
            obj.mapped = static_cast<std::byte*>(pointer);
        }
        return obj;
    }

    Result<BufferObj> stage(std::span<const std::byte> bytes) {
        auto staging = make_buffer(std::max<size_t>(bytes.size(), 4), VK_BUFFER_USAGE_TRANSFER_SRC_BIT, true);
        if (!staging) return staging;
        std::memcpy(staging->mapped, bytes.data(), bytes.size());
        pending_staging_.push_back(*staging);
        return staging;
    }

    void release_group(GroupObj& g) {
        for (VkBufferView view : g.texel_views) vkDestroyBufferView(device_, view, nullptr);
        vkDestroyDescriptorPool(device_, g.pool, nullptr);
    }

    void release_buffer(BufferObj& b) {
        vkDestroyBuffer(device_, b.buffer, nullptr);
        vkFreeMemory(device_, b.memory, nullptr);
    }
    void release_accel(AccelObj& a) {
        rt_.destroy(device_, a.handle, nullptr);
        release_buffer(a.storage);
    }
    VkDeviceAddress buffer_address(VkBuffer buffer) {
        VkBufferDeviceAddressInfo info{VK_STRUCTURE_TYPE_BUFFER_DEVICE_ADDRESS_INFO};
        info.buffer = buffer;
        return vkGetBufferDeviceAddress(device_, &info);
    }
    // A buffer that lives until the submission recording it has finished.
    Result<BufferObj> frame_buffer(uint64_t size, VkBufferUsageFlags usage, bool host) {
        auto made = make_buffer(std::max<uint64_t>(size, 256),
                                usage | VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT, host);
        if (made) recorded_staging_.push_back(*made);
        return made;
    }
    void record_blas(VkCommandBuffer cb, const cmd::BuildBlas& c);
    void record_tlas(VkCommandBuffer cb, const cmd::BuildTlas& c);
    void record_transition(VkCommandBuffer cb, const cmd::TransitionResources& c);

    void release_texture(TextureObj& t) {
        vkDestroyImage(device_, t.image, nullptr);
        vkFreeMemory(device_, t.memory, nullptr);
    }
    void free_commands(uint32_t count, const VkCommandBuffer* buffers) {
        const std::lock_guard labels(command_labels());
        vkFreeCommandBuffers(device_, command_pool_, count, buffers);
    }
    void begin_label(VkCommandBuffer cb, const std::string& text) {
        if (!begin_label_) return;
        VkDebugUtilsLabelEXT label{VK_STRUCTURE_TYPE_DEBUG_UTILS_LABEL_EXT};
        label.pLabelName = text.c_str();
        const std::lock_guard labels(command_labels());
        begin_label_(cb, &label);
    }
    void end_label(VkCommandBuffer cb) {
        if (!end_label_) return;
        const std::lock_guard labels(command_labels());
        end_label_(cb);
    }
    void release_flight(InFlight& flight) {
        if (!flight.commands.empty())
            free_commands(static_cast<uint32_t>(flight.commands.size()), flight.commands.data());
        // A fence another thread waits on outside the lock goes when that wait ends.
        if (awaited_fences_.contains(flight.fence))
            doomed_fences_.push_back(flight.fence);
        else
            vkDestroyFence(device_, flight.fence, nullptr);
        for (auto& b : flight.staging) release_buffer(b);
    }

    template <typename T, typename F>
    void bury(Table<T>& table, uint32_t id, F release) {
        std::lock_guard lock(mutex_);
        std::optional<T> item = table.take(id);
        if (!item) return;
        // Staged writes not yet submitted may still name the object: it outlives their submission too.
        const SubmissionIndex after = pending_ ? last_submitted_ + 1 : last_submitted_;
        graveyard_.emplace_back(after, [release, value = std::move(*item)]() mutable { release(value); });
    }

    VkShaderModule make_module(std::vector<uint32_t> spirv) {
        if (uniforms_as_storage_) spirv = uniform_blocks_as_storage(std::move(spirv));
        VkShaderModuleCreateInfo info{VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO};
        info.codeSize = spirv.size() * 4;
        info.pCode = spirv.data();
        VkShaderModule module = VK_NULL_HANDLE;
        vkCreateShaderModule(device_, &info, nullptr, &module);
        return module;
    }

    bool lookup_pipeline_inputs(const std::string& label, ShaderModule module_handle,
                                PipelineLayout layout_handle, PipelineCache cache_handle, ModuleObj& module,
                                VkPipelineLayout& layout, VkPipelineCache& cache) {
        ModuleObj* m = modules_.get(module_handle.id);
        VkPipelineLayout* l = pipeline_layouts_.get(layout_handle.id);
        if (!m || !l) {
            raise(fmt::format("Pipeline {} names an unknown module or layout", label));
            return false;
        }
        module = *m;
        layout = *l;
        if (cache_handle) {
            VkPipelineCache* c = caches_.get(cache_handle.id);
            if (c) cache = *c;
        }
        return true;
    }

    // The header every Vulkan pipeline cache starts with: length, version, vendor, device, UUID.
    std::string check_cache_header(std::span<const std::byte> data) const {
        if (data.empty()) return {};
        if (data.size() < 32) return "the file is too short for a pipeline cache header";
        uint32_t words[4];
        std::memcpy(words, data.data(), 16);
        if (words[0] < 32 || words[0] > data.size()) return "the header length is wrong";
        if (words[1] != VK_PIPELINE_CACHE_HEADER_VERSION_ONE) return "the header version is unknown";
        if (words[2] != adapter_.info.vendor_id || words[3] != adapter_.info.device_id)
            return fmt::format("it was written for another device (vendor {}, device {})", words[2],
                               words[3]);
        if (std::memcmp(data.data() + 16, adapter_.info.pipeline_cache_uuid.data(), 16) != 0)
            return "it was written by another driver version";
        return {};
    }

    VkCommandBuffer allocate_commands() {
        const std::lock_guard labels(command_labels());
        VkCommandBufferAllocateInfo info{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
        info.commandPool = command_pool_;
        info.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
        info.commandBufferCount = 1;
        VkCommandBuffer cb = VK_NULL_HANDLE;
        vkAllocateCommandBuffers(device_, &info, &cb);
        VkCommandBufferBeginInfo begin{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
        begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
        vkBeginCommandBuffer(cb, &begin);
        return cb;
    }

    // The command buffer of staged writes and zero fills, run ahead of the next submission.
    VkCommandBuffer pending() {
        if (!pending_) pending_ = allocate_commands();
        return pending_;
    }

    // Adds the barriers that bring the given subresources of `t` into `layout`.
    void transition(TextureObj& t, uint32_t base_mip, uint32_t mips, uint32_t base_layer, uint32_t layers,
                    VkImageLayout layout, std::vector<VkImageMemoryBarrier2>& out) {
        for (uint32_t layer = base_layer; layer < base_layer + layers; ++layer)
            for (uint32_t mip = base_mip; mip < base_mip + mips; ++mip) {
                VkImageLayout& current = t.layouts[static_cast<size_t>(layer) * t.desc.mip_levels + mip];
                if (current == layout) continue;
                VkImageMemoryBarrier2 b{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER_2};
                b.srcStageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
                b.srcAccessMask = VK_ACCESS_2_MEMORY_WRITE_BIT;
                b.dstStageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
                b.dstAccessMask = VK_ACCESS_2_MEMORY_READ_BIT | VK_ACCESS_2_MEMORY_WRITE_BIT;
                b.oldLayout = current;
                b.newLayout = layout;
                b.srcQueueFamilyIndex = b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
                b.image = t.image;
                b.subresourceRange = {aspect_of(t.desc.format), mip, 1, layer, 1};
                out.push_back(b);
                current = layout;
            }
    }

    void barrier(VkCommandBuffer cb, const std::vector<VkImageMemoryBarrier2>& images) {
        VkMemoryBarrier2 memory{VK_STRUCTURE_TYPE_MEMORY_BARRIER_2};
        memory.srcStageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
        memory.srcAccessMask = VK_ACCESS_2_MEMORY_WRITE_BIT;
        memory.dstStageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
        memory.dstAccessMask = VK_ACCESS_2_MEMORY_READ_BIT | VK_ACCESS_2_MEMORY_WRITE_BIT;
        VkDependencyInfo info{VK_STRUCTURE_TYPE_DEPENDENCY_INFO};
        info.memoryBarrierCount = 1;
        info.pMemoryBarriers = &memory;
        info.imageMemoryBarrierCount = static_cast<uint32_t>(images.size());
        info.pImageMemoryBarriers = images.data();
        vkCmdPipelineBarrier2(cb, &info);
    }

    static VkBufferImageCopy image_copy(const TextureObj& t, const TextureLocation& loc,
                                        uint32_t bytes_per_row, uint32_t rows_per_image, Extent extent) {
        VkBufferImageCopy region{};
        region.bufferRowLength = bytes_per_row / texel_size(t.desc.format);
        region.bufferImageHeight = rows_per_image ? rows_per_image : extent.height;
        region.imageSubresource = {aspect_of(t.desc.format), loc.mip, loc.layer, extent.layers};
        region.imageOffset = {static_cast<int32_t>(loc.x), static_cast<int32_t>(loc.y), 0};
        region.imageExtent = {extent.width, extent.height, 1};
        return region;
    }

    void lose(std::string message) {
        if (lost_) return;
        lost_ = true;
        lost_message_ = message;
        auto maps = std::move(map_requests_);
        map_requests_.clear();
        for (auto& request : maps) request.callback(make_error("The GPU device was lost"));
        // Every completion callback runs once, also on loss, so in-flight counts drain.
        auto done = std::move(done_callbacks_);
        done_callbacks_.clear();
        for (auto& entry : done) entry.second();
        if (lost_callback_) lost_callback_(DeviceLostReason::Unknown, message);
    }

    void record(VkCommandBuffer cb, const CommandBuffer& buffer);

    VulkanInstance* instance_;
    DeviceRequest request_;
    VkInstance vk_instance_;
    VkPhysicalDevice physical_;
    VkDevice device_;
    uint32_t family_;
    VkQueue queue_ = VK_NULL_HANDLE;
    Adapter adapter_;
    uint64_t features_;
    Limits limits_;
    std::vector<std::string> extensions_;
    float timestamp_period_ = 1.0f;
    bool uniforms_as_storage_ = false;
    bool specialises_ = false;  // compute modules go to the driver specialised to their constants
    VkPhysicalDeviceMemoryProperties memory_{};
    VkCommandPool command_pool_ = VK_NULL_HANDLE;
    PFN_vkSetDebugUtilsObjectNameEXT set_name_ = nullptr;
    PFN_vkCmdBeginDebugUtilsLabelEXT begin_label_ = nullptr;
    PFN_vkCmdEndDebugUtilsLabelEXT end_label_ = nullptr;

    mutable std::recursive_mutex mutex_;  // guards everything below
    Table<BufferObj> buffers_;
    Table<TextureObj> textures_;
    Table<ViewObj> views_;
    Table<VkSampler> samplers_;
    std::unordered_map<uint32_t, SamplerDesc> sampler_descs_;
    std::unordered_map<uint32_t, std::vector<uint32_t>> pipeline_layout_groups_;  // its group layouts
    std::mutex twin_creation_;
    // Made at the first warm-up of each kind: awaited, and background (its driver threads lowered).
    std::shared_ptr<WarmUpTwin> twins_[2];
    Table<GroupLayoutObj> group_layouts_;
    Table<GroupObj> groups_;
    Table<VkPipelineLayout> pipeline_layouts_;
    Table<ModuleObj> modules_;
    Table<PipelineObj> compute_pipelines_;
    Table<PipelineObj> render_pipelines_;
    Table<QueryObj> query_sets_;
    Table<VkPipelineCache> caches_;
    Table<AccelObj> accels_;
    VulkanRayTracingCalls rt_;                 // loaded on devices with ray queries
    std::vector<BufferObj> recorded_staging_;  // scratch and instance buffers of the buffers being recorded
    bool recording_first_use_ = false;         // the buffers being recorded bind a pipeline first
    std::optional<QueueHolds> holds_;          // ZEREL_FIRST_USE_HOLD_MS: first uses wait on the queue
    VkCommandBuffer pending_ = VK_NULL_HANDLE;
    std::vector<BufferObj> pending_staging_;
    std::deque<InFlight> in_flight_;
    std::unordered_map<VkFence, uint32_t> awaited_fences_;  // waits outside the lock, per fence
    std::vector<VkFence> doomed_fences_;                    // released while waited on
    std::vector<std::pair<SubmissionIndex, std::function<void()>>> graveyard_;
    std::vector<MapRequest> map_requests_;
    std::vector<std::pair<SubmissionIndex, std::function<void()>>> done_callbacks_;
    SubmissionIndex last_submitted_ = 0;
    SubmissionIndex completed_ = 0;
    bool lost_ = false;
    std::string lost_message_;
    DeviceLostCallback lost_callback_;
    ErrorCallback error_callback_;
};

// Only CPU devices compile at the first dispatch; with the driver's shader cache off, what the twin
// compiled would not be found here.
WarmUpJob VulkanDevice::warm_up_job(const ComputePipelineDesc& desc, const std::vector<BindGroup>& groups,
                                    bool background) {
    auto variable = [](const char* name) -> std::optional<std::string> {
        const char* value = std::getenv(name);
        return value ? std::optional<std::string>(value) : std::nullopt;
    };
    if (adapter_.info.device_type != DeviceType::Cpu ||
        mesa_shader_cache_off(variable("MESA_SHADER_CACHE_DISABLE"), variable("MESA_GLSL_CACHE_DISABLE")))
        return {};
    WarmUpRecipe recipe;
    {
        std::lock_guard lock(mutex_);
        const ModuleObj* module = modules_.get(desc.module.id);
        const auto layout = pipeline_layout_groups_.find(desc.layout.id);
        if (!module || layout == pipeline_layout_groups_.end()) return {};
        recipe.module = {module->label, module->source};
        recipe.pipeline = desc;
        for (uint32_t id : layout->second) {
            const GroupLayoutObj* group = group_layouts_.get(id);
            if (!group) return {};
            recipe.layout.push_back({"warm-up", group->entries});
        }
        for (BindGroup g : groups) {
            const GroupObj* group = groups_.get(g.id);
            const GroupLayoutObj* group_layout = group ? group_layouts_.get(group->layout) : nullptr;
            if (!group_layout || !group->shaped) return {};
            recipe.groups.push_back({{"warm-up", group_layout->entries}, group->shapes});
        }
    }
    // Where a warm-up in this or an earlier process left the code in the driver's cache, the first
    // dispatch finds it there: another would only translate the words into the driver's NIR once
    // more, on lavapipe seconds of a core beside the start's own translation.
    const ShaderCode code = desc.quick_code ? ShaderCode::Quick : ShaderCode::Optimised;
    std::string marked_as = driver_code_text(desc.constants, adapter_.info.pipeline_cache_uuid, specialises_);
    if (driver_code_marked(recipe.module.source, desc.entry_point, marked_as, code)) return {};
    std::shared_ptr<WarmUpTwin> twin;
    {
        std::lock_guard lock(twin_creation_);
        std::shared_ptr<WarmUpTwin>& slot = twins_[background ? 1 : 0];
        if (!slot) {
            auto made = std::make_shared<WarmUpTwin>();
            DeviceRequest request = request_;
            request.label += background ? " (background warm-up)" : " (warm-up)";
            std::optional<Result<std::unique_ptr<Device>>> device;
            const auto create = [&] { device = instance_->create_device(adapter_, request); };
            if (background) {
                // The driver's queue thread, which compiles, starts with the priority of the thread
                // that makes the device.
                std::thread maker([&] {
                    lower_current_thread_priority();
                    create();
                });
                maker.join();
            } else {
                create();
            }
            if (!device || !*device) return {};
            made->device = std::move(*device).value();
            slot = std::move(made);
        }
        twin = slot;
    }
    return [twin, recipe = std::move(recipe),
            marked_as = std::move(marked_as)](const std::atomic<bool>& cancel) {
        std::lock_guard lock(twin->mutex);
        if (twin->cancel.load() || cancel.load()) return WarmUp::Cancelled;
        const WarmUp outcome = dispatch_warm_up(*twin->device, recipe, cancel);
        // Later processes take the optimised code at once (optimised_code_at_hand), and warm up
        // neither form again.
        if (outcome == WarmUp::Compiled)
            mark_driver_code(recipe.module.source, recipe.pipeline.entry_point, marked_as,
                             recipe.pipeline.quick_code ? ShaderCode::Quick : ShaderCode::Optimised);
        // Left compiling: nothing may destroy that device while its queue is busy.
        const auto idle = twin->device->poll(PollMode::Poll);
        const bool busy =
            !std::holds_alternative<PollStatus>(idle) || !std::get<PollStatus>(idle).queue_empty;
        if (outcome == WarmUp::Cancelled && busy && !twin->abandoned) {
            twin->abandoned = true;
            keep_vulkan_instance();
        }
        return outcome;
    };
}

RenderPipeline VulkanDevice::create_render_pipeline(const RenderPipelineDesc& desc) {
    ModuleObj vertex_module, fragment_module;
    VkPipelineLayout layout = VK_NULL_HANDLE;
    VkPipelineCache cache = VK_NULL_HANDLE;
    {
        std::lock_guard lock(mutex_);
        if (!lookup_pipeline_inputs(desc.label, desc.vertex_module, desc.layout, desc.cache, vertex_module,
                                    layout, cache) ||
            !lookup_pipeline_inputs(desc.label, desc.fragment_module, desc.layout, desc.cache,
                                    fragment_module, layout, cache))
            return {};
    }
    auto vertex = compile_glsl_cached(vertex_module.label, vertex_module.source, desc.vertex_entry,
                                      ShaderStage::Vertex);
    if (!vertex) return report_locked<RenderPipeline>("{}", vertex.error().one_line());
    auto fragment = compile_glsl_cached(fragment_module.label, fragment_module.source, desc.fragment_entry,
                                        ShaderStage::Fragment);
    if (!fragment) return report_locked<RenderPipeline>("{}", fragment.error().one_line());
    Specialisation spec;
    if (Status s = spec.build(desc.fragment_constants); !s)
        return report_locked<RenderPipeline>("Pipeline {}: {}", desc.label, s.error().one_line());

    VkShaderModule modules[2] = {make_module(*vertex), make_module(*fragment)};
    VkPipelineShaderStageCreateInfo stages[2]{};
    for (int i = 0; i < 2; ++i) {
        stages[i].sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
        stages[i].stage = i == 0 ? VK_SHADER_STAGE_VERTEX_BIT : VK_SHADER_STAGE_FRAGMENT_BIT;
        stages[i].module = modules[i];
        stages[i].pName = "main";
    }
    stages[1].pSpecializationInfo = &spec.info;

    std::vector<VkVertexInputBindingDescription> bindings;
    std::vector<VkVertexInputAttributeDescription> attributes;
    for (uint32_t slot = 0; slot < desc.vertex_buffers.size(); ++slot) {
        const auto& vb = desc.vertex_buffers[slot];
        bindings.push_back({slot, static_cast<uint32_t>(vb.stride),
                            vb.per_instance ? VK_VERTEX_INPUT_RATE_INSTANCE : VK_VERTEX_INPUT_RATE_VERTEX});
        for (const auto& a : vb.attributes)
            attributes.push_back(
                {a.location, slot, vk_vertex_format(a.format), static_cast<uint32_t>(a.offset)});
    }
    VkPipelineVertexInputStateCreateInfo vertex_input{
        VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO};
    vertex_input.vertexBindingDescriptionCount = static_cast<uint32_t>(bindings.size());
    vertex_input.pVertexBindingDescriptions = bindings.data();
    vertex_input.vertexAttributeDescriptionCount = static_cast<uint32_t>(attributes.size());
    vertex_input.pVertexAttributeDescriptions = attributes.data();

    VkPipelineInputAssemblyStateCreateInfo assembly{
        VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO};
    switch (desc.topology) {
        case Topology::TriangleList:
            assembly.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
            break;
        case Topology::TriangleStrip:
            assembly.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP;
            break;
        case Topology::LineList:
            assembly.topology = VK_PRIMITIVE_TOPOLOGY_LINE_LIST;
            break;
        case Topology::PointList:
            assembly.topology = VK_PRIMITIVE_TOPOLOGY_POINT_LIST;
            break;
    }
    VkPipelineViewportStateCreateInfo viewport{VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO};
    viewport.viewportCount = 1;
    viewport.scissorCount = 1;
    VkPipelineRasterizationStateCreateInfo raster{VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO};
    raster.polygonMode = VK_POLYGON_MODE_FILL;
    raster.cullMode = desc.cull_mode == CullMode::None    ? VK_CULL_MODE_NONE
                      : desc.cull_mode == CullMode::Front ? VK_CULL_MODE_FRONT_BIT
                                                          : VK_CULL_MODE_BACK_BIT;
    raster.frontFace =
        desc.front_face == FrontFace::Ccw ? VK_FRONT_FACE_COUNTER_CLOCKWISE : VK_FRONT_FACE_CLOCKWISE;
    raster.lineWidth = 1.0f;
    VkPipelineMultisampleStateCreateInfo multisample{
        VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO};
    multisample.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT;
    VkPipelineDepthStencilStateCreateInfo depth{VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO};
    if (desc.depth_stencil) {
        depth.depthTestEnable = VK_TRUE;
        depth.depthWriteEnable = desc.depth_stencil->depth_write;
        depth.depthCompareOp = vk_compare(desc.depth_stencil->compare);
    }
    std::vector<VkPipelineColorBlendAttachmentState> blends;
    std::vector<VkFormat> color_formats;
    for (const auto& target : desc.targets) {
        VkPipelineColorBlendAttachmentState b{};
        b.colorWriteMask = target.write_mask;
        if (target.blend) {
            b.blendEnable = VK_TRUE;
            b.srcColorBlendFactor = vk_blend_factor(target.blend->color.src);
            b.dstColorBlendFactor = vk_blend_factor(target.blend->color.dst);
            b.colorBlendOp = vk_blend_op(target.blend->color.op);
            b.srcAlphaBlendFactor = vk_blend_factor(target.blend->alpha.src);
            b.dstAlphaBlendFactor = vk_blend_factor(target.blend->alpha.dst);
            b.alphaBlendOp = vk_blend_op(target.blend->alpha.op);
        }
        blends.push_back(b);
        color_formats.push_back(vk_format(target.format));
    }
    VkPipelineColorBlendStateCreateInfo blend{VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO};
    blend.attachmentCount = static_cast<uint32_t>(blends.size());
    blend.pAttachments = blends.data();
    const VkDynamicState dynamic_states[] = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR,
                                             VK_DYNAMIC_STATE_BLEND_CONSTANTS};
    VkPipelineDynamicStateCreateInfo dynamic{VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO};
    dynamic.dynamicStateCount = 3;
    dynamic.pDynamicStates = dynamic_states;

    VkPipelineRenderingCreateInfo rendering{VK_STRUCTURE_TYPE_PIPELINE_RENDERING_CREATE_INFO};
    rendering.colorAttachmentCount = static_cast<uint32_t>(color_formats.size());
    rendering.pColorAttachmentFormats = color_formats.data();
    rendering.depthAttachmentFormat =
        desc.depth_stencil ? vk_format(desc.depth_stencil->format) : VK_FORMAT_UNDEFINED;
    VkPipelineCreationFeedback feedback{};
    VkPipelineCreationFeedbackCreateInfo feedback_info{
        VK_STRUCTURE_TYPE_PIPELINE_CREATION_FEEDBACK_CREATE_INFO};
    feedback_info.pPipelineCreationFeedback = &feedback;
    rendering.pNext = &feedback_info;

    VkGraphicsPipelineCreateInfo info{VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO};
    info.pNext = &rendering;
    info.stageCount = 2;
    info.pStages = stages;
    info.pVertexInputState = &vertex_input;
    info.pInputAssemblyState = &assembly;
    info.pViewportState = &viewport;
    info.pRasterizationState = &raster;
    info.pMultisampleState = &multisample;
    info.pDepthStencilState = &depth;
    info.pColorBlendState = &blend;
    info.pDynamicState = &dynamic;
    info.layout = layout;
    PipelineObj obj;
    obj.layout = layout;
    VkResult r = vkCreateGraphicsPipelines(device_, cache, 1, &info, nullptr, &obj.pipeline);
    vkDestroyShaderModule(device_, modules[0], nullptr);
    vkDestroyShaderModule(device_, modules[1], nullptr);
    if (r != VK_SUCCESS)
        return report_locked<RenderPipeline>("Creating pipeline {}: {}", desc.label, vk_result_name(r));
    obj.cache_hit = (feedback.flags & VK_PIPELINE_CREATION_FEEDBACK_VALID_BIT) &&
                    (feedback.flags & VK_PIPELINE_CREATION_FEEDBACK_APPLICATION_PIPELINE_CACHE_HIT_BIT);
    std::lock_guard lock(mutex_);
    name(VK_OBJECT_TYPE_PIPELINE, reinterpret_cast<uint64_t>(obj.pipeline), desc.label);
    return RenderPipeline{render_pipelines_.add(obj)};
}

// ---------------------------------------------------------------------------------------------
// 3. Submission: command translation with automatic barriers
// ---------------------------------------------------------------------------------------------

template <class... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

// The copy of a hand-off: `from` into `to`, which is left for sampling outside the layer.
void VulkanDevice::record_hand_off(VkCommandBuffer cb, Texture from, Texture to) {
    TextureObj* src = textures_.get(from.id);
    TextureObj* dst = textures_.get(to.id);
    if (!src || !dst || src->desc.width != dst->desc.width || src->desc.height != dst->desc.height) {
        report_void("A hand-off copy needs two known textures of one size");
        return;
    }
    std::vector<VkImageMemoryBarrier2> images;
    transition(*src, 0, 1, 0, 1, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, images);
    transition(*dst, 0, 1, 0, 1, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, images);
    barrier(cb, images);
    VkImageCopy region{};
    region.srcSubresource = {aspect_of(src->desc.format), 0, 0, 1};
    region.dstSubresource = {aspect_of(dst->desc.format), 0, 0, 1};
    region.extent = {src->desc.width, src->desc.height, 1};
    vkCmdCopyImage(cb, src->image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, dst->image,
                   VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
    images.clear();
    transition(*dst, 0, 1, 0, 1, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, images);
    barrier(cb, images);
}

SubmissionIndex VulkanDevice::submit_native(const std::function<void(void* queue)>& work) {
    std::lock_guard lock(mutex_);
    const SubmissionIndex index = ++last_submitted_;
    if (lost_) {
        completed_ = index;
        return index;
    }
    InFlight flight;
    flight.index = index;
    VkFenceCreateInfo fence_info{VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
    vkCreateFence(device_, &fence_info, nullptr, &flight.fence);
    // Staged writes belong to this index too: they go first.
    VkResult r = VK_SUCCESS;
    if (pending_) {
        const std::lock_guard labels(command_labels());
        vkEndCommandBuffer(pending_);
        flight.commands.push_back(pending_);
        pending_ = VK_NULL_HANDLE;
        flight.staging = std::move(pending_staging_);
        pending_staging_.clear();
        VkSubmitInfo info{VK_STRUCTURE_TYPE_SUBMIT_INFO};
        info.commandBufferCount = 1;
        info.pCommandBuffers = flight.commands.data();
        r = vkQueueSubmit(queue_, 1, &info, VK_NULL_HANDLE);
    }
    if (r == VK_SUCCESS) work(queue_);
    // An empty batch with a fence signals once all work submitted so far has finished.
    if (r == VK_SUCCESS) r = vkQueueSubmit(queue_, 0, nullptr, flight.fence);
    if (r != VK_SUCCESS) {
        release_flight(flight);
        completed_ = index;
        lose(fmt::format("vkQueueSubmit failed: {}", vk_result_name(r)));
        return index;
    }
    in_flight_.push_back(std::move(flight));
    return index;
}

SubmissionIndex VulkanDevice::submit_with(std::vector<CommandBuffer> buffers, Texture from, Texture to) {
    std::lock_guard lock(mutex_);
    const SubmissionIndex index = ++last_submitted_;
    if (lost_) {
        completed_ = index;  // dropped work counts as done, so nobody waits on it
        return index;
    }
    InFlight flight;
    flight.index = index;
    std::unique_lock labels(command_labels());  // to the queue
    if (pending_) {
        vkEndCommandBuffer(pending_);
        flight.commands.push_back(pending_);
        pending_ = VK_NULL_HANDLE;
        flight.staging = std::move(pending_staging_);
        pending_staging_.clear();
    }
    recording_first_use_ = false;
    for (const auto& buffer : buffers) {
        if (buffer.native) {
            flight.commands.push_back(reinterpret_cast<VkCommandBuffer>(buffer.native));
            continue;
        }
        VkCommandBuffer cb = allocate_commands();
        record(cb, buffer);
        vkEndCommandBuffer(cb);
        flight.commands.push_back(cb);
    }
    flight.first_use = recording_first_use_;
    for (auto& b : recorded_staging_) flight.staging.push_back(b);
    recorded_staging_.clear();
    if (from && to) {
        VkCommandBuffer cb = allocate_commands();
        record_hand_off(cb, from, to);
        vkEndCommandBuffer(cb);
        flight.commands.push_back(cb);
    }
    VkFenceCreateInfo fence_info{VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
    vkCreateFence(device_, &fence_info, nullptr, &flight.fence);
    VkSubmitInfo info{VK_STRUCTURE_TYPE_SUBMIT_INFO};
    info.commandBufferCount = static_cast<uint32_t>(flight.commands.size());
    info.pCommandBuffers = flight.commands.data();
    const VkSemaphore held = flight.first_use && holds_ ? holds_->hold() : VK_NULL_HANDLE;
    const uint64_t held_value = 1;
    const VkPipelineStageFlags held_stage = VK_PIPELINE_STAGE_ALL_COMMANDS_BIT;
    VkTimelineSemaphoreSubmitInfo timeline{VK_STRUCTURE_TYPE_TIMELINE_SEMAPHORE_SUBMIT_INFO};
    if (held) {
        timeline.waitSemaphoreValueCount = 1;
        timeline.pWaitSemaphoreValues = &held_value;
        info.pNext = &timeline;
        info.waitSemaphoreCount = 1;
        info.pWaitSemaphores = &held;
        info.pWaitDstStageMask = &held_stage;
    }
    const VkResult r = vkQueueSubmit(queue_, 1, &info, flight.fence);
    labels.unlock();
    if (r != VK_SUCCESS) {
        release_flight(flight);
        completed_ = index;
        lose(fmt::format("vkQueueSubmit failed: {}", vk_result_name(r)));
        return index;
    }
    in_flight_.push_back(std::move(flight));
    return index;
}

void VulkanDevice::record(VkCommandBuffer cb, const CommandBuffer& buffer) {
    const auto& commands = buffer.commands;
    begin_label(cb, buffer.label);
    // Queries must be reset before they are written, outside any render pass: reset every query
    // this buffer writes up front.
    auto reset = [&](QuerySet set, uint32_t index) {
        if (QueryObj* q = query_sets_.get(set.id); q && index < q->count)
            vkCmdResetQueryPool(cb, q->pool, index, 1);
    };
    for (const auto& command : commands) {
        if (auto* t = std::get_if<cmd::WriteTimestamp>(&command)) reset(t->query_set, t->index);
        const std::optional<TimestampWrites>* writes = nullptr;
        if (auto* p = std::get_if<cmd::BeginComputePass>(&command)) writes = &p->timestamps;
        if (auto* p = std::get_if<cmd::BeginRenderPass>(&command)) writes = &p->timestamps;
        if (writes && *writes) {
            if ((*writes)->begin_index) reset((*writes)->query_set, *(*writes)->begin_index);
            if ((*writes)->end_index) reset((*writes)->query_set, *(*writes)->end_index);
        }
    }

    auto write_timestamp = [&](QuerySet set, uint32_t index) {
        if (QueryObj* q = query_sets_.get(set.id); q && index < q->count)
            vkCmdWriteTimestamp2(cb, VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT, q->pool, index);
        else
            raise("Timestamp write names an unknown query set or index");
    };
    auto buffer_of = [&](Buffer b) -> VkBuffer {
        BufferObj* obj = buffers_.get(b.id);
        if (!obj) raise(fmt::format("Command buffer {} uses an unknown buffer", buffer.label));
        return obj ? obj->buffer : VK_NULL_HANDLE;
    };
    // Brings every texture the pass or copy at `start` uses into the layout it needs.
    auto prepare = [&](size_t start, std::vector<VkImageMemoryBarrier2>& images) {
        for (size_t i = start + 1; i < commands.size() && !std::holds_alternative<cmd::EndPass>(commands[i]);
             ++i) {
            auto* set = std::get_if<cmd::SetBindGroup>(&commands[i]);
            GroupObj* group = set ? groups_.get(set->group.id) : nullptr;
            if (!group) continue;
            for (auto [view_id, storage] : group->views) {
                ViewObj* view = views_.get(view_id);
                TextureObj* texture = view ? textures_.get(view->texture) : nullptr;
                if (texture)
                    transition(*texture, view->base_mip, view->mips, view->base_layer, view->layers,
                               storage ? VK_IMAGE_LAYOUT_GENERAL : VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
                               images);
            }
        }
    };

    struct {
        bool render = false;
        std::optional<TimestampWrites> timestamps;
        VkPipelineLayout layout = VK_NULL_HANDLE;
        VkPipelineBindPoint bind_point = VK_PIPELINE_BIND_POINT_COMPUTE;
        std::array<VkDescriptorSet, 4> sets{};
        std::array<std::vector<uint32_t>, 4> offsets;
        uint32_t dirty = 0;
    } pass;
    auto flush_groups = [&] {
        for (uint32_t i = 0; i < 4; ++i)
            if ((pass.dirty & (1u << i)) && pass.sets[i] && pass.layout)
                vkCmdBindDescriptorSets(cb, pass.bind_point, pass.layout, i, 1, &pass.sets[i],
                                        static_cast<uint32_t>(pass.offsets[i].size()),
                                        pass.offsets[i].data());
        pass.dirty = 0;
    };

    for (size_t i = 0; i < commands.size(); ++i) {
        std::visit(
            Overloaded{
                [&](const cmd::CopyBuffer& c) {
                    barrier(cb, {});
                    VkBufferCopy region{c.src_offset, c.dst_offset, c.size};
                    vkCmdCopyBuffer(cb, buffer_of(c.src), buffer_of(c.dst), 1, &region);
                },
                [&](const cmd::CopyBufferToTexture& c) {
                    TextureObj* t = textures_.get(c.dst.texture.id);
                    if (!t) return raise("copy_buffer_to_texture names an unknown texture");
                    std::vector<VkImageMemoryBarrier2> images;
                    transition(*t, c.dst.mip, 1, c.dst.layer, c.extent.layers,
                               VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, images);
                    barrier(cb, images);
                    VkBufferImageCopy region =
                        image_copy(*t, c.dst, c.src.bytes_per_row, c.src.rows_per_image, c.extent);
                    region.bufferOffset = c.src.offset;
                    vkCmdCopyBufferToImage(cb, buffer_of(c.src.buffer), t->image,
                                           VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
                },
                [&](const cmd::CopyTextureToBuffer& c) {
                    TextureObj* t = textures_.get(c.src.texture.id);
                    if (!t) return raise("copy_texture_to_buffer names an unknown texture");
                    std::vector<VkImageMemoryBarrier2> images;
                    transition(*t, c.src.mip, 1, c.src.layer, c.extent.layers,
                               VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, images);
                    barrier(cb, images);
                    VkBufferImageCopy region =
                        image_copy(*t, c.src, c.dst.bytes_per_row, c.dst.rows_per_image, c.extent);
                    region.bufferOffset = c.dst.offset;
                    vkCmdCopyImageToBuffer(cb, t->image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                                           buffer_of(c.dst.buffer), 1, &region);
                },
                [&](const cmd::ClearBuffer& c) {
                    barrier(cb, {});
                    vkCmdFillBuffer(cb, buffer_of(c.buffer), c.offset, c.size ? c.size : VK_WHOLE_SIZE, 0);
                },
                [&](const cmd::WriteTimestamp& c) { write_timestamp(c.query_set, c.index); },
                [&](const cmd::ResolveQuerySet& c) {
                    QueryObj* q = query_sets_.get(c.query_set.id);
                    if (!q) return raise("resolve_query_set names an unknown query set");
                    barrier(cb, {});
                    vkCmdCopyQueryPoolResults(cb, q->pool, c.first, c.count, buffer_of(c.dst), c.dst_offset,
                                              8, VK_QUERY_RESULT_64_BIT | VK_QUERY_RESULT_WAIT_BIT);
                },
                [&](const cmd::PushDebugGroup& c) { begin_label(cb, c.label); },
                [&](const cmd::PopDebugGroup&) {
                    end_label(cb);
                },
                [&](const cmd::BeginComputePass& c) {
                    std::vector<VkImageMemoryBarrier2> images;
                    prepare(i, images);
                    barrier(cb, images);
                    pass = {};
                    pass.timestamps = c.timestamps;
                    if (c.timestamps && c.timestamps->begin_index)
                        write_timestamp(c.timestamps->query_set, *c.timestamps->begin_index);
                    begin_label(cb, c.label);
                },
                [&](const cmd::BeginRenderPass& c) {
                    std::vector<VkImageMemoryBarrier2> images;
                    prepare(i, images);
                    std::vector<VkRenderingAttachmentInfo> colors;
                    VkRenderingAttachmentInfo depth{VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO};
                    VkExtent2D extent{1, 1};
                    auto attach = [&](TextureView v, VkImageLayout layout, VkRenderingAttachmentInfo& info) {
                        ViewObj* view = views_.get(v.id);
                        TextureObj* t = view ? textures_.get(view->texture) : nullptr;
                        if (!t) return raise("Render pass attachment names an unknown view");
                        transition(*t, view->base_mip, 1, view->base_layer, 1, layout, images);
                        info.imageView = view->view;
                        info.imageLayout = layout;
                        extent = {std::max(1u, t->desc.width >> view->base_mip),
                                  std::max(1u, t->desc.height >> view->base_mip)};
                    };
                    for (const auto& color : c.colors) {
                        VkRenderingAttachmentInfo info{VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO};
                        attach(color.view, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, info);
                        info.loadOp = color.load == LoadOp::Clear ? VK_ATTACHMENT_LOAD_OP_CLEAR
                                                                  : VK_ATTACHMENT_LOAD_OP_LOAD;
                        info.storeOp = color.store == StoreOp::Store ? VK_ATTACHMENT_STORE_OP_STORE
                                                                     : VK_ATTACHMENT_STORE_OP_DONT_CARE;
                        for (int k = 0; k < 4; ++k)
                            info.clearValue.color.float32[k] = static_cast<float>(color.clear[k]);
                        colors.push_back(info);
                    }
                    if (c.depth) {
                        attach(c.depth->view, VK_IMAGE_LAYOUT_DEPTH_ATTACHMENT_OPTIMAL, depth);
                        depth.loadOp = c.depth->load == LoadOp::Clear ? VK_ATTACHMENT_LOAD_OP_CLEAR
                                                                      : VK_ATTACHMENT_LOAD_OP_LOAD;
                        depth.storeOp = c.depth->store == StoreOp::Store ? VK_ATTACHMENT_STORE_OP_STORE
                                                                         : VK_ATTACHMENT_STORE_OP_DONT_CARE;
                        depth.clearValue.depthStencil = {c.depth->clear, 0};
                    }
                    barrier(cb, images);
                    pass = {};
                    pass.render = true;
                    pass.bind_point = VK_PIPELINE_BIND_POINT_GRAPHICS;
                    pass.timestamps = c.timestamps;
                    if (c.timestamps && c.timestamps->begin_index)
                        write_timestamp(c.timestamps->query_set, *c.timestamps->begin_index);
                    begin_label(cb, c.label);
                    VkRenderingInfo info{VK_STRUCTURE_TYPE_RENDERING_INFO};
                    info.renderArea = {{0, 0}, extent};
                    info.layerCount = 1;
                    info.colorAttachmentCount = static_cast<uint32_t>(colors.size());
                    info.pColorAttachments = colors.data();
                    if (c.depth) info.pDepthAttachment = &depth;
                    vkCmdBeginRendering(cb, &info);
                    // Clip-space y points up, as in WebGPU: a viewport of negative height.
                    VkViewport viewport{0.0f,
                                        static_cast<float>(extent.height),
                                        static_cast<float>(extent.width),
                                        -static_cast<float>(extent.height),
                                        0.0f,
                                        1.0f};
                    vkCmdSetViewport(cb, 0, 1, &viewport);
                    VkRect2D scissor{{0, 0}, extent};
                    vkCmdSetScissor(cb, 0, 1, &scissor);
                    const float zero[4] = {0, 0, 0, 0};
                    vkCmdSetBlendConstants(cb, zero);
                },
                [&](const cmd::EndPass&) {
                    if (pass.render) vkCmdEndRendering(cb);
                    end_label(cb);
                    if (pass.timestamps && pass.timestamps->end_index)
                        write_timestamp(pass.timestamps->query_set, *pass.timestamps->end_index);
                    pass = {};
                },
                [&](const cmd::SetComputePipeline& c) {
                    PipelineObj* p = compute_pipelines_.get(c.pipeline.id);
                    if (!p) return raise("set_pipeline names an unknown compute pipeline");
                    recording_first_use_ |= !std::exchange(p->used, true);
                    vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_COMPUTE, p->pipeline);
                    if (pass.layout != p->layout) pass.dirty = 0xF;
                    pass.layout = p->layout;
                },
                [&](const cmd::SetRenderPipeline& c) {
                    PipelineObj* p = render_pipelines_.get(c.pipeline.id);
                    if (!p) return raise("set_pipeline names an unknown render pipeline");
                    recording_first_use_ |= !std::exchange(p->used, true);
                    vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, p->pipeline);
                    if (pass.layout != p->layout) pass.dirty = 0xF;
                    pass.layout = p->layout;
                },
                [&](const cmd::SetBindGroup& c) {
                    GroupObj* g = groups_.get(c.group.id);
                    if (!g || c.index >= 4) return raise("set_bind_group names an unknown bind group");
                    pass.sets[c.index] = g->set;
                    pass.offsets[c.index] = c.dynamic_offsets;
                    pass.dirty |= 1u << c.index;
                },
                [&](const cmd::SetVertexBuffer& c) {
                    VkBuffer b = buffer_of(c.buffer);
                    VkDeviceSize offset = c.offset;
                    vkCmdBindVertexBuffers(cb, c.slot, 1, &b, &offset);
                },
                [&](const cmd::SetIndexBuffer& c) {
                    vkCmdBindIndexBuffer(
                        cb, buffer_of(c.buffer), c.offset,
                        c.format == IndexFormat::Uint16 ? VK_INDEX_TYPE_UINT16 : VK_INDEX_TYPE_UINT32);
                },
                [&](const cmd::SetBlendConstant& c) { vkCmdSetBlendConstants(cb, c.color.data()); },
                [&](const cmd::Dispatch& c) {
                    flush_groups();
                    if (c.base_x == 0 && c.base_y == 0 && c.base_z == 0)
                        vkCmdDispatch(cb, c.x, c.y, c.z);
                    else
                        vkCmdDispatchBase(cb, c.base_x, c.base_y, c.base_z, c.x, c.y, c.z);
                },
                [&](const cmd::DispatchIndirect& c) {
                    flush_groups();
                    vkCmdDispatchIndirect(cb, buffer_of(c.buffer), c.offset);
                },
                [&](const cmd::Draw& c) {
                    flush_groups();
                    vkCmdDraw(cb, c.vertices, c.instances, c.first_vertex, c.first_instance);
                },
                [&](const cmd::DrawIndexed& c) {
                    flush_groups();
                    vkCmdDrawIndexed(cb, c.indices, c.instances, c.first_index, c.base_vertex,
                                     c.first_instance);
                },
                [&](const cmd::DrawIndirect& c) {
                    flush_groups();
                    vkCmdDrawIndirect(cb, buffer_of(c.buffer), c.offset, 1, 16);
                },
                [&](const cmd::DrawIndexedIndirect& c) {
                    flush_groups();
                    vkCmdDrawIndexedIndirect(cb, buffer_of(c.buffer), c.offset, 1, 20);
                },
                [&](const cmd::BuildBlas& c) { record_blas(cb, c); },
                [&](const cmd::BuildTlas& c) { record_tlas(cb, c); },
                [&](const cmd::TransitionResources& c) { record_transition(cb, c); },
                [&](const cmd::Native& c) {
                    begin_label(cb, c.label);
                    if (c.record) c.record(cb);
                    end_label(cb);
                },
            },
            commands[i]);
    }
    end_label(cb);
}

void VulkanDevice::record_blas(VkCommandBuffer cb, const cmd::BuildBlas& c) {
    AccelObj* target = accels_.get(c.target.id);
    if (!target || !rt_.loaded()) return raise("BLAS build names an unknown acceleration structure");
    VkDeviceAddress boxes = 0;
    if (!c.boxes.empty()) {
        auto box_buffer =
            frame_buffer(c.boxes.size() * sizeof(VkAabbPositionsKHR),
                         VK_BUFFER_USAGE_ACCELERATION_STRUCTURE_BUILD_INPUT_READ_ONLY_BIT_KHR, true);
        if (!box_buffer) return raise(box_buffer.error().one_line());
        for (size_t i = 0; i < c.boxes.size(); ++i)
            std::memcpy(box_buffer->mapped + i * sizeof(VkAabbPositionsKHR), c.boxes[i].bounds.data(),
                        sizeof(VkAabbPositionsKHR));
        boxes = buffer_address(box_buffer->buffer);
    }
    BlasGeometries geometries =
        blas_geometries(c.triangles, c.boxes, boxes, [&](Buffer b) -> VkDeviceAddress {
            BufferObj* obj = buffers_.get(b.id);
            return obj ? buffer_address(obj->buffer) : 0;
        });
    auto scratch = frame_buffer(target->build_scratch, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT, false);
    if (!scratch) return raise(scratch.error().one_line());
    barrier(cb, {});  // position writes before the build reads them
    auto info = build_info(VK_ACCELERATION_STRUCTURE_TYPE_BOTTOM_LEVEL_KHR, geometries.geometries);
    info.dstAccelerationStructure = target->handle;
    info.scratchData.deviceAddress = buffer_address(scratch->buffer);
    const VkAccelerationStructureBuildRangeInfoKHR* ranges = geometries.ranges.data();
    rt_.build(cb, 1, &info, &ranges);
    accel_build_barrier(cb);
}

void VulkanDevice::record_tlas(VkCommandBuffer cb, const cmd::BuildTlas& c) {
    AccelObj* target = accels_.get(c.target.id);
    if (!target || !rt_.loaded()) return raise("TLAS build names an unknown acceleration structure");
    std::vector<VkDeviceAddress> addresses;
    for (const cmd::AccelInstance& instance : c.instances) {
        AccelObj* blas = accels_.get(instance.blas.id);
        addresses.push_back(blas ? blas->address : 0);
    }
    const auto records = vk_instances(c.instances, addresses);
    auto instances = frame_buffer(records.size() * sizeof(VkAccelerationStructureInstanceKHR),
                                  VK_BUFFER_USAGE_ACCELERATION_STRUCTURE_BUILD_INPUT_READ_ONLY_BIT_KHR, true);
    auto scratch = frame_buffer(target->build_scratch, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT, false);
    if (!instances || !scratch) return raise("Allocating the TLAS build buffers failed");
    std::memcpy(instances->mapped, records.data(),
                records.size() * sizeof(VkAccelerationStructureInstanceKHR));
    const VkAccelerationStructureGeometryKHR geometry = tlas_geometry(buffer_address(instances->buffer));
    auto info = build_info(VK_ACCELERATION_STRUCTURE_TYPE_TOP_LEVEL_KHR, std::span(&geometry, 1));
    info.dstAccelerationStructure = target->handle;
    info.scratchData.deviceAddress = buffer_address(scratch->buffer);
    const VkAccelerationStructureBuildRangeInfoKHR range{static_cast<uint32_t>(records.size()), 0, 0, 0};
    const VkAccelerationStructureBuildRangeInfoKHR* ranges = &range;
    rt_.build(cb, 1, &info, &ranges);
    accel_build_barrier(cb);
}

void VulkanDevice::record_transition(VkCommandBuffer cb, const cmd::TransitionResources& c) {
    std::vector<VkImageMemoryBarrier2> images;
    for (const cmd::TextureState& state : c.textures) {
        TextureObj* t = textures_.get(state.texture.id);
        if (!t) return raise("A state transition names an unknown texture");
        transition(*t, 0, t->desc.mip_levels, 0, t->desc.layers, explicit_layout(state.usage), images);
    }
    barrier(cb, images);
}

// ---------------------------------------------------------------------------------------------
// 4. Polling, mapping, device loss
// ---------------------------------------------------------------------------------------------

std::variant<PollStatus, PollError> VulkanDevice::poll(PollMode mode, std::optional<SubmissionIndex> until,
                                                       uint32_t timeout_ms) {
    std::lock_guard lock(mutex_);
    if (lost_) return PollError{PollErrorKind::Device, fmt::format("GPU device lost: {}", lost_message_)};
    if (until && *until > last_submitted_)
        return PollError{
            PollErrorKind::WrongSubmission,
            fmt::format("Waited for submission index {}, but the last successful submission is {}", *until,
                        last_submitted_)};
    const SubmissionIndex target = until.value_or(last_submitted_);
    if (mode == PollMode::Wait && target > completed_) {
        auto it =
            std::find_if(in_flight_.begin(), in_flight_.end(), [&](auto& f) { return f.index >= target; });
        if (it != in_flight_.end()) {
            VkResult r = vkWaitForFences(device_, 1, &it->fence, VK_TRUE, uint64_t{timeout_ms} * 1000000u);
            if (r == VK_TIMEOUT)
                return PollError{
                    PollErrorKind::Timeout,
                    fmt::format("Waiting for submission {} timed out after {} ms", target, timeout_ms)};
            if (r != VK_SUCCESS) {
                lose(fmt::format("vkWaitForFences failed: {}", vk_result_name(r)));
                return PollError{PollErrorKind::Device, fmt::format("GPU device lost: {}", lost_message_)};
            }
        }
    }
    while (!in_flight_.empty()) {
        VkResult r = vkGetFenceStatus(device_, in_flight_.front().fence);
        if (r == VK_NOT_READY) break;
        if (r != VK_SUCCESS) {
            lose(fmt::format("vkGetFenceStatus failed: {}", vk_result_name(r)));
            return PollError{PollErrorKind::Device, fmt::format("GPU device lost: {}", lost_message_)};
        }
        completed_ = in_flight_.front().index;
        release_flight(in_flight_.front());
        in_flight_.pop_front();
    }
    if (in_flight_.empty()) completed_ = last_submitted_;

    // Callbacks may map, submit or destroy again: take the due ones out first.
    std::vector<MapRequest> maps;
    std::erase_if(map_requests_, [&](MapRequest& m) {
        if (m.after > completed_) return false;
        maps.push_back(std::move(m));
        return true;
    });
    for (auto& m : maps) {
        BufferObj* b = buffers_.get(m.buffer);
        if (b)
            m.callback(std::span<const std::byte>(b->mapped + m.offset, m.size));
        else
            m.callback(make_error("The buffer was destroyed before its mapping finished"));
    }
    std::vector<std::function<void()>> done;
    std::erase_if(done_callbacks_, [&](auto& entry) {
        if (entry.first > completed_) return false;
        done.push_back(std::move(entry.second));
        return true;
    });
    for (auto& callback : done) callback();
    std::vector<std::function<void()>> released;
    std::erase_if(graveyard_, [&](auto& entry) {
        if (entry.first > completed_) return false;
        released.push_back(std::move(entry.second));
        return true;
    });
    for (auto& release : released) release();
    return PollStatus{completed_ == last_submitted_};
}

void VulkanDevice::await_submission(SubmissionIndex index, uint32_t timeout_ms) {
    VkFence fence = VK_NULL_HANDLE;
    {
        std::lock_guard lock(mutex_);
        if (lost_ || index <= completed_) return;
        auto it =
            std::find_if(in_flight_.begin(), in_flight_.end(), [&](auto& f) { return f.index >= index; });
        if (it == in_flight_.end()) return;
        fence = it->fence;
        ++awaited_fences_[fence];
    }
    // A failed wait shows in the next poll, which reads the fence under the lock.
    (void)vkWaitForFences(device_, 1, &fence, VK_TRUE, uint64_t{timeout_ms} * 1000000u);
    std::lock_guard lock(mutex_);
    if (--awaited_fences_[fence] != 0) return;
    awaited_fences_.erase(fence);
    if (auto doomed = std::find(doomed_fences_.begin(), doomed_fences_.end(), fence);
        doomed != doomed_fences_.end()) {
        vkDestroyFence(device_, fence, nullptr);
        doomed_fences_.erase(doomed);
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// 5. Device creation
// ---------------------------------------------------------------------------------------------

NativeDevice VulkanInstance::native_adapter(const Adapter& adapter) const {
    if (adapter.index >= physical.size()) return {};
    return {
        instance, physical[adapter.index], nullptr, nullptr, reinterpret_cast<void*>(&vkGetInstanceProcAddr),
        {}};
}

Result<std::unique_ptr<Device>> VulkanInstance::create_device(const Adapter& adapter,
                                                              const DeviceRequest& request) {
    if (adapter.index >= physical.size()) return make_error("Unknown adapter");
    const Adapter& known = adapter_list[adapter.index];
    if ((request.features & ~known.features) != 0)
        return make_error("The device request asks for features adapter {} lacks", known.info.name);
    if ((request.features & Feature::RayQuery) && !request.experimental_features)
        return make_error("Ray queries are experimental and need the request's opt-in");
    const Limits& have = known.limits;
    const Limits& want = request.limits;
    if (want.max_storage_buffer_binding_size > have.max_storage_buffer_binding_size ||
        want.max_texel_buffer_elements > have.max_texel_buffer_elements ||
        want.max_buffer_size > have.max_buffer_size ||
        want.max_texture_dimension_2d > have.max_texture_dimension_2d ||
        want.max_texture_array_layers > have.max_texture_array_layers ||
        want.max_storage_textures_per_shader_stage > have.max_storage_textures_per_shader_stage ||
        want.max_vertex_attributes > have.max_vertex_attributes ||
        want.max_blas_primitive_count > have.max_blas_primitive_count ||
        want.max_blas_geometry_count > have.max_blas_geometry_count ||
        want.max_tlas_instance_count > have.max_tlas_instance_count ||
        want.max_acceleration_structures_per_shader_stage > have.max_acceleration_structures_per_shader_stage)
        return make_error("The device request asks for limits beyond adapter {}", known.info.name);

    VkPhysicalDevice p = physical[adapter.index];
    uint32_t count = 0;
    vkGetPhysicalDeviceQueueFamilyProperties(p, &count, nullptr);
    std::vector<VkQueueFamilyProperties> families(count);
    vkGetPhysicalDeviceQueueFamilyProperties(p, &count, families.data());
    const int family = pick_queue_family(families);
    if (family < 0) return make_error("Adapter {} has no graphics and compute queue", known.info.name);

    VkPhysicalDeviceFeatures supported;
    vkGetPhysicalDeviceFeatures(p, &supported);
    VkPhysicalDeviceFeatures2 features{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2};
    features.features.independentBlend = supported.independentBlend;
    const bool anisotropy = (request.features & Feature::SamplerAnisotropy) && supported.samplerAnisotropy;
    features.features.samplerAnisotropy = anisotropy;
    features.features.fragmentStoresAndAtomics = supported.fragmentStoresAndAtomics;
    features.features.vertexPipelineStoresAndAtomics = supported.vertexPipelineStoresAndAtomics;
    VkPhysicalDeviceVulkan13Features v13{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES};
    v13.synchronization2 = VK_TRUE;
    v13.dynamicRendering = VK_TRUE;
    v13.shaderZeroInitializeWorkgroupMemory = VK_TRUE;
    v13.maintenance4 = VK_TRUE;
    VkPhysicalDeviceVulkan12Features v12{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES};
    v12.timelineSemaphore = VK_TRUE;  // core in 1.2; the queue holds of ZEREL_FIRST_USE_HOLD_MS wait on one
    VkPhysicalDeviceAccelerationStructureFeaturesKHR as{
        VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_ACCELERATION_STRUCTURE_FEATURES_KHR};
    VkPhysicalDeviceRayQueryFeaturesKHR rq{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_RAY_QUERY_FEATURES_KHR};
    features.pNext = &v13;
    v13.pNext = &v12;
    std::vector<const char*> extensions;
    if (request.features & Feature::RayQuery) {
        v12.bufferDeviceAddress = VK_TRUE;
        as.accelerationStructure = VK_TRUE;
        rq.rayQuery = VK_TRUE;
        v12.pNext = &as;
        as.pNext = &rq;
        extensions = {VK_KHR_ACCELERATION_STRUCTURE_EXTENSION_NAME, VK_KHR_RAY_QUERY_EXTENSION_NAME,
                      VK_KHR_DEFERRED_HOST_OPERATIONS_EXTENSION_NAME};
    }
    // Buffer device addresses are core in Vulkan 1.2; the runtime's own list is appended once.
    for (const std::string& name : request.extensions)
        if (std::none_of(extensions.begin(), extensions.end(), [&](const char* e) { return name == e; }))
            extensions.push_back(name.c_str());

    const float priority = 1.0f;
    VkDeviceQueueCreateInfo queue{VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO};
    queue.queueFamilyIndex = static_cast<uint32_t>(family);
    queue.queueCount = 1;
    queue.pQueuePriorities = &priority;
    VkDeviceCreateInfo info{VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO};
    info.pNext = &features;
    info.queueCreateInfoCount = 1;
    info.pQueueCreateInfos = &queue;
    info.enabledExtensionCount = static_cast<uint32_t>(extensions.size());
    info.ppEnabledExtensionNames = extensions.data();
    VkDevice device = VK_NULL_HANDLE;
    if (VkResult r = vkCreateDevice(p, &info, nullptr, &device); r != VK_SUCCESS)
        return make_error("vkCreateDevice failed for {}: {}", known.info.name, vk_result_name(r));
    auto result =
        std::make_unique<VulkanDevice>(*this, p, device, static_cast<uint32_t>(family), known, request);
    result->anisotropy_ = anisotropy;
    return std::unique_ptr<Device>(std::move(result));
}

}  // namespace zerel::gpu
