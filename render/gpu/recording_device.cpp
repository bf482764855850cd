// The recording GPU device for CPU tests.
#include "render/gpu/recording_device.h"

#include <algorithm>
#include <cstring>

namespace zerel::gpu {

RecordingDevice::RecordingDevice(Adapter adapter, uint64_t features, Limits limits)
    : adapter_(std::move(adapter)), features_(features), limits_(limits) {}

// Returns a copy made under the lock, so the caller can read it while other threads go on
// recording.
std::vector<std::string> RecordingDevice::log() const {
    std::lock_guard lock(mutex_);
    return log_;
}

// Callers hold mutex_. All kinds of object draw on one counter that starts at 1, so a buffer made
// first is 1 and a texture made next is 2, and 0 stays free to mean no object.
uint32_t RecordingDevice::add(std::string line) {
    log_.push_back(std::move(line));
    ++live_;
    return ++next_id_;
}

// Takes the lock itself, so the create methods that only log a label and keep a descriptor need no
// lock of their own.
template <typename Desc>
uint32_t RecordingDevice::kept(std::string_view call, const Desc& desc, std::map<uint32_t, Desc>& descs) {
    std::lock_guard lock(mutex_);
    const uint32_t id = add(fmt::format("{} {}", call, desc.label));
    descs[id] = desc;
    return id;
}

// Id 0 leaves no log line and does not change the live count. The descriptor stays in its map, so
// a test can still inspect an object after it was destroyed.
void RecordingDevice::forget(const char* kind, uint32_t id) {
    std::lock_guard lock(mutex_);
    if (id == 0) return;
    log_.push_back(fmt::format("destroy {} {}", kind, id));
    --live_;
}

// Replaces all earlier bytes of the buffer and logs nothing. They are read when a mapping
// completes, so bytes set after map_read but before the next poll are still seen.
void RecordingDevice::set_contents(Buffer buffer, std::vector<std::byte> bytes) {
    std::lock_guard lock(mutex_);
    contents_[buffer.id] = std::move(bytes);
}

Buffer RecordingDevice::create_buffer(const BufferDesc& desc) {
    std::lock_guard lock(mutex_);
    const uint32_t id = add(fmt::format("create_buffer {} {}", desc.label, desc.size));
    buffers_[id] = desc;
    return Buffer{id};
}

Texture RecordingDevice::create_texture(const TextureDesc& desc) {
    std::lock_guard lock(mutex_);
    const uint32_t id = add(fmt::format("create_texture {} {}x{}", desc.label, desc.width, desc.height));
    textures_[id] = desc;
    return Texture{id};
}

TextureView RecordingDevice::create_view(Texture texture, const TextureViewDesc& desc) {
    std::lock_guard lock(mutex_);
    const uint32_t id = add(fmt::format("create_view {} of {}", desc.label, texture.id));
    // Only the link to the texture is kept, for native_image; the view's descriptor is not.
    view_textures_[id] = texture.id;
    return TextureView{id};
}

NativeImage RecordingDevice::native_image(TextureView view) {
    std::lock_guard lock(mutex_);
    auto it = view_textures_.find(view.id);
    // A view this device did not make gives an empty image. The format and size come from the
    // texture's descriptor, which outlives the texture's destruction.
    if (it == view_textures_.end()) return {};
    const TextureDesc& t = textures_.at(it->second);
    return {it->second, view.id, static_cast<uint32_t>(t.format), t.width, t.height};
}

std::optional<CommandBuffer> RecordingDevice::record_native_now(std::string label,
                                                                const std::function<void(void*)>& record) {
    {
        // The lock covers only the log line, so other threads can use the device while `record`
        // runs.
        std::lock_guard lock(mutex_);
        log_.push_back(fmt::format("record_native_now {}", label));
    }
    // Gives `record` a pointer that is not null; there is no command buffer behind it.
    static int stand_in = 0;
    record(&stand_in);
    return CommandBuffer{std::move(label), {}};
}

Sampler RecordingDevice::create_sampler(const SamplerDesc& desc) {
    std::lock_guard lock(mutex_);
    return Sampler{add(fmt::format("create_sampler {}", desc.label))};
}

BindGroupLayout RecordingDevice::create_bind_group_layout(const BindGroupLayoutDesc& desc) {
    return BindGroupLayout{kept("create_bind_group_layout", desc, group_layouts_)};
}

BindGroup RecordingDevice::create_bind_group(const BindGroupDesc& desc) {
    return BindGroup{kept("create_bind_group", desc, groups_)};
}

PipelineLayout RecordingDevice::create_pipeline_layout(const PipelineLayoutDesc& desc) {
    std::lock_guard lock(mutex_);
    return PipelineLayout{add(fmt::format("create_pipeline_layout {}", desc.label))};
}

ShaderModule RecordingDevice::create_shader_module(const ShaderModuleDesc& desc) {
    return ShaderModule{kept("create_shader_module", desc, modules_)};
}

ComputePipeline RecordingDevice::create_compute_pipeline(const ComputePipelineDesc& desc) {
    return ComputePipeline{kept("create_compute_pipeline", desc, compute_pipelines_)};
}

RenderPipeline RecordingDevice::create_render_pipeline(const RenderPipelineDesc& desc) {
    return RenderPipeline{kept("create_render_pipeline", desc, render_pipelines_)};
}

QuerySet RecordingDevice::create_query_set(const QuerySetDesc& desc) {
    std::lock_guard lock(mutex_);
    return QuerySet{add(fmt::format("create_query_set {} {}", desc.label, desc.count))};
}

// "create_acceleration_structure <label> <level> <primitives or slots>".
AccelerationStructure RecordingDevice::create_acceleration_structure(const AccelerationStructureDesc& desc) {
    std::lock_guard lock(mutex_);
    // One number covers both levels: slots, boxes and whole triangles are added up. Two boxes and
    // a geometry of 36 vertices with no capacity give 2 + 36 / 3 = 14.
    uint64_t count = desc.capacity + desc.boxes.size();
    for (const TriangleGeometry& g : desc.triangles) count += g.vertex_count / 3;
    const uint32_t id = add(fmt::format("create_acceleration_structure {} {} {}", desc.label,
                                        desc.level == AccelLevel::Top ? "top" : "bottom", count));
    accels_[id] = desc;
    return AccelerationStructure{id};
}

PipelineCache RecordingDevice::create_pipeline_cache(std::string label, std::span<const std::byte> data,
                                                     std::string*) {
    std::lock_guard lock(mutex_);
    // Keeps what the caller offered, replacing the bytes of an earlier cache. The third parameter
    // is left untouched, so no rejection is reported.
    initial_cache_data.assign(data.begin(), data.end());
    return PipelineCache{add(fmt::format("create_pipeline_cache {} {}", label, data.size()))};
}

void RecordingDevice::write_buffer(Buffer buffer, uint64_t offset, std::span<const std::byte> bytes) {
    std::lock_guard lock(mutex_);
    // Only the size is recorded. The bytes do not reach contents_, so a later map_read does not
    // see them unless the test also calls set_contents.
    log_.push_back(fmt::format("write_buffer {} {} {}", buffer.id, offset, bytes.size()));
}

void RecordingDevice::write_texture(const TextureLocation& dst, std::span<const std::byte> bytes, uint32_t,
                                    Extent extent) {
    std::lock_guard lock(mutex_);
    log_.push_back(
        fmt::format("write_texture {} {}x{} {}", dst.texture.id, extent.width, extent.height, bytes.size()));
}

SubmissionIndex RecordingDevice::submit(std::vector<CommandBuffer> buffers) {
    std::lock_guard lock(mutex_);
    for (auto& b : buffers) {
        log_.push_back(fmt::format("submit {}", b.label));
        submitted_.push_back(std::move(b));
    }
    // One index covers all buffers of the call, and the first call returns 1. An empty list adds
    // no log line but still uses up an index.
    return ++last_submitted_;
}

void RecordingDevice::on_submitted_work_done(std::function<void()> callback) {
    std::lock_guard lock(mutex_);
    // The callback runs on the caller's thread with mutex_ held; the mutex is recursive so that it
    // may call the device again.
    if (lost_) return callback();  // as the real device: nothing finishes after a loss
    due_.push_back(std::move(callback));
}

void RecordingDevice::map_read(Buffer buffer, uint64_t offset, uint64_t size, MapCallback callback) {
    std::lock_guard lock(mutex_);
    log_.push_back(fmt::format("map_read {} {} {}", buffer.id, offset, size));
    // Nothing is read yet: the loss flag and the contents are looked at when poll or
    // inject_device_loss runs this, so a loss in between turns the read into an error.
    due_.push_back([this, buffer, offset, size, callback = std::move(callback)] {
        if (lost_) return callback(make_error("The GPU device was lost"));
        // Starts as zeros up to the end of the range, then takes what was stored. With offset 16,
        // size 8 and 20 stored bytes, the callback gets stored bytes 16 to 19 followed by four
        // zeros.
        std::vector<std::byte> bytes(offset + size);
        const auto& stored = contents_[buffer.id];
        std::copy_n(stored.begin(), std::min(stored.size(), bytes.size()), bytes.begin());
        callback(std::span<const std::byte>(bytes).subspan(offset, size));
    });
}

std::variant<PollStatus, PollError> RecordingDevice::poll(PollMode mode, std::optional<SubmissionIndex> until,
                                                          uint32_t) {
    std::lock_guard lock(mutex_);
    log_.push_back(mode == PollMode::Wait ? "poll wait" : "poll");
    // The hook goes before every other check, so a test can decide the answer even after a loss.
    // Pending callbacks then stay queued.
    if (poll_hook) return poll_hook();
    if (lost_) return PollError{PollErrorKind::Device, "GPU device lost"};
    // Waiting for the newest index is allowed, and for one past it is an error: after two
    // submissions 2 passes and 3 fails. This returns before any callback runs.
    if (until && *until > last_submitted_)
        return PollError{PollErrorKind::WrongSubmission,
                         fmt::format("Waited for submission index {}", *until)};
    // The list is moved out first because a callback may queue another one, which would change the
    // vector during the loop. Such a newcomer waits for the next poll.
    auto due = std::move(due_);
    due_.clear();
    for (auto& callback : due) callback();
    return PollStatus{true};
}

Result<std::vector<std::byte>> RecordingDevice::pipeline_cache_data(PipelineCache) {
    std::lock_guard lock(mutex_);
    return cache_data;
}

void RecordingDevice::set_device_lost_callback(DeviceLostCallback callback) {
    std::lock_guard lock(mutex_);
    lost_callback_ = std::move(callback);
}

void RecordingDevice::set_error_callback(ErrorCallback callback) {
    std::lock_guard lock(mutex_);
    error_callback_ = std::move(callback);
}

void RecordingDevice::inject_device_loss(std::string message) {
    std::lock_guard lock(mutex_);
    // A second loss does nothing, so the lost callback runs at most once.
    if (lost_) return;
    // Set before the callbacks run, since the queued mappings test it to choose between bytes and
    // an error.
    lost_ = true;
    // Pending completions and mappings run once; mappings see the loss.
    auto due = std::move(due_);
    due_.clear();
    for (auto& callback : due) callback();
    // Runs last, after the pending callbacks have been answered, and still under the recursive
    // lock.
    if (lost_callback_) lost_callback_(DeviceLostReason::Unknown, message);
}

}  // namespace zerel::gpu
