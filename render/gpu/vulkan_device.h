// The Vulkan device of the GPU layer: its objects and its class, whose work vulkan_device.cpp
// (creating, destroying, updating) and vulkan_submission.cpp (submission, polling, device loss) do.
// Nothing outside render/gpu/ includes this.
//
// Barriers are coarse on purpose: every pass and copy starts with one full memory barrier plus the
// image-layout transitions its resources need. Layouts are tracked per mip and layer. One
// recursive lock guards the device state, so callbacks run inside poll may call back in.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "render/gpu/queue_hold.h"
#include "render/gpu/vulkan_internal.h"
#include "render/gpu/vulkan_ray_tracing.h"
#include "render/gpu/warm_up.h"

namespace zerel::gpu {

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
                             const std::array<uint8_t, 16>& driver, bool specialised);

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
std::recursive_mutex& command_labels();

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

class VulkanDevice final : public Device {
public:
    VulkanDevice(VulkanInstance& instance, VkPhysicalDevice physical, VkDevice device, uint32_t family,
                 const Adapter& adapter, const DeviceRequest& request);
    ~VulkanDevice() override;
    const Adapter& adapter() const override { return adapter_; }
    uint64_t features() const override { return features_; }
    const Limits& limits() const override { return limits_; }
    float timestamp_period() const override { return timestamp_period_; }

    Buffer create_buffer(const BufferDesc& desc) override;
    Texture create_texture(const TextureDesc& desc) override;
    TextureView create_view(Texture texture, const TextureViewDesc& desc) override;
    Sampler create_sampler(const SamplerDesc& desc) override;
    BindGroupLayout create_bind_group_layout(const BindGroupLayoutDesc& desc) override;
    BindGroup create_bind_group(const BindGroupDesc& desc) override;
    PipelineLayout create_pipeline_layout(const PipelineLayoutDesc& desc) override;
    ShaderModule create_shader_module(const ShaderModuleDesc& desc) override {
        std::lock_guard lock(mutex_);
        return ShaderModule{modules_.add({desc.label, desc.source})};
    }

    ComputePipeline create_compute_pipeline(const ComputePipelineDesc& desc) override;
    RenderPipeline create_render_pipeline(const RenderPipelineDesc& desc) override;
    QuerySet create_query_set(const QuerySetDesc& desc) override;
    PipelineCache create_pipeline_cache(std::string label, std::span<const std::byte> data,
                                        std::string* rejected) override;
    AccelerationStructure create_acceleration_structure(const AccelerationStructureDesc& desc) override;
    NativeImage native_image(TextureView v) override;
    NativeDevice native_device() override;
    std::optional<CommandBuffer> record_native_now(std::string label,
                                                   const std::function<void(void*)>& record) override;
    void discard(CommandBuffer& buffer) override;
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

