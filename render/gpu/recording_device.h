// A GPU device that does no GPU work: it records every call for CPU tests of renderer logic.
// Creation hands out ids, descriptors are kept for inspection, maps complete at the next poll with
// the bytes the test put in, and submitted command buffers are kept as data.
#pragma once

#include <map>
#include <mutex>

#include "render/gpu/gpu.h"

namespace zerel::gpu {

class RecordingDevice final : public Device {
public:
    explicit RecordingDevice(Adapter adapter = {}, uint64_t features = 0, Limits limits = {});

    // One line per call, e.g. "create_buffer Camera 368" or "create_compute_pipeline Path tracer".
    std::vector<std::string> log() const;
    const std::vector<CommandBuffer>& submitted() const { return submitted_; }
    const BufferDesc& buffer(Buffer b) const { return buffers_.at(b.id); }
    const TextureDesc& texture(Texture t) const { return textures_.at(t.id); }
    const BindGroupLayoutDesc& bind_group_layout(BindGroupLayout l) const { return group_layouts_.at(l.id); }
    const BindGroupDesc& bind_group(BindGroup g) const { return groups_.at(g.id); }
    const ShaderModuleDesc& shader_module(ShaderModule m) const { return modules_.at(m.id); }
    const ComputePipelineDesc& compute_pipeline(ComputePipeline p) const {
        return compute_pipelines_.at(p.id);
    }
    const std::map<uint32_t, ComputePipelineDesc>& compute_pipelines() const { return compute_pipelines_; }
    const RenderPipelineDesc& render_pipeline(RenderPipeline p) const { return render_pipelines_.at(p.id); }
    const AccelerationStructureDesc& acceleration_structure(AccelerationStructure a) const {
        return accels_.at(a.id);
    }
    size_t live_objects() const { return live_; }
    // Bytes a later map_read of the buffer sees (zeros otherwise).
    void set_contents(Buffer buffer, std::vector<std::byte> bytes);
    // Replaces poll's answer, for fault tests; it may also throw.
    std::function<std::variant<PollStatus, PollError>()> poll_hook;
    std::vector<std::byte> cache_data;          // what pipeline_cache_data answers
    std::vector<std::byte> initial_cache_data;  // what the cache was created from
    bool cache_hits = false;
    // What code_kept answers (none: false), asked on the thread that asks the device.
    std::function<bool(const ComputePipelineDesc&)> kept_code;

    const Adapter& adapter() const override { return adapter_; }
    uint64_t features() const override { return features_; }
    const Limits& limits() const override { return limits_; }
    float timestamp_period() const override { return 1.0f; }

    Buffer create_buffer(const BufferDesc& desc) override;
    Texture create_texture(const TextureDesc& desc) override;
    TextureView create_view(Texture texture, const TextureViewDesc& desc) override;
    Sampler create_sampler(const SamplerDesc& desc) override;
    BindGroupLayout create_bind_group_layout(const BindGroupLayoutDesc& desc) override;
    BindGroup create_bind_group(const BindGroupDesc& desc) override;
    PipelineLayout create_pipeline_layout(const PipelineLayoutDesc& desc) override;
    ShaderModule create_shader_module(const ShaderModuleDesc& desc) override;
    ComputePipeline create_compute_pipeline(const ComputePipelineDesc& desc) override;
    RenderPipeline create_render_pipeline(const RenderPipelineDesc& desc) override;
    QuerySet create_query_set(const QuerySetDesc& desc) override;
    AccelerationStructure create_acceleration_structure(const AccelerationStructureDesc& desc) override;
    PipelineCache create_pipeline_cache(std::string label, std::span<const std::byte> data,
                                        std::string* rejected) override;

    void destroy(Buffer h) override { forget("buffer", h.id); }
    void destroy(Texture h) override { forget("texture", h.id); }
    void destroy(TextureView h) override { forget("view", h.id); }
    void destroy(Sampler h) override { forget("sampler", h.id); }
    void destroy(BindGroupLayout h) override { forget("bind_group_layout", h.id); }
    void destroy(BindGroup h) override { forget("bind_group", h.id); }
    void destroy(PipelineLayout h) override { forget("pipeline_layout", h.id); }
    void destroy(ShaderModule h) override { forget("shader_module", h.id); }
    void destroy(ComputePipeline h) override { forget("compute_pipeline", h.id); }
    void destroy(RenderPipeline h) override { forget("render_pipeline", h.id); }
    void destroy(QuerySet h) override { forget("query_set", h.id); }
    void destroy(PipelineCache h) override { forget("pipeline_cache", h.id); }
    void destroy(AccelerationStructure h) override { forget("acceleration_structure", h.id); }
    // The texture's id as the image and the view's id as the view.
    NativeImage native_image(TextureView view) override;
    // Runs `record` with a stand-in command buffer; the result holds no commands.
    std::optional<CommandBuffer> record_native_now(std::string label,
                                                   const std::function<void(void*)>& record) override;

    void write_buffer(Buffer buffer, uint64_t offset, std::span<const std::byte> bytes) override;
    void write_texture(const TextureLocation& dst, std::span<const std::byte> bytes, uint32_t bytes_per_row,
                       Extent extent) override;
    SubmissionIndex submit(std::vector<CommandBuffer> buffers) override;
    void on_submitted_work_done(std::function<void()> callback) override;
    void map_read(Buffer buffer, uint64_t offset, uint64_t size, MapCallback callback) override;
    std::variant<PollStatus, PollError> poll(PollMode mode, std::optional<SubmissionIndex> until,
                                             uint32_t timeout_ms) override;
    Result<std::vector<std::byte>> pipeline_cache_data(PipelineCache cache) override;
    bool pipeline_cache_hit(ComputePipeline) const override { return cache_hits; }
    bool code_kept(const ComputePipelineDesc& desc) override { return kept_code && kept_code(desc); }
    void set_device_lost_callback(DeviceLostCallback callback) override;
    void set_error_callback(ErrorCallback callback) override;
    void inject_device_loss(std::string message) override;

private:
    uint32_t add(std::string line);
    // Logs "<call> <label>" and keeps `desc` under the new id.
    template <typename Desc>
    uint32_t kept(std::string_view call, const Desc& desc, std::map<uint32_t, Desc>& descs);
    void forget(const char* kind, uint32_t id);

    Adapter adapter_;
    uint64_t features_;
    Limits limits_;
    mutable std::recursive_mutex mutex_;
    std::vector<std::string> log_;
    uint32_t next_id_ = 0;
    size_t live_ = 0;
    std::map<uint32_t, BufferDesc> buffers_;
    std::map<uint32_t, TextureDesc> textures_;
    std::map<uint32_t, BindGroupLayoutDesc> group_layouts_;
    std::map<uint32_t, BindGroupDesc> groups_;
    std::map<uint32_t, ShaderModuleDesc> modules_;
    std::map<uint32_t, ComputePipelineDesc> compute_pipelines_;
    std::map<uint32_t, RenderPipelineDesc> render_pipelines_;
    std::map<uint32_t, AccelerationStructureDesc> accels_;
    std::map<uint32_t, uint32_t> view_textures_;
    std::map<uint32_t, std::vector<std::byte>> contents_;
    std::vector<CommandBuffer> submitted_;
    std::vector<std::function<void()>> due_;
    SubmissionIndex last_submitted_ = 0;
    bool lost_ = false;
    DeviceLostCallback lost_callback_;
    ErrorCallback error_callback_;
};

}  // namespace zerel::gpu
