// The Vulkan 1.3 device behind the GPU layer: creating, destroying and updating its objects, and
// creating the device (VulkanInstance::create_device). Submission is in vulkan_submission.cpp.
#include "render/gpu/vulkan_device.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>

#include "core/thread/named_thread.h"
#include "render/gpu/shader_compiler.h"
#include "render/gpu/spirv_cache.h"
#include "render/gpu/spirv_uniform_blocks.h"
#include "render/gpu/vulkan_formats.h"

namespace zerel::gpu {

namespace {

// Lavapipe (Mesa 22.3) specialises a shader on the uniform-block words that steer its branches: each
// bind with such a block compiles a fresh shader it never frees, about 2 MB a rendered frame. It does
// not do so for storage buffers, so on that driver uniform blocks become read-only storage blocks.
bool rewrites_uniform_blocks(VkPhysicalDevice physical) {
    VkPhysicalDeviceDriverProperties driver{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DRIVER_PROPERTIES};
    VkPhysicalDeviceProperties2 props{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2};
    // Chaining `driver` into `pNext` makes the one query fill both structs. The test looks at the
    // driver id alone, so Lavapipe of any version takes the storage-block path.
    props.pNext = &driver;
    vkGetPhysicalDeviceProperties2(physical, &props);
    return driver.driverID == VK_DRIVER_ID_MESA_LLVMPIPE;
}

// Specialisation data for the named constants, typed by the override-constant table.
struct Specialisation {
    // Entry i describes word i of `data`: two constants give offsets 0 and 4 and a data size of 8.
    // Bools take a full word as well, because Vulkan reads a boolean constant as a 4-byte
    // VkBool32.
    std::vector<VkSpecializationMapEntry> entries;
    std::vector<uint32_t> data;
    // Points into the two vectors above, so this object must outlive the pipeline creation that
    // reads it, and a copy would still point at the original's storage.
    VkSpecializationInfo info{};

    // Resolves each name to its slot's constant id and appends one entry and one word for it. An
    // unknown name stops the build with an error and leaves `info` unset. With no constants,
    // `info` describes zero entries, which Vulkan accepts as no specialisation.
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
                    // The fraction is dropped: 2.9 becomes 2. `specialise_spirv` converts with the
                    // same cast, so both routes give the shader the same number.
                    word = static_cast<uint32_t>(value);
                    break;
                case ConstantKind::F32: {
                    // Narrowed to float first, then its bits are copied: 1.0 is stored as
                    // 0x3f800000. Converting the value straight to an integer would hand the
                    // shader a different bit pattern.
                    const float f = static_cast<float>(value);
                    std::memcpy(&word, &f, 4);
                    break;
                }
            }
            entries.push_back({slot->constant_id, static_cast<uint32_t>(data.size() * 4), 4});
            data.push_back(word);
        }
        // The pointers are taken after the loop because each `push_back` above may move the
        // vectors' storage.
        info.mapEntryCount = static_cast<uint32_t>(entries.size());
        info.pMapEntries = entries.data();
        info.dataSize = data.size() * 4;
        info.pData = data.data();
        return {};
    }
};

}  // namespace

// Builds the text that identifies one compiled form in the driver's cache: an optional
// "specialised:" prefix, the 16 UUID bytes as 32 hex digits, a colon, then "name=value;" for each
// constant in the order given. `warm_up_job` writes marks under this text and
// `code_kept_in_caches` looks them up, so both must pass the same inputs. The same constants in
// another order give another text.
std::string driver_code_text(const std::vector<OverrideConstant>& constants,
                             const std::array<uint8_t, 16>& driver, bool specialised) {
    std::string text = specialised ? "specialised:" : "";
    for (const uint8_t byte : driver) text += fmt::format("{:02x}", byte);
    text += ':';
    for (const auto& [name, value] : constants) text += fmt::format("{}={};", name, value);
    return text;
}

// One mutex for the whole process, shared by its devices. It is allocated once and not destroyed,
// so code that runs while static objects are being torn down can still lock it. Being recursive,
// it lets a thread that holds it lock it again.
std::recursive_mutex& command_labels() {
    static auto* const mutex = new std::recursive_mutex;
    return *mutex;
}

VulkanDevice::VulkanDevice(VulkanInstance& instance, VkPhysicalDevice physical, VkDevice device,
                           uint32_t family, const Adapter& adapter, const DeviceRequest& request)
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
    // `create_device` requests one queue from this family, so index 0 is the only valid one.
    vkGetDeviceQueue(device_, family_, 0, &queue_);
    VkPhysicalDeviceProperties props;
    vkGetPhysicalDeviceProperties(physical_, &props);
    timestamp_period_ = props.limits.timestampPeriod;
    // This flag has to be the same for shader modules, descriptor types and buffer usage:
    // `make_module`, `create_bind_group_layout`, `create_bind_group` and `create_buffer` all read
    // it. If one of them disagreed, a shader would expect a storage buffer where a uniform buffer
    // is bound.
    uniforms_as_storage_ = rewrites_uniform_blocks(physical_);
    // Read once and kept, since `allocate` searches these memory types for each allocation.
    vkGetPhysicalDeviceMemoryProperties(physical_, &memory_);
    VkCommandPoolCreateInfo pool{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
    // Lets command buffers from this pool be reset one by one instead of resetting the whole pool.
    pool.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
    pool.queueFamilyIndex = family_;
    vkCreateCommandPool(device_, &pool, nullptr, &command_pool_);
    // ZEREL_SPECIALISE_SPIRV=0 hands the driver whole modules (measurements).
    const char* specialise = std::getenv("ZEREL_SPECIALISE_SPIRV");
    // Specialising here is limited to CPU devices, and only the exact text "0" turns it off; an
    // unset variable or any other value leaves it on. The flag also becomes part of the
    // driver-code marks, so marks made with it on do not count with it off.
    specialises_ =
        adapter_.info.device_type == DeviceType::Cpu && !(specialise && std::string_view(specialise) == "0");
    // ZEREL_PIPELINE_LOG: each pipeline's creation on standard error, to tell which one a later start
    // compiled that an earlier one had not.
    logs_pipelines_ = std::getenv("ZEREL_PIPELINE_LOG") != nullptr;
    // Text that `first_use_hold` does not accept leaves `holds_` empty, as if the variable were
    // unset.
    if (const char* hold_text = std::getenv("ZEREL_FIRST_USE_HOLD_MS"))
        if (const auto hold = first_use_hold(hold_text)) holds_.emplace(device_, *hold);
    // Without the RayQuery feature `rt_` stays unloaded, which is what
    // `create_acceleration_structure` tests before it calls through it.
    if (features_ & Feature::RayQuery) rt_ = load_ray_tracing_calls(device_);
    // The label and naming functions belong to an instance extension. Without it the pointers stay
    // null, and `name` returns at once.
    if (instance.debug_utils) {
        set_name_ = reinterpret_cast<PFN_vkSetDebugUtilsObjectNameEXT>(
            vkGetInstanceProcAddr(instance.instance, "vkSetDebugUtilsObjectNameEXT"));
        begin_label_ = reinterpret_cast<PFN_vkCmdBeginDebugUtilsLabelEXT>(
            vkGetInstanceProcAddr(instance.instance, "vkCmdBeginDebugUtilsLabelEXT"));
        end_label_ = reinterpret_cast<PFN_vkCmdEndDebugUtilsLabelEXT>(
            vkGetInstanceProcAddr(instance.instance, "vkCmdEndDebugUtilsLabelEXT"));
    }
}