    void write_buffer(Buffer buffer, uint64_t offset, std::span<const std::byte> bytes) override;
    void write_texture(const TextureLocation& dst, std::span<const std::byte> bytes, uint32_t bytes_per_row,
                       Extent extent) override;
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
    uint64_t native_view(TextureView view) override;
    uint64_t native_buffer(Buffer buffer) override;
    void on_submitted_work_done(std::function<void()> callback) override;
    void map_read(Buffer buffer, uint64_t offset, uint64_t size, MapCallback callback) override;
    std::variant<PollStatus, PollError> poll(PollMode mode, std::optional<SubmissionIndex> until,
                                             uint32_t timeout_ms) override;
    void await_submission(SubmissionIndex index, uint32_t timeout_ms) override;
    void write_now(Buffer buffer, uint64_t offset, std::span<const std::byte> bytes) override;
    bool first_use_on_gpu() override;
    bool optimised_code_at_hand(const ComputePipelineDesc& desc) override;
    bool code_kept(const ComputePipelineDesc& desc) override {
        return code_kept_in_caches(desc).value_or(false);
    }
    WarmUpJob warm_up_job(const ComputePipelineDesc& desc, const std::vector<BindGroup>& groups,
                          bool background) override;
    std::optional<bool> code_kept_in_caches(const ComputePipelineDesc& desc);
    Result<std::vector<std::byte>> pipeline_cache_data(PipelineCache cache) override;
    bool pipeline_cache_hit(ComputePipeline pipeline) const override;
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
    void raise(const std::string& message);
    void name(VkObjectType type, uint64_t handle, const std::string& label);
    Result<VkDeviceMemory> allocate(const VkMemoryRequirements& req, VkMemoryPropertyFlags need,
                                    VkMemoryPropertyFlags prefer, bool device_address = false);
    Result<BufferObj> make_buffer(uint64_t size, VkBufferUsageFlags usage, bool host);
    Result<BufferObj> stage(std::span<const std::byte> bytes);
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
    VkDeviceAddress buffer_address(VkBuffer buffer);
    Result<BufferObj> frame_buffer(uint64_t size, VkBufferUsageFlags usage, bool host);
    void record_blas(VkCommandBuffer cb, const cmd::BuildBlas& c);
    void record_tlas(VkCommandBuffer cb, const cmd::BuildTlas& c);
    void record_transition(VkCommandBuffer cb, const cmd::TransitionResources& c);
    void release_texture(TextureObj& t) {
        vkDestroyImage(device_, t.image, nullptr);
        vkFreeMemory(device_, t.memory, nullptr);
    }
    // The layer also retires a finished submission inside the fence calls, walking that table: with
    // the layer on they take the label lock, a wait in short slices so no device waits out another's.
    VkResult wait_fence(VkFence fence, uint64_t timeout_ns);
    VkResult fence_status(VkFence fence);
    void free_commands(uint32_t count, const VkCommandBuffer* buffers) {
        const std::lock_guard labels(command_labels());
        vkFreeCommandBuffers(device_, command_pool_, count, buffers);
    }
    void begin_label(VkCommandBuffer cb, const std::string& text);
    void end_label(VkCommandBuffer cb);
    void release_flight(InFlight& flight);
    template <typename T, typename F>
    void bury(Table<T>& table, uint32_t id, F release) {
        std::lock_guard lock(mutex_);
        std::optional<T> item = table.take(id);
        if (!item) return;
        // Staged writes not yet submitted may still name the object: it outlives their submission too.
        const SubmissionIndex after = pending_ ? last_submitted_ + 1 : last_submitted_;
        graveyard_.emplace_back(after, [release, value = std::move(*item)]() mutable { release(value); });
    }

    VkShaderModule make_module(std::vector<uint32_t> spirv);
    bool lookup_pipeline_inputs(const std::string& label, ShaderModule module_handle,
                                PipelineLayout layout_handle, PipelineCache cache_handle, ModuleObj& module,
                                VkPipelineLayout& layout, VkPipelineCache& cache);
    std::string check_cache_header(std::span<const std::byte> data) const;
    VkCommandBuffer allocate_commands();

    // The command buffer of staged writes and zero fills, run ahead of the next submission.
    VkCommandBuffer pending() {
        if (!pending_) pending_ = allocate_commands();
        return pending_;
    }

    void transition(TextureObj& t, uint32_t base_mip, uint32_t mips, uint32_t base_layer, uint32_t layers,
                    VkImageLayout layout, std::vector<VkImageMemoryBarrier2>& out);
    void barrier(VkCommandBuffer cb, const std::vector<VkImageMemoryBarrier2>& images);
    static VkBufferImageCopy image_copy(const TextureObj& t, const TextureLocation& loc,
                                        uint32_t bytes_per_row, uint32_t rows_per_image, Extent extent);

    // Puts the copied part of `t` in `layout` behind a barrier; the copy's region, `buffer` its other end.
    VkBufferImageCopy copy_region(VkCommandBuffer cb, TextureObj& t, const TextureLocation& at,
                                  const BufferLocation& buffer, Extent extent, VkImageLayout layout);
    // The submission `index` in flight, or, when its submit failed, done and the device lost.
    SubmissionIndex keep_in_flight(InFlight flight, SubmissionIndex index, VkResult submitted);
    void lose(std::string message);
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
    // One ZEREL_PIPELINE_LOG line: the pipeline, its entry, its constants and when it was made.
    static void log_pipeline(const std::string& label, const std::string& entry,
                             const std::vector<OverrideConstant>& constants, bool quick,
                             const char* extra = "");
    bool logs_pipelines_ = false;  // ZEREL_PIPELINE_LOG
    bool specialises_ = false;     // compute modules go to the driver specialised to their constants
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

}  // namespace zerel::gpu