// Tears down in dependency order: first the warm-up twins, then the queue is drained, then
// deferred releases, unfinished recordings and live objects go, and last the command pool and the
// device that own what remains. Vulkan objects must be gone before vkDestroyDevice and must not be
// in use by the queue when they are destroyed.
VulkanDevice::~VulkanDevice() {
    for (const std::shared_ptr<WarmUpTwin>& twin : twins_) {
        // Twins are made on first need by `warm_up_job`, so either slot may be empty.
        if (!twin) continue;
        // A job still compiling on the twin keeps it, and the instance, to the process's end.
        std::unique_lock warming(twin->mutex, std::try_to_lock);
        // A job that has not started yet holds its own reference to the twin. It checks this flag
        // under the twin's mutex before it touches the device, so after the reset below it returns
        // Cancelled instead of using a null device.
        twin->cancel = true;
        // Holding the mutex proves that no job is running on the twin, so its device can be
        // destroyed here. Waiting for the lock instead would stall shutdown for as long as a
        // shader compiles.
        if (warming.owns_lock()) {
            twin->device.reset();
        } else {
            twin->abandoned = true;
            keep_vulkan_instance();
        }
    }
    // Must come before the wait below: work the queue is still holding back would keep
    // vkDeviceWaitIdle from returning.
    if (holds_) holds_->release_all();
    std::lock_guard lock(mutex_);
    vkDeviceWaitIdle(device_);
    // The holds are destroyed after the wait because the queue may still have been using them
    // until then.
    holds_.reset();
    // A device that was already lost does not get a second notice with the reason Destroyed.
    if (!lost_ && lost_callback_) lost_callback_(DeviceLostReason::Destroyed, "");
    // Runs the releases that were put off. After the idle wait their submission index no longer
    // matters.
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
    render_pipelines_.for_each_live([&](PipelineObj& p) { vkDestroyPipeline(device_, p.pipeline, nullptr); });
    query_sets_.for_each_live([&](QueryObj& q) { vkDestroyQueryPool(device_, q.pool, nullptr); });
    caches_.for_each_live([&](VkPipelineCache& c) { vkDestroyPipelineCache(device_, c, nullptr); });
    {
        // Taken while `mutex_` is already held, so code that needs both locks should take them in
        // this order.
        const std::lock_guard labels(command_labels());  // frees the pool's buffers
        vkDestroyCommandPool(device_, command_pool_, nullptr);
    }
    vkDestroyDevice(device_, nullptr);
}

// Creates a zero-filled buffer. A MapRead buffer lives in mapped host memory and is cleared at
// once by the CPU; any other is cleared by a fill recorded in the pending command buffer.
// `write_buffer` records its copies after a barrier in the pending commands too, so a write made
// after creation lands on top of the zeros.
Buffer VulkanDevice::create_buffer(const BufferDesc& desc) {
    std::lock_guard lock(mutex_);
    if (desc.size == 0) return report<Buffer>("Buffer {} has size 0", desc.label);
    const bool host = desc.usage & BufferUsage::MapRead;
    VkBufferUsageFlags usage = vk_buffer_usage(desc.usage);
    // With uniform blocks rewritten as storage blocks, this buffer will be bound through a
    // storage-buffer descriptor, and Vulkan demands the matching usage bit at creation.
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

// Creates a one-sample 2D image in device-local memory and records a clear of every mip and layer,
// so its first contents are zeros instead of undefined data. A failure after the image exists
// destroys it before reporting.
Texture VulkanDevice::create_texture(const TextureDesc& desc) {
    std::lock_guard lock(mutex_);
    VkImageCreateInfo info{VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO};
    info.imageType = VK_IMAGE_TYPE_2D;
    info.format = vk_format(desc.format);
    info.extent = {desc.width, desc.height, 1};
    info.mipLevels = desc.mip_levels;
    info.arrayLayers = desc.layers;
    info.samples = VK_SAMPLE_COUNT_1_BIT;
    info.tiling = VK_IMAGE_TILING_OPTIMAL;
    // Set whatever the caller asks for; `write_texture` relies on the same bit for its copies.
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
    // Device-local memory is a requirement here, not a preference: if no type has it, the texture
    // fails. `make_buffer` by contrast only prefers it.
    auto memory = allocate(req, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, 0);
    if (!memory) {
        vkDestroyImage(device_, obj.image, nullptr);
        return report<Texture>("Creating texture {}: {}", desc.label, memory.error().one_line());
    }
    obj.memory = *memory;
    vkBindImageMemory(device_, obj.image, obj.memory, 0);
    name(VK_OBJECT_TYPE_IMAGE, reinterpret_cast<uint64_t>(obj.image), desc.label);
    // One tracked layout per mip of each layer: 3 mips and 2 layers give 6 entries, all undefined
    // at first. Barriers need the layout a subresource is really in, and parts of one texture can
    // differ.
    obj.layouts.assign(static_cast<size_t>(desc.mip_levels) * desc.layers, VK_IMAGE_LAYOUT_UNDEFINED);

    VkCommandBuffer cb = pending();
    std::vector<VkImageMemoryBarrier2> images;
    // Clearing needs the transfer-destination layout, so the whole image is moved there before
    // either clear command is recorded.
    transition(obj, 0, desc.mip_levels, 0, desc.layers, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, images);
    barrier(cb, images);
    VkImageSubresourceRange range{aspect_of(desc.format), 0, desc.mip_levels, 0, desc.layers};
    if (is_depth_format(desc.format)) {
        VkClearDepthStencilValue zero{0.0f, 0};
        vkCmdClearDepthStencilImage(cb, obj.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &zero, 1, &range);
    } else {
        VkClearColorValue zero{};
        vkCmdClearColorImage(cb, obj.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &zero, 1, &range);
    }
    return Texture{textures_.add(std::move(obj))};
}

// Makes a view on a range of mips and layers. The view stores the texture's id, not a pointer, so
// users such as `native_image` look the texture up again and notice when it is gone.
TextureView VulkanDevice::create_view(Texture texture, const TextureViewDesc& desc) {
    std::lock_guard lock(mutex_);
    TextureObj* t = textures_.get(texture.id);
    if (!t) return report<TextureView>("View {} names an unknown texture", desc.label);
    ViewObj obj;
    obj.texture = texture.id;
    obj.base_mip = desc.base_mip;
    // A count of 0 means the rest: a texture with 5 mips and `base_mip` 2 gives 3. The resolved
    // numbers are stored, since `create_bind_group` copies them into warm-up shapes. `base_mip`
    // must not exceed the texture's mip count, or the subtraction wraps; layers follow the same
    // rule.
    obj.mips = desc.mip_count ? desc.mip_count : t->desc.mip_levels - desc.base_mip;
    obj.base_layer = desc.base_layer;
    obj.layers = desc.layer_count ? desc.layer_count : t->desc.layers - desc.base_layer;
    VkImageViewCreateInfo info{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
    info.image = t->image;
    info.viewType =
        desc.dimension == ViewDimension::D2Array ? VK_IMAGE_VIEW_TYPE_2D_ARRAY : VK_IMAGE_VIEW_TYPE_2D;
    info.format = vk_format(t->desc.format);
    info.subresourceRange = {aspect_of(t->desc.format), obj.base_mip, obj.mips, obj.base_layer, obj.layers};
    if (VkResult r = vkCreateImageView(device_, &info, nullptr, &obj.view); r != VK_SUCCESS)
        return report<TextureView>("Creating view {}: {}", desc.label, vk_result_name(r));
    name(VK_OBJECT_TYPE_IMAGE_VIEW, reinterpret_cast<uint64_t>(obj.view), desc.label);
    return TextureView{views_.add(obj)};
}

Sampler VulkanDevice::create_sampler(const SamplerDesc& desc) {
    std::lock_guard lock(mutex_);
    VkSamplerCreateInfo info{VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO};
    info.magFilter = vk_filter(desc.mag_filter);
    info.minFilter = vk_filter(desc.min_filter);
    info.mipmapMode = vk_mipmap_mode(desc.mipmap_filter);
    info.addressModeU = vk_address(desc.address_u);
    info.addressModeV = vk_address(desc.address_v);
    info.addressModeW = vk_address(desc.address_w);
    info.minLod = desc.lod_min;
    info.maxLod = desc.lod_max;
    // Both conditions are needed: Vulkan forbids enabling anisotropy on a sampler unless the
    // device was created with that feature. `create_device` sets `anisotropy_` after the
    // constructor has run. Without it the sampler is made with plain filtering and no error.
    info.anisotropyEnable = desc.anisotropy > 1 && anisotropy_;
    info.maxAnisotropy = static_cast<float>(desc.anisotropy);
    // The value Always is just a filler for samplers without a comparison, since the driver
    // ignores the operation while the enable flag is off.
    info.compareEnable = desc.compare.has_value();
    info.compareOp = vk_compare(desc.compare.value_or(CompareFunction::Always));
    VkSampler sampler = VK_NULL_HANDLE;
    if (VkResult r = vkCreateSampler(device_, &info, nullptr, &sampler); r != VK_SUCCESS)
        return report<Sampler>("Creating sampler {}: {}", desc.label, vk_result_name(r));
    name(VK_OBJECT_TYPE_SAMPLER, reinterpret_cast<uint64_t>(sampler), desc.label);
    const Sampler made{samplers_.add(sampler)};
    // The description is kept beside the handle because `create_bind_group` copies it into the
    // group's shapes, from which a warm-up makes an equal sampler on another device.
    sampler_descs_[made.id] = desc;
    return made;
}

BindGroupLayout VulkanDevice::create_bind_group_layout(const BindGroupLayoutDesc& desc) {
    std::lock_guard lock(mutex_);
    std::vector<VkDescriptorSetLayoutBinding> bindings;
    // The descriptor type depends on `uniforms_as_storage_`, the flag that also decides whether
    // `make_module` rewrites the shader. `create_bind_group` derives its types by the same call,
    // so layout, pool and writes agree.
    for (const auto& e : desc.entries)
        bindings.push_back(
            {e.binding, vk_descriptor_type(e, uniforms_as_storage_), 1, vk_stages(e.stages), nullptr});
    VkDescriptorSetLayoutCreateInfo info{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
    info.bindingCount = static_cast<uint32_t>(bindings.size());
    info.pBindings = bindings.data();
    GroupLayoutObj obj;
    // Kept because `create_bind_group` finds the type of each binding here and `warm_up_job`
    // rebuilds the layout from it.
    obj.entries = desc.entries;
    if (VkResult r = vkCreateDescriptorSetLayout(device_, &info, nullptr, &obj.layout); r != VK_SUCCESS)
        return report<BindGroupLayout>("Creating bind group layout {}: {}", desc.label, vk_result_name(r));
    name(VK_OBJECT_TYPE_DESCRIPTOR_SET_LAYOUT, reinterpret_cast<uint64_t>(obj.layout), desc.label);
    return BindGroupLayout{group_layouts_.add(std::move(obj))};
}

BindGroup VulkanDevice::create_bind_group(const BindGroupDesc& desc) {
    std::lock_guard lock(mutex_);
    GroupLayoutObj* layout = group_layouts_.get(desc.layout.id);
    if (!layout) return report<BindGroup>("Bind group {} names an unknown layout", desc.label);
    // Counts descriptors by type: two storage buffers and a sampler give {storage, 2} and
    // {sampler, 1}. Where uniform blocks count as storage, the two kinds fall into one entry.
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
    // The writes keep pointers to these infos until vkUpdateDescriptorSets runs. A deque does not
    // move its elements when it grows at the end; a vector without reserved room would leave
    // earlier writes dangling.
    std::deque<VkDescriptorBufferInfo> buffer_infos;
    std::deque<VkDescriptorImageInfo> image_infos;
    std::deque<VkWriteDescriptorSetAccelerationStructureKHR> accel_infos;
    std::vector<VkWriteDescriptorSet> writes;
    for (const auto& entry : desc.entries) {
        auto le = std::find_if(layout->entries.begin(), layout->entries.end(),
                               [&](auto& e) { return e.binding == entry.binding; });
        if (le == layout->entries.end()) {
            // The pool, and any texel views made for earlier entries, belong to `obj`, which is
            // not in the table yet. Without this call an early return would leak them.
            release_group(obj);
            return report<BindGroup>("Bind group {} sets binding {}, which its layout lacks", desc.label,
                                     entry.binding);
        }
        VkWriteDescriptorSet write{VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
        write.dstSet = obj.set;
        write.dstBinding = entry.binding;
        write.descriptorCount = 1;
        write.descriptorType = vk_descriptor_type(*le, uniforms_as_storage_);
        // Stays true when the resource holds a kind that none of the branches below handles; a
        // branch clears it when its handle is unknown or its view cannot be made.
        bool ok = true;
        if (auto* b = std::get_if<BufferBinding>(&entry.resource)) {
            BufferObj* buffer = buffers_.get(b->buffer.id);
            ok = buffer != nullptr;
            if (ok && le->type == BindingType::TexelBuffer) {
                // A texel buffer is reached through a VkBufferView, not a buffer range, so the
                // group creates and owns one. The fixed format makes each element 16 bytes: four
                // 32-bit unsigned integers.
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
                // Unlike the descriptor, which can say "whole size", the shape needs real numbers.
                // A 1024-byte buffer bound from offset 256 with size 0 is noted as {768, 1024}:
                // the bytes bound and the bytes of the buffer.
                keep_shape(obj, entry.binding,
                           WarmUpBuffer{b->size ? b->size : buffer->size - b->offset, buffer->size});
            }
        } else if (auto* v = std::get_if<TextureView>(&entry.resource)) {
            ViewObj* view = views_.get(v->id);
            ok = view != nullptr;
            const bool storage = le->type == BindingType::StorageTexture;
            if (ok) {
                // The layout named here must be the one the image is in when a shader reads it:
                // GENERAL for storage access, the read-only layout for sampling. The same flag is
                // stored with the view id below, so whoever uses the group knows which one was
                // promised.
                write.pImageInfo = &image_infos.emplace_back(VkDescriptorImageInfo{
                    VK_NULL_HANDLE, view->view,
                    storage ? VK_IMAGE_LAYOUT_GENERAL : VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL});
                obj.views.emplace_back(v->id, storage);
                const TextureObj* texture = textures_.get(view->texture);
                if (texture) {
                    // The view's range comes from the view, but its dimension from the layout
                    // entry, because `ViewObj` is not given one in `create_view`.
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
                // Acceleration structures have no field of their own in a descriptor write; the
                // handle travels in this struct, chained through `pNext`. It points into the
                // table's entry, which the held lock keeps in place until the update below.
                info.accelerationStructureCount = 1;
                info.pAccelerationStructures = &accel->handle;
                write.pNext = &info;
            }
            // No shape is recorded for an acceleration structure, so `warm_up_job` declines to
            // make a job for a group that contains one.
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

PipelineLayout VulkanDevice::create_pipeline_layout(const PipelineLayoutDesc& desc) {
    std::lock_guard lock(mutex_);
    std::vector<VkDescriptorSetLayout> sets;
    // The order matters: the group at position 0 becomes descriptor set 0 for the shaders, the
    // next one set 1.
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
    // Remembers the group layouts by id, since the Vulkan handle cannot be asked for them.
    // `warm_up_job` needs them to build the same layout on its twin.
    for (BindGroupLayout g : desc.groups) pipeline_layout_groups_[made.id].push_back(g.id);
    return made;
}

// Copies its inputs under the lock, compiles or fetches the SPIR-V, applies the module rewrites,
// and then has the driver build the pipeline without the lock. The lock is taken again only to
// name the result and put it in the table.
ComputePipeline VulkanDevice::create_compute_pipeline(const ComputePipelineDesc& desc) {
    // A copy, not a pointer into the table: once the lock is released another thread may change
    // the module table while this one compiles.
    ModuleObj module;
    VkPipelineLayout layout = VK_NULL_HANDLE;
    VkPipelineCache cache = VK_NULL_HANDLE;
    {
        std::lock_guard lock(mutex_);
        if (!lookup_pipeline_inputs(desc.label, desc.module, desc.layout, desc.cache, module, layout, cache))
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
    // From here to the final lock `mutex_` is not held, so errors go through `report_locked`
    // instead of `report`.
    if (!spirv) return report_locked<ComputePipeline>("{}", spirv.error().one_line());
    // Done after the cache lookup, on this call's own words, so the cached SPIR-V is the same for
    // pipelines with and without zeroing. It relies on shaderZeroInitializeWorkgroupMemory, which
    // `create_device` enables.
    if (desc.zero_initialize_workgroup_memory) *spirv = workgroup_memory_zeroed(std::move(*spirv));
    // Built even when the words were specialised above. Vulkan ignores entries whose constant id
    // the module no longer has, and a module that came back unspecialised still gets its values
    // this way. It also reports names the constant table lacks.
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
    // `desc.entry_point` was already used up by the GLSL compile, where it selects the function;
    // the resulting module calls it "main".
    info.stage.pName = "main";
    info.stage.pSpecializationInfo = &spec.info;
    info.layout = layout;
    VkPipelineCreationFeedback feedback{};
    VkPipelineCreationFeedbackCreateInfo feedback_info{
        VK_STRUCTURE_TYPE_PIPELINE_CREATION_FEEDBACK_CREATE_INFO};
    // The driver writes into `feedback` during creation, so both structs must stay alive until the
    // create call returns.
    feedback_info.pPipelineCreationFeedback = &feedback;
    info.pNext = &feedback_info;
    PipelineObj obj;
    obj.layout = layout;
    VkResult r = vkCreateComputePipelines(device_, cache, 1, &info, nullptr, &obj.pipeline);
    // Vulkan lets a module go as soon as the pipeline has been created. Destroying it before the
    // result is checked covers success and failure alike.
    vkDestroyShaderModule(device_, shader, nullptr);
    if (r != VK_SUCCESS)
        return report_locked<ComputePipeline>("Creating pipeline {}: {}", desc.label, vk_result_name(r));
    // A driver may leave the feedback unfilled. Without the valid bit the other flags mean
    // nothing, so that case counts as no hit.
    obj.cache_hit = (feedback.flags & VK_PIPELINE_CREATION_FEEDBACK_VALID_BIT) &&
                    (feedback.flags & VK_PIPELINE_CREATION_FEEDBACK_APPLICATION_PIPELINE_CACHE_HIT_BIT);
    if (logs_pipelines_) log_pipeline(desc.label, desc.entry_point, desc.constants, desc.quick_code);
    std::lock_guard lock(mutex_);
    name(VK_OBJECT_TYPE_PIPELINE, reinterpret_cast<uint64_t>(obj.pipeline), desc.label);
    return ComputePipeline{compute_pipelines_.add(obj)};
}

QuerySet VulkanDevice::create_query_set(const QuerySetDesc& desc) {
    std::lock_guard lock(mutex_);
    VkQueryPoolCreateInfo info{VK_STRUCTURE_TYPE_QUERY_POOL_CREATE_INFO};
    info.queryType = VK_QUERY_TYPE_TIMESTAMP;
    // Every query of the pool is a timestamp; results are raw ticks, which `timestamp_period_`
    // converts to nanoseconds.
    info.queryCount = desc.count;
    QueryObj obj;
    obj.count = desc.count;
    if (VkResult r = vkCreateQueryPool(device_, &info, nullptr, &obj.pool); r != VK_SUCCESS)
        return report<QuerySet>("Creating query set {}: {}", desc.label, vk_result_name(r));
    name(VK_OBJECT_TYPE_QUERY_POOL, reinterpret_cast<uint64_t>(obj.pool), desc.label);
    return QuerySet{query_sets_.add(obj)};
}

// Makes a cache from saved bytes, or an empty one when they do not fit this device. Bad bytes are
// not an error for the caller: the pipeline cache still works, and `rejected`, if given, receives
// the reason. It is left untouched when the bytes were accepted or when there were none.
PipelineCache VulkanDevice::create_pipeline_cache(std::string label, std::span<const std::byte> data,
                                                  std::string* rejected) {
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
    // Retried only when bytes were passed; with none, the second call would repeat the first
    // exactly.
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

// Asks the driver how large the structure will be, makes a buffer to hold it and creates the
// structure inside. Nothing is built yet: the geometry here serves the size query, and the scratch
// size is kept for the later build.
AccelerationStructure VulkanDevice::create_acceleration_structure(const AccelerationStructureDesc& desc) {
    std::lock_guard lock(mutex_);
    if (!rt_.loaded()) return report<AccelerationStructure>("{}: the device has no ray queries", desc.label);
    const bool top = desc.level == AccelLevel::Top;
    std::vector<VkAccelerationStructureGeometryKHR> geometries;
    std::vector<uint32_t> primitives;
    if (top) {
        geometries.push_back(tlas_geometry(0));
        // A top-level structure is sized for its largest allowed number of instances, so it can be
        // built with any number up to `capacity`.
        primitives.push_back(desc.capacity);
    } else {
        // Addresses are passed as 0 because the size query looks at counts, formats and flags, not
        // at the vertex or box data itself.
        BlasGeometries b = blas_geometries(desc.triangles, desc.boxes, 0, [](Buffer) { return 0; });
        geometries = std::move(b.geometries);
        primitives = std::move(b.primitives);
    }
    const VkAccelerationStructureTypeKHR type =
        top ? VK_ACCELERATION_STRUCTURE_TYPE_TOP_LEVEL_KHR : VK_ACCELERATION_STRUCTURE_TYPE_BOTTOM_LEVEL_KHR;
    const auto info = build_info(type, geometries);
    VkAccelerationStructureBuildSizesInfoKHR sizes{
        VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_BUILD_SIZES_INFO_KHR};
    rt_.sizes(device_, VK_ACCELERATION_STRUCTURE_BUILD_TYPE_DEVICE_KHR, &info, primitives.data(), &sizes);
    // The floor of 256 applies to the buffer alone: a reported size of 100 gives a 256-byte
    // buffer, while `create.size` below remains 100.
    auto storage = make_buffer(
        std::max<uint64_t>(sizes.accelerationStructureSize, 256),
        VK_BUFFER_USAGE_ACCELERATION_STRUCTURE_STORAGE_BIT_KHR | VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT,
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
        // The storage is not owned by any table yet, so it has to be released by hand on this
        // path.
        release_buffer(obj.storage);
        return report<AccelerationStructure>("Creating {}: {}", desc.label, vk_result_name(r));
    }
    VkAccelerationStructureDeviceAddressInfoKHR address{
        VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_DEVICE_ADDRESS_INFO_KHR};
    address.accelerationStructure = obj.handle;
    // Instances in a top-level structure refer to a bottom-level one by this device address, not
    // by its handle.
    obj.address = rt_.address(device_, &address);
    name(VK_OBJECT_TYPE_ACCELERATION_STRUCTURE_KHR, reinterpret_cast<uint64_t>(obj.handle), desc.label);
    return AccelerationStructure{accels_.add(obj)};
}

// Returns an empty NativeImage when the view is unknown, and likewise when the view still exists
// but its texture has been destroyed.
NativeImage VulkanDevice::native_image(TextureView v) {
    std::lock_guard lock(mutex_);
    ViewObj* view = views_.get(v.id);
    TextureObj* texture = view ? textures_.get(view->texture) : nullptr;
    if (!texture) return {};
    return {reinterpret_cast<uint64_t>(texture->image), reinterpret_cast<uint64_t>(view->view),
            static_cast<uint32_t>(vk_format(texture->desc.format)), texture->desc.width,
            texture->desc.height};
}

NativeDevice VulkanDevice::native_device() {
    return {vk_instance_,
            physical_,
            device_,
            reinterpret_cast<void*>(&vkGetDeviceProcAddr),
            reinterpret_cast<void*>(&vkGetInstanceProcAddr),
            extensions_};
}

// Copies the bytes into a staging buffer at once, so the caller may reuse its memory on return,
// and records a GPU copy to be run with the pending commands. The destination therefore changes
// when those are submitted, not during this call.
void VulkanDevice::write_buffer(Buffer buffer, uint64_t offset, std::span<const std::byte> bytes) {
    std::lock_guard lock(mutex_);
    BufferObj* dst = buffers_.get(buffer.id);
    if (!dst) return report_void("write_buffer names an unknown buffer");
    // Ending exactly at the end is allowed: with a 16-byte buffer, 4 bytes at offset 12 pass and 5
    // are refused.
    if (offset + bytes.size() > dst->size)
        return report_void("write_buffer writes past the end of the buffer");
    // Vulkan rejects a copy region of size 0, so an empty write ends here, after the handle and
    // offset have been checked.
    if (bytes.empty()) return;
    auto staging = stage(bytes);
    if (!staging) return report_void("write_buffer: {}", staging.error().one_line());
    VkCommandBuffer cb = pending();
    barrier(cb, {});
    VkBufferCopy region{0, offset, bytes.size()};
    vkCmdCopyBuffer(cb, staging->buffer, dst->buffer, 1, &region);
}

void VulkanDevice::write_texture(const TextureLocation& dst, std::span<const std::byte> bytes,
                                 uint32_t bytes_per_row, Extent extent) {
    std::lock_guard lock(mutex_);
    TextureObj* t = textures_.get(dst.texture.id);
    if (!t) return report_void("write_texture names an unknown texture");
    auto staging = stage(bytes);
    if (!staging) return report_void("write_texture: {}", staging.error().one_line());
    VkCommandBuffer cb = pending();
    std::vector<VkImageMemoryBarrier2> images;
    // Only the mip and the layers being written change layout; the rest of the texture keeps the
    // layouts it has.
    transition(*t, dst.mip, 1, dst.layer, extent.layers, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, images);
    barrier(cb, images);
    VkBufferImageCopy region = image_copy(*t, dst, bytes_per_row, 0, extent);
    vkCmdCopyBufferToImage(cb, staging->buffer, t->image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
}

uint64_t VulkanDevice::native_view(TextureView view) {
    std::lock_guard lock(mutex_);
    ViewObj* v = views_.get(view.id);
    return v ? reinterpret_cast<uint64_t>(v->view) : 0;
}

uint64_t VulkanDevice::native_buffer(Buffer buffer) {
    std::lock_guard lock(mutex_);
    BufferObj* b = buffers_.get(buffer.id);
    return b ? reinterpret_cast<uint64_t>(b->buffer) : 0;
}

bool VulkanDevice::first_use_on_gpu() {
    // True while some submission marked as a first use is still running. A fence that is signalled
    // or returns an error does not count as running, and a lost device answers false.
    std::lock_guard lock(mutex_);
    return !lost_ && std::any_of(in_flight_.begin(), in_flight_.end(), [&](const InFlight& f) {
        return f.first_use && fence_status(f.fence) == VK_NOT_READY;
    });
}

// Answers whether the optimised form could be created without a long compile, whichever form
// `desc` asks for: only the copy has its `quick_code` cleared.
bool VulkanDevice::optimised_code_at_hand(const ComputePipelineDesc& desc) {
    ComputePipelineDesc optimised = desc;
    optimised.quick_code = false;
    return code_kept_in_caches(optimised).value_or(true);  // without its module creating it fails either way
}

// code_kept for the code form `desc` asks for; none without its module.
std::optional<bool> VulkanDevice::code_kept_in_caches(const ComputePipelineDesc& desc) {
    std::string source;
    {
        // The source is copied and the lock dropped before the lookups below, which may read
        // files; other calls on the device need not wait for the disk.
        std::lock_guard lock(mutex_);
        const ModuleObj* module = modules_.get(desc.module.id);
        if (!module) return std::nullopt;
        source = module->source;
    }
    const ShaderCode code = desc.quick_code ? ShaderCode::Quick : ShaderCode::Optimised;
    // SPIR-V in our own cache is enough for a GPU device. A CPU device also needs the mark that
    // its driver has compiled this code, because there the driver's compile is the larger wait.
    // The mark text must match the one `warm_up_job` writes, including whether the words were
    // specialised.
    return glsl_cached(source, desc.entry_point, ShaderStage::Compute, code) &&
           (adapter_.info.device_type != DeviceType::Cpu ||
            driver_code_marked(
                source, desc.entry_point,
                driver_code_text(desc.constants, adapter_.info.pipeline_cache_uuid, specialises_), code));
}

Result<std::vector<std::byte>> VulkanDevice::pipeline_cache_data(PipelineCache cache) {
    std::lock_guard lock(mutex_);
    VkPipelineCache* c = caches_.get(cache.id);
    if (!c) return make_error("Unknown pipeline cache");
    // The usual two calls: the first asks for the size, the second fills the buffer. Pipelines are
    // compiled outside the lock and may enlarge the cache in between; the second call then returns
    // VK_INCOMPLETE, which is treated as a failure, so a cut-off cache is not handed out.
    size_t size = 0;
    if (VkResult r = vkGetPipelineCacheData(device_, *c, &size, nullptr); r != VK_SUCCESS)
        return make_error("vkGetPipelineCacheData failed: {}", vk_result_name(r));
    std::vector<std::byte> data(size);
    if (VkResult r = vkGetPipelineCacheData(device_, *c, &size, data.data()); r != VK_SUCCESS)
        return make_error("vkGetPipelineCacheData failed: {}", vk_result_name(r));
    // The second call writes back how many bytes it really used, which may be fewer than were
    // asked for.
    data.resize(size);
    return data;
}

bool VulkanDevice::pipeline_cache_hit(ComputePipeline pipeline) const {
    std::lock_guard lock(mutex_);
    // The table's `get` is not const; the cast only reaches it, and the entry is read through a
    // const pointer. An unknown pipeline answers false.
    const PipelineObj* p = const_cast<Table<PipelineObj>&>(compute_pipelines_).get(pipeline.id);
    return p && p->cache_hit;
}

// Hands the message to the application's callback, or prints it when none is set.
// `lookup_pipeline_inputs` calls this with `mutex_` held, so a callback can run inside that lock.
void VulkanDevice::raise(const std::string& message) {
    if (error_callback_)
        error_callback_(message);
    else
        fmt::print(stderr, "ZEREL: GPU error: {}\n", message);
}

void VulkanDevice::name(VkObjectType type, uint64_t handle, const std::string& label) {
    if (!set_name_ || label.empty()) return;
    VkDebugUtilsObjectNameInfoEXT info{VK_STRUCTURE_TYPE_DEBUG_UTILS_OBJECT_NAME_INFO_EXT};
    info.objectType = type;
    info.objectHandle = handle;
    info.pObjectName = label.c_str();
    set_name_(device_, &info);
}

// Picks a memory type in two passes: first one with the needed and the preferred properties, then
// one with the needed alone. For a host buffer the first pass looks for visible, coherent and
// cached memory, and the second gives up cached. Failing both is an error, not a fallback to
// unsuitable memory.
Result<VkDeviceMemory> VulkanDevice::allocate(const VkMemoryRequirements& req, VkMemoryPropertyFlags need,
                                              VkMemoryPropertyFlags prefer, bool device_address) {
    int chosen = -1;
    for (int pass = 0; pass < 2 && chosen < 0; ++pass) {
        const VkMemoryPropertyFlags want = pass == 0 ? need | prefer : need;
        for (uint32_t i = 0; i < memory_.memoryTypeCount; ++i)
            if ((req.memoryTypeBits & (1u << i)) && (memory_.memoryTypes[i].propertyFlags & want) == want) {
                chosen = static_cast<int>(i);
                break;
            }
    }
    if (chosen < 0) return make_error("no suitable memory type");
    VkMemoryAllocateInfo info{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
    info.allocationSize = req.size;
    info.memoryTypeIndex = static_cast<uint32_t>(chosen);
    // Declared outside the condition because `info.pNext` points at it until vkAllocateMemory
    // returns. Vulkan requires this flag on memory behind a buffer whose device address will be
    // taken.
    VkMemoryAllocateFlagsInfo address_flags{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_FLAGS_INFO};
    address_flags.flags = VK_MEMORY_ALLOCATE_DEVICE_ADDRESS_BIT;
    if (device_address) info.pNext = &address_flags;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    if (VkResult r = vkAllocateMemory(device_, &info, nullptr, &memory); r != VK_SUCCESS)
        return make_error("vkAllocateMemory failed: {}", vk_result_name(r));
    return memory;
}

// Creates a buffer with its own memory. Host buffers are mapped here and stay mapped for life;
// coherent memory means CPU writes need no flush. Callers tell the kinds apart by `mapped`. If no
// memory is found, the bare buffer is destroyed before returning.
Result<BufferObj> VulkanDevice::make_buffer(uint64_t size, VkBufferUsageFlags usage, bool host) {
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

Result<BufferObj> VulkanDevice::stage(std::span<const std::byte> bytes) {
    // At least 4 bytes, because Vulkan does not allow a buffer of size 0 and `write_texture` does
    // not filter out empty input.
    auto staging = make_buffer(std::max<size_t>(bytes.size(), 4), VK_BUFFER_USAGE_TRANSFER_SRC_BIT, true);
    if (!staging) return staging;
    std::memcpy(staging->mapped, bytes.data(), bytes.size());
    // From here the pending list owns the buffer and frees it later. The returned copy holds the
    // same handles, so callers must not release it.
    pending_staging_.push_back(*staging);
    return staging;
}

VkDeviceAddress VulkanDevice::buffer_address(VkBuffer buffer) {
    VkBufferDeviceAddressInfo info{VK_STRUCTURE_TYPE_BUFFER_DEVICE_ADDRESS_INFO};
    info.buffer = buffer;
    return vkGetBufferDeviceAddress(device_, &info);
}

// A buffer that lives until the submission recording it has finished.
Result<BufferObj> VulkanDevice::frame_buffer(uint64_t size, VkBufferUsageFlags usage, bool host) {
    // Goes to `recorded_staging_`, not the `pending_staging_` that `stage` uses, so its life
    // follows the recorded commands. The requested size is raised to at least 256 bytes, and the
    // buffer can always be addressed by the GPU.
    auto made =
        make_buffer(std::max<uint64_t>(size, 256), usage | VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT, host);
    if (made) recorded_staging_.push_back(*made);
    return made;
}

VkShaderModule VulkanDevice::make_module(std::vector<uint32_t> spirv) {
    // `spirv` is taken by value, so the rewrite changes this call's copy and not words the caller
    // still holds, as in `create_render_pipeline`. It has to match the descriptor types chosen
    // from the same flag in `create_bind_group_layout`.
    if (uniforms_as_storage_) spirv = uniform_blocks_as_storage(std::move(spirv));
    VkShaderModuleCreateInfo info{VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO};
    // Vulkan wants the size in bytes, and each SPIR-V word has 4.
    info.codeSize = spirv.size() * 4;
    info.pCode = spirv.data();
    VkShaderModule module = VK_NULL_HANDLE;
    vkCreateShaderModule(device_, &info, nullptr, &module);
    return module;
}

bool VulkanDevice::lookup_pipeline_inputs(const std::string& label, ShaderModule module_handle,
                                          PipelineLayout layout_handle, PipelineCache cache_handle,
                                          ModuleObj& module, VkPipelineLayout& layout,
                                          VkPipelineCache& cache) {
    // Must be called with `mutex_` held, as it reads three tables. The results are copies, so the
    // caller may use them after unlocking.
    ModuleObj* m = modules_.get(module_handle.id);
    VkPipelineLayout* l = pipeline_layouts_.get(layout_handle.id);
    if (!m || !l) {
        raise(fmt::format("Pipeline {} names an unknown module or layout", label));
        return false;
    }
    module = *m;
    layout = *l;
    // The cache is optional. An unknown cache handle is not an error: `cache` keeps the null the
    // callers start with, and the pipeline is built without one.
    if (cache_handle) {
        VkPipelineCache* c = caches_.get(cache_handle.id);
        if (c) cache = *c;
    }
    return true;
}

// The header every Vulkan pipeline cache starts with: length, version, vendor, device, UUID.
std::string VulkanDevice::check_cache_header(std::span<const std::byte> data) const {
    // No bytes is a valid start, so it gives no reason; any returned text means the bytes must not
    // reach the driver.
    if (data.empty()) return {};
    // 32 bytes are four 4-byte words followed by a 16-byte UUID, which is why the UUID is compared
    // from offset 16 further down.
    if (data.size() < 32) return "the file is too short for a pipeline cache header";
    uint32_t words[4];
    std::memcpy(words, data.data(), 16);
    // A longer header is accepted as long as it fits in the data: 40 passes with 100 bytes
    // present, 200 does not.
    if (words[0] < 32 || words[0] > data.size()) return "the header length is wrong";
    if (words[1] != VK_PIPELINE_CACHE_HEADER_VERSION_ONE) return "the header version is unknown";
    if (words[2] != adapter_.info.vendor_id || words[3] != adapter_.info.device_id)
        return fmt::format("it was written for another device (vendor {}, device {})", words[2], words[3]);
    if (std::memcmp(data.data() + 16, adapter_.info.pipeline_cache_uuid.data(), 16) != 0)
        return "it was written by another driver version";
    return {};
}

// Only CPU devices compile at the first dispatch; with the driver's shader cache off, what the twin
// compiled would not be found here.
WarmUpJob VulkanDevice::warm_up_job(const ComputePipelineDesc& desc, const std::vector<BindGroup>& groups,
                                    bool background) {
    // Keeps "unset" apart from "set but empty", which a plain string could not express.
    auto variable = [](const char* name) -> std::optional<std::string> {
        const char* value = std::getenv(name);
        return value ? std::optional<std::string>(value) : std::nullopt;
    };
    if (adapter_.info.device_type != DeviceType::Cpu ||
        mesa_shader_cache_off(variable("MESA_SHADER_CACHE_DISABLE"), variable("MESA_GLSL_CACHE_DISABLE")))
        return {};
    // A self-contained description: module source, layouts, and shapes of the bound resources. The
    // job runs later, perhaps on another thread, when the originals may have been destroyed, so
    // nothing in it points into this device's tables.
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
            // A group that holds a resource without a recorded shape cannot be imitated, so there
            // is no job and the first dispatch compiles as usual.
            if (!group_layout || !group->shaped) return {};
            recipe.groups.push_back({{"warm-up", group_layout->entries}, group->shapes});
        }
    }
    // Where a warm-up in this or an earlier process left the code in the driver's cache, the first
    // dispatch finds it there: another would only translate the words into the driver's NIR once
    // more, on lavapipe seconds of a core beside the start's own translation.
    const ShaderCode code = desc.quick_code ? ShaderCode::Quick : ShaderCode::Optimised;
    std::string marked_as = driver_code_text(desc.constants, adapter_.info.pipeline_cache_uuid, specialises_);
    // An empty job tells the caller there is nothing to do; the same value is returned for devices
    // and inputs that cannot be warmed up.
    if (driver_code_marked(recipe.module.source, desc.entry_point, marked_as, code)) return {};
    std::shared_ptr<WarmUpTwin> twin;
    {
        // A lock of its own, so making a device, which is slow, does not block other calls that
        // need `mutex_`. A second caller waits here and then finds the slot filled, so two threads
        // cannot make the same twin twice.
        std::lock_guard lock(twin_creation_);
        // Slot 0 serves foreground jobs and slot 1 background jobs. They need separate devices
        // because thread priority is fixed when the device is made.
        std::shared_ptr<WarmUpTwin>& slot = twins_[background ? 1 : 0];
        if (!slot) {
            auto made = std::make_shared<WarmUpTwin>();
            // The twin gets the same features, limits and extensions, with only the label changed,
            // so that what it compiles suits this device too.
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
                // Joining before `device` is read is required, as the thread writes it through a
                // reference. The thread exists just to give the driver's threads a lower priority,
                // without lowering the caller's.
                maker.join();
            } else {
                create();
            }
            // A failed creation leaves the slot empty, so the next request tries again; the caller
            // sees no job instead of an error.
            if (!device || !*device) return {};
            made->device = std::move(*device).value();
            slot = std::move(made);
        }
        twin = slot;
    }
    // The job shares ownership of the twin, so the twin object outlives this device if the job
    // does. It captures no `this` for the same reason.
    return [twin, recipe = std::move(recipe),
            marked_as = std::move(marked_as)](const std::atomic<bool>& cancel) {
        // One job at a time per twin. Holding the mutex for the whole run is also how the
        // destructor learns that a job is still busy.
        std::lock_guard lock(twin->mutex);
        // Two ways to stop: the twin's flag is set when the owning device goes away, the argument
        // by whoever runs this job. Checking the twin's flag first matters because its device may
        // already have been reset.
        if (twin->cancel.load() || cancel.load()) return WarmUp::Cancelled;
        const WarmUp outcome = dispatch_warm_up(*twin->device, recipe, cancel);
        // Later processes take the optimised code at once (optimised_code_at_hand), and warm up
        // neither form again.
        if (outcome == WarmUp::Compiled)
            mark_driver_code(recipe.module.source, recipe.pipeline.entry_point, marked_as,
                             recipe.pipeline.quick_code ? ShaderCode::Quick : ShaderCode::Optimised);
        // Left compiling: nothing may destroy that device while its queue is busy.
        const auto idle = twin->device->poll(PollMode::Poll);
        // An answer that is not a PollStatus counts as busy too, since it does not prove that the
        // queue is empty.
        const bool busy =
            !std::holds_alternative<PollStatus>(idle) || !std::get<PollStatus>(idle).queue_empty;
        // `abandoned` makes this happen once per twin, however many of its jobs are cancelled
        // while the queue is busy.
        if (outcome == WarmUp::Cancelled && busy && !twin->abandoned) {
            twin->abandoned = true;
            keep_vulkan_instance();
        }
        return outcome;
    };
}

void VulkanDevice::log_pipeline(const std::string& label, const std::string& entry,
                                const std::vector<OverrideConstant>& constants, bool quick,
                                const char* extra) {
    std::string line = fmt::format("ZEREL: pipeline {} {}", label, entry);
    for (const auto& [name, value] : constants) line += fmt::format(" {}={}", name, value);
    // Wall-clock milliseconds since 1970, not a steady clock, so lines from different processes
    // can be put in order.
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::system_clock::now().time_since_epoch());
    fmt::print(stderr, "{}{}{} at {}\n", line, quick ? " quick" : "", extra, ms.count());
}

// Follows the same course as `create_compute_pipeline`: copy inputs under the lock, compile both
// stages and build without it, then lock again to register. It has no quick form and does not
// specialise the SPIR-V beforehand; constants go to the driver.
RenderPipeline VulkanDevice::create_render_pipeline(const RenderPipelineDesc& desc) {
    ModuleObj vertex_module, fragment_module;
    VkPipelineLayout layout = VK_NULL_HANDLE;
    VkPipelineCache cache = VK_NULL_HANDLE;
    {
        std::lock_guard lock(mutex_);
        // The second lookup reads the same layout and cache again; only the module differs. Both
        // run under one lock, so the two calls see the same state.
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
    // Only the fragment stage receives constants. An override constant used in the vertex shader
    // keeps its default value.
    stages[1].pSpecializationInfo = &spec.info;

    std::vector<VkVertexInputBindingDescription> bindings;
    std::vector<VkVertexInputAttributeDescription> attributes;
    // The position in `vertex_buffers` is the binding number, so buffers must be bound to the
    // slots in this same order when drawing. Attributes refer back to their buffer through that
    // number.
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
    assembly.topology = vk_topology(desc.topology);
    VkPipelineViewportStateCreateInfo viewport{VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO};
    // Just the counts are given: viewport and scissor are dynamic states below, so their values
    // must be set while recording, before a draw.
    viewport.viewportCount = 1;
    viewport.scissorCount = 1;
    VkPipelineRasterizationStateCreateInfo raster{VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO};
    raster.polygonMode = VK_POLYGON_MODE_FILL;
    raster.cullMode = vk_cull_mode(desc.cull_mode);
    raster.frontFace = vk_front_face(desc.front_face);
    raster.lineWidth = 1.0f;
    VkPipelineMultisampleStateCreateInfo multisample{
        VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO};
    multisample.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT;
    VkPipelineDepthStencilStateCreateInfo depth{VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO};
    // Without a depth format the struct stays zeroed, which turns the depth test and depth writes
    // off.
    if (desc.depth_stencil) {
        depth.depthTestEnable = VK_TRUE;
        depth.depthWriteEnable = desc.depth_stencil->depth_write;
        depth.depthCompareOp = vk_compare(desc.depth_stencil->compare);
    }
    // The two vectors grow together, one element per colour target. Their lengths have to agree,
    // because the blend state and the rendering info describe the same attachments.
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

    // Stands in for a render pass: with dynamic rendering the pipeline is told its attachment
    // formats directly, and they must match those of the pass it is drawn in. An undefined depth
    // format means no depth attachment.
    VkPipelineRenderingCreateInfo rendering{VK_STRUCTURE_TYPE_PIPELINE_RENDERING_CREATE_INFO};
    rendering.colorAttachmentCount = static_cast<uint32_t>(color_formats.size());
    rendering.pColorAttachmentFormats = color_formats.data();
    rendering.depthAttachmentFormat =
        desc.depth_stencil ? vk_format(desc.depth_stencil->format) : VK_FORMAT_UNDEFINED;
    VkPipelineCreationFeedback feedback{};
    VkPipelineCreationFeedbackCreateInfo feedback_info{
        VK_STRUCTURE_TYPE_PIPELINE_CREATION_FEEDBACK_CREATE_INFO};
    feedback_info.pPipelineCreationFeedback = &feedback;
    // The chain runs from `info` through `rendering` to `feedback_info`; assigning the feedback to
    // `info.pNext` instead would drop the attachment formats.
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
    // The cull mode goes into the line because pipelines with the same label, entry and constants
    // can differ in it alone.
    if (logs_pipelines_)
        log_pipeline(desc.label, desc.fragment_entry, desc.fragment_constants, false,
                     desc.cull_mode == CullMode::Back ? " culled" : "");
    std::lock_guard lock(mutex_);
    name(VK_OBJECT_TYPE_PIPELINE, reinterpret_cast<uint64_t>(obj.pipeline), desc.label);
    return RenderPipeline{render_pipelines_.add(obj)};
}

// ---------------------------------------------------------------------------------------------
// Device creation
// ---------------------------------------------------------------------------------------------

NativeDevice VulkanInstance::native_adapter(const Adapter& adapter) const {
    // An index out of range gives an empty result. Otherwise the device fields are null, since
    // this describes an adapter before any device exists.
    if (adapter.index >= physical.size()) return {};
    return {
        instance, physical[adapter.index], nullptr, nullptr, reinterpret_cast<void*>(&vkGetInstanceProcAddr),
        {}};
}

// Checks the request against what the adapter offers, picks a queue family, enables the features
// and extensions, and wraps the new VkDevice. Every refusal comes before vkCreateDevice, so a
// failure leaves nothing to clean up.
Result<std::unique_ptr<Device>> VulkanInstance::create_device(const Adapter& adapter,
                                                              const DeviceRequest& request) {
    if (adapter.index >= physical.size()) return make_error("Unknown adapter");
    // Only the index of the caller's adapter is used; features and limits are judged by the
    // instance's own list.
    const Adapter& known = adapter_list[adapter.index];
    // Leaves the bits that were asked for but are missing: a request of 0b101 against an adapter
    // with 0b001 leaves 0b100 and is refused.
    if ((request.features & ~known.features) != 0)
        return make_error("The device request asks for features adapter {} lacks", known.info.name);
    if ((request.features & Feature::RayQuery) && !request.experimental_features)
        return make_error("Ray queries are experimental and need the request's opt-in");
    const Limits& have = known.limits;
    const Limits& want = request.limits;
    // One limit above the adapter's is enough to refuse; a request equal to the adapter's limits
    // passes.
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
    // These features are switched on where the hardware has them and silently left off elsewhere,
    // since enabling an unsupported one would make vkCreateDevice fail.
    features.features.independentBlend = supported.independentBlend;
    const bool anisotropy = (request.features & Feature::SamplerAnisotropy) && supported.samplerAnisotropy;
    features.features.samplerAnisotropy = anisotropy;
    features.features.fragmentStoresAndAtomics = supported.fragmentStoresAndAtomics;
    features.features.vertexPipelineStoresAndAtomics = supported.vertexPipelineStoresAndAtomics;
    VkPhysicalDeviceVulkan13Features v13{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES};
    // The device code depends on these: barriers use VkImageMemoryBarrier2, render pipelines have
    // no render pass, and zeroed workgroup memory needs its own feature.
    v13.synchronization2 = VK_TRUE;
    v13.dynamicRendering = VK_TRUE;
    v13.shaderZeroInitializeWorkgroupMemory = VK_TRUE;
    v13.maintenance4 = VK_TRUE;
    VkPhysicalDeviceVulkan12Features v12{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES};
    v12.timelineSemaphore = VK_TRUE;  // core in 1.2; the queue holds of ZEREL_FIRST_USE_HOLD_MS wait on one
    VkPhysicalDeviceAccelerationStructureFeaturesKHR as{
        VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_ACCELERATION_STRUCTURE_FEATURES_KHR};
    VkPhysicalDeviceRayQueryFeaturesKHR rq{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_RAY_QUERY_FEATURES_KHR};
    // The features struct heads a chain to v13, then v12, then the two ray tracing structs when
    // ray queries are wanted. It is passed through `info.pNext`, so `pEnabledFeatures` has to stay
    // null.
    features.pNext = &v13;
    v13.pNext = &v12;
    // Holds borrowed pointers. Those taken from `request.extensions` below remain valid because
    // the request outlives this call.
    std::vector<const char*> extensions;
    if (request.features & Feature::RayQuery) {
        // Acceleration structures are built from buffers given by device address, so this 1.2
        // feature is needed along with the two extensions' own.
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
    // The new object takes over the VkDevice, and its destructor destroys it.
    auto result =
        std::make_unique<VulkanDevice>(*this, p, device, static_cast<uint32_t>(family), known, request);
    // Records what was really enabled, not what was requested; `create_sampler` reads it.
    result->anisotropy_ = anisotropy;
    return std::unique_ptr<Device>(std::move(result));
}

}  // namespace zerel::gpu
