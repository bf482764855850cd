// The worker's renderer over the GPU renderer on a surfaceless device.
#include "editor/worker/gpu_frame_renderer.h"

#include <fmt/format.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <thread>
#include <utility>

#include "editor/worker/readback_rows.h"
#include "render/device/device_config.h"
#include "render/lib/environment.h"
#include "render/lib/gpu_error_slot.h"
#include "render/lib/pipeline_variants.h"
#include "render/lib/viewport_targets.h"
#include "render/ngx_bridge/ngx_runtime.h"
#include "render/particles/particle_records.h"
#include "render/renderer/frame_recording.h"
#include "render/renderer/ngx_device.h"
#include "render/renderer/path_trace_schedule.h"
#include "render/renderer/raster_slices.h"
#include "render/renderer/renderer.h"
#include "render/resources/texture_residency.h"

namespace zerel::editor::worker {

namespace {

struct GpuWork final : RecordedWork {
    std::vector<gpu::CommandBuffer> buffers;
    std::optional<render::TracedFrameParts> traced;  // a path-traced frame, submitted in bands
    std::optional<render::RasterFrameParts> raster;  // a raster frame of many instances, in slices
    uint32_t samples = 1;
    bool kept = false;
};

// Longest test delay of a band: a minute.
constexpr uint32_t kMaxBandDelayMs = 60000;
// Bands on the GPU at once: one running, one waiting behind it.
constexpr size_t kBandsQueued = 2;
// A moved view shows within about a second: a first sample expected to take longer than this is
// preceded by a raster frame of the view. ZEREL_SLOW_SAMPLE_MS sets a shorter one, so that a test's
// device counts as slow however fast the machine running it.
constexpr uint32_t kSlowSampleMs = 400;
// Longest hold of a traced frame's first band for the window to show the raster stand-in before it.
constexpr auto kStandInPaintWait = std::chrono::milliseconds(150);

void append_missing(std::vector<std::string>& list, const std::vector<std::string>& names) {
    for (const std::string& name : names)
        if (std::find(list.begin(), list.end(), name) == list.end()) list.push_back(name);
}

const gpu::Adapter* pick_adapter(const gpu::Instance& instance) {
    for (const auto& adapter : instance.adapters())
        if (adapter.info.device_type != gpu::DeviceType::Cpu) return &adapter;
    return instance.adapters().empty() ? nullptr : &instance.adapters().front();
}

// Waits for `index` in short polls: a blocking poll would hold the device's lock, and with it the
// queue the UI submits on, for as long as the GPU takes.
void wait_for_submission(const render::GpuErrorSlot& slot, gpu::Device& device, gpu::SubmissionIndex index) {
    while (!slot.flagged()) {
        const auto status = device.poll(gpu::PollMode::Wait, index, 0);
        const auto* error = std::get_if<gpu::PollError>(&status);
        if (!error) return;
        if (error->kind == gpu::PollErrorKind::Device) slot.record(error->message);
        if (error->kind != gpu::PollErrorKind::Timeout) return;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

}  // namespace

void FrameCaptures::request(Answer answer) {
    std::lock_guard lock(mutex_);
    pending_.push_back(std::move(answer));
}

std::vector<FrameCaptures::Answer> FrameCaptures::take() {
    std::lock_guard lock(mutex_);
    return std::exchange(pending_, {});
}

GpuFrameRenderer::GpuFrameRenderer() {
    const std::optional<uint32_t> delay = render::parse_u32_switch(
        render::text_value(render::process_environment(), "ZEREL_TRACE_BAND_DELAY_MS"));
    band_delay_ = std::chrono::milliseconds(std::min(delay.value_or(0), kMaxBandDelayMs));
    const std::optional<uint32_t> slow = render::parse_u32_switch(
        render::text_value(render::process_environment(), "ZEREL_SLOW_SAMPLE_MS"));
    slow_sample_ms_ = std::min(slow.value_or(kSlowSampleMs), kSlowSampleMs);
    bands_on_ =
        render::off_when_exactly_zero(render::text_value(render::process_environment(), "ZEREL_TRACE_BANDS"));
}

Result<SharedGpuDevice> create_shared_gpu_device(std::vector<std::string> instance_extensions,
                                                 std::vector<std::string> device_extensions,
                                                 const NgxInstanceExtensions& ngx_instance_extensions,
                                                 const std::function<void(const std::string&)>& err) {
    const auto report = [&](const std::string& line) {
        if (err)
            err(line);
        else
            fmt::print(stderr, "{}", line);
    };
    gpu::InstanceOptions options;
    options.extensions = std::move(instance_extensions);
    gpu::InstanceOptions ngx_options = options;
    if (ngx_instance_extensions) append_missing(ngx_options.extensions, *ngx_instance_extensions);
    Result<std::unique_ptr<gpu::Instance>> made = gpu::create_vulkan_instance(ngx_options);
    bool ngx = ngx_instance_extensions.has_value() && made.ok();
    if (ngx_instance_extensions && !made) {
        report("NVIDIA NGX instance setup unavailable: " + made.error().one_line() + "\n");
        made = gpu::create_vulkan_instance(options);
    }
    std::shared_ptr<gpu::Instance> instance = ZEREL_TRY(std::move(made));
    const gpu::Adapter* adapter = pick_adapter(*instance);
    if (!adapter) return Error("No Vulkan 1.3 device");
    if (adapter->info.device_type == gpu::DeviceType::Cpu) {
        // A CPU device's queue thread bins each raster frame in more small blocks than one arena
        // heap holds (64 MB) and frees them when the frame is drawn: glibc then deletes the extra
        // heap and trims the rest, and the next frame faults every page in again (about a tenth of
        // the sample's raster frame on two cores). The top pad keeps the heap, the trim threshold
        // the freed top of the first: about 100 MB more resident under an agent's loop.
        mallopt(M_TOP_PAD, 64 << 20);
        mallopt(M_TRIM_THRESHOLD, 128 << 20);
    }
    gpu::DeviceRequest request;
    request.label = "ZEREL shared device";
    render::configure_device(*adapter, request);
    request.extensions = std::move(device_extensions);
    // Only an NVIDIA adapter is asked for the runtime's device extensions; others stay silent.
    ngx = ngx && adapter->info.vendor_id == render::kNvidiaVendorId &&
          adapter->info.backend == gpu::Backend::Vulkan;
    std::unique_ptr<gpu::Device> device;
    if (ngx) {
        const auto with_ngx = [&]() -> Result<std::unique_ptr<gpu::Device>> {
            gpu::DeviceRequest ngx_request = request;
            append_missing(ngx_request.extensions,
                           ZEREL_TRY(render::ngx_device_extensions(
                               *instance, *adapter, [] { return render::find_ngx_runtime(); })));
            ngx_request.label = "ZEREL NVIDIA NGX device";
            ngx_request.limits.max_storage_textures_per_shader_stage = 8;
            return instance->create_device(*adapter, ngx_request);
        };
        Result<std::unique_ptr<gpu::Device>> attempt = with_ngx();
        if (attempt)
            device = std::move(attempt).value();
        else
            report("NVIDIA Ray Reconstruction unavailable; using portable renderer: " +
                   attempt.error().one_line() + "\n");
    }
    if (!device) device = ZEREL_TRY(instance->create_device(*adapter, request));
    // The device goes before its instance.
    std::shared_ptr<gpu::Device> shared(device.release(), [instance](gpu::Device* made) { delete made; });
    return SharedGpuDevice{std::move(instance), std::move(shared)};
}

Result<std::unique_ptr<GpuFrameRenderer>> GpuFrameRenderer::create_on(
    std::shared_ptr<gpu::Device> device, std::filesystem::path project_root,
    std::shared_ptr<FrameCaptures> captures, std::shared_ptr<ViewportExchange> exchange,
    std::optional<render::GpuErrorSlot> shared_slot) {
    std::unique_ptr<GpuFrameRenderer> self(new GpuFrameRenderer());
    self->project_root_ = std::move(project_root);
    self->captures_ = std::move(captures);
    self->exchange_ = std::move(exchange);
    self->device_ = std::move(device);
    render::GpuErrorSlot slot = shared_slot ? *shared_slot : render::create_gpu_error_slot(*self->device_);
    self->renderer_ = ZEREL_TRY(render::Renderer::create(self->device_, slot));
    self->renderer_->compile_traced_ahead = true;  // the user may switch to Path trace at any moment
    return self;
}

Result<std::unique_ptr<GpuFrameRenderer>> GpuFrameRenderer::create_headless(
    std::filesystem::path project_root, std::shared_ptr<FrameCaptures> captures) {
    std::unique_ptr<GpuFrameRenderer> self(new GpuFrameRenderer());
    self->project_root_ = std::move(project_root);
    self->captures_ = std::move(captures);
    self->instance_ = ZEREL_TRY(gpu::create_vulkan_instance({}));
    const gpu::Adapter* adapter = pick_adapter(*self->instance_);
    if (!adapter) return Error("No Vulkan 1.3 device");
    gpu::DeviceRequest request;
    request.label = "ZEREL headless device";
    render::configure_device(*adapter, request);
    self->device_ = ZEREL_TRY(self->instance_->create_device(*adapter, request));
    render::GpuErrorSlot slot = render::create_gpu_error_slot(*self->device_);
    self->renderer_ = ZEREL_TRY(render::Renderer::create(self->device_, slot));
    return self;
}

GpuFrameRenderer::~GpuFrameRenderer() {
    if (renderer_ && !renderer_->error_slot().flagged())
        render::poll_gpu_device(renderer_->error_slot(), *device_, gpu::PollMode::Wait);
}

void GpuFrameRenderer::poll() {
    render::poll_gpu_device(renderer_->error_slot(), *device_, gpu::PollMode::Poll);
    advance_bands();
    // Frames that end without their bands (a GPU error) leave none counted.
    publish_bands();
    // No frame follows a GPU error, so read-backs asked for are answered with it now.
    if (!captures_ || !recorded_error()) return;
    auto answers = captures_->take();
    if (answers.empty()) return;
    const Result<Image> failed = read_color();
    for (auto& answer : answers) answer(failed);
}

std::optional<std::string> GpuFrameRenderer::recorded_error() const {
    return renderer_->error_slot().recorded();
}

FrameRenderSettings GpuFrameRenderer::settings() const {
    const render::RendererSettings& s = renderer_->settings;
    FrameRenderSettings out;
    out.mode = s.path_trace ? RenderMode::PathTrace : RenderMode::Raster;
    out.grid = s.grid;
    out.render_scale = s.render_scale;
    out.samples_per_frame = s.samples_per_frame;
    out.denoise = s.portable_denoise;
    out.temporal_denoise = s.temporal_denoise;
    out.nvidia_denoise = s.nvidia_denoise;
    out.hardware_rt = s.hardware_rt;
    out.mesh_lod = s.mesh_lod;
    out.lod_tint = s.lod_tint;
    out.lod_pixel_error = s.lod_pixel_error;
    return out;
}

void GpuFrameRenderer::apply_settings(const FrameRenderSettings& settings) {
    render::RenderArgs requested;
    requested.path_trace = settings.mode == RenderMode::PathTrace;
    requested.grid = settings.grid;
    requested.render_scale = settings.render_scale;
    requested.samples_per_frame = settings.samples_per_frame;
    requested.denoise = settings.denoise;
    requested.temporal_denoise = settings.temporal_denoise;
    requested.nvidia_denoise = settings.nvidia_denoise;
    requested.hardware_rt = settings.hardware_rt;
    requested.mesh_lod = settings.mesh_lod;
    requested.lod_tint = settings.lod_tint;
    requested.lod_pixel_error = settings.lod_pixel_error;
    if (render::apply_requested_settings(renderer_->settings, requested)) reset_accumulation();
}

FrameLodStatistics GpuFrameRenderer::lod_statistics() const {
    const render::LodStatistics& last = renderer_->lod_selection.last_statistics();
    FrameLodStatistics out;
    out.objects = last.instances;
    out.switches = renderer_->lod_switches_this_frame;
    for (size_t level = 0; level < std::min(out.instances.size(), last.counts.size()); ++level) {
        out.instances[level] = last.counts[level];
        out.triangles[level] = last.triangles[level];
    }
    return out;
}

FrameDrawStatistics GpuFrameRenderer::draw_statistics() const {
    const render::RenderSize size = renderer_->targets->size();
    const render::RendererSettings& s = renderer_->settings;
    FrameDrawStatistics out;
    out.draws = renderer_->frame.draw_count;
    out.size[0] = size.width;
    out.size[1] = size.height;
    out.reconstruction_active =
        s.path_trace && s.nvidia_denoise && renderer_->frame.reconstruction_status.starts_with("Active:");
    out.path_traced = renderer_->frame.traced;
    out.path_tracer_compiling = renderer_->frame.path_tracer_compiling;
    out.raster_stand_in = renderer_->frame.raster_stand_in;
    return out;
}

std::vector<GpuFrameReadout> GpuFrameRenderer::take_gpu_readouts() {
    std::vector<GpuFrameReadout> out;
    if (!renderer_->frame.timings) return out;
    for (const render::GpuFrameTiming& timing : renderer_->frame.timings->take_gpu_frame_timings()) {
        GpuFrameReadout readout{timing.frame_number, timing.total_ms, {}, timing.encoder_timestamps};
        for (const render::GpuPassTiming& pass : timing.passes)
            readout.passes.push_back({pass.start_ms, pass.end_ms, pass.pass});
        out.push_back(std::move(readout));
    }
    return out;
}

bool GpuFrameRenderer::gpu_timestamps() const {
    return (device_->features() & gpu::Feature::TimestampQuery) != 0;
}

void GpuFrameRenderer::reset_accumulation() { renderer_->frame.reset(); }

uint32_t GpuFrameRenderer::accumulated_samples() const { return renderer_->frame.accumulated_samples; }

bool GpuFrameRenderer::background_results_ready() const {
    return renderer_->streamed_textures_ready() || render::awaited_pipelines_ready(*renderer_);
}

bool GpuFrameRenderer::size_viewport(uint32_t width, uint32_t height, bool uncapped) {
    // Both rules scale by the render scale and keep the per-pixel buffers within the device's limits;
    // only the capped one also holds each side to 2048.
    const float scale = renderer_->settings.render_scale;
    const render::RenderSize size = uncapped
                                        ? render::fitted_trace_size(width, height, scale, device_->limits())
                                        : render::capped_render_size(width, height, scale, device_->limits());
    // A path-traced view restarts its accumulation at every new size: while the size keeps changing
    // (a window edge dragged), the old one stays until the new one has been asked for a while.
    const render::RenderSize current = renderer_->targets->size();
    if (size == current) {
        pending_size_.reset();
    } else if (resize_settle_.count() > 0 && renderer_->settings.path_trace &&
               current.width * current.height > 1) {
        const Clock::time_point now = Clock::now();
        if (!pending_size_ || !(pending_size_->size == size)) pending_size_ = PendingSize{size, now};
        if (now - pending_size_->first < resize_settle_) return false;
        pending_size_.reset();
    } else {
        pending_size_.reset();
    }
    const bool replaced = render::resize_viewport(*device_, renderer_->error_slot(), renderer_->layouts,
                                                  renderer_->targets, size);
    if (replaced) reset_accumulation();
    return replaced;
}

void GpuFrameRenderer::lend_worker_pool(WorkerPool* pool) { renderer_->geometry_pool = pool; }

void GpuFrameRenderer::update_scene(const Scene& scene, std::optional<uint32_t> highlight,
                                    bool skip_if_unchanged, bool instances_only) {
    renderer_->update_scene(scene, highlight, nullptr, skip_if_unchanged, instances_only);
}

Status GpuFrameRenderer::upload_scene_resources(const Scene& scene, bool stream_textures) {
    return renderer_->upload_scene_materials(scene, project_root_, render::kTextureBudget,
                                             render::kRequestedMaxEdge, stream_textures);
}

// Textures that failed while they streamed: each reported once, by the worker.
std::vector<std::string> GpuFrameRenderer::take_messages() {
    return std::exchange(renderer_->texture_errors, {});
}

bool GpuFrameRenderer::last_upload_installed() const { return renderer_->last_upload_installed; }

std::optional<std::string> GpuFrameRenderer::take_animation_error() {
    return std::exchange(renderer_->scene_error, std::nullopt);
}

Status GpuFrameRenderer::check_particle_budget(const EffectSnapshot& snapshot) {
    // A refused snapshot still goes to the frame, whose particle intake clears the particles.
    effects_ = snapshot;
    if (!render::check_particle_budget(snapshot))
        return Error(render::particle_budget_refusal(render::kRendererParticleBudget));
    return ok_status();
}

void GpuFrameRenderer::set_screen_effect(const ScreenEffect& effect) {
    // The post stack draws an effect that breaks the value rules as none.
    renderer_->frame.screen_effect = effect;
}

void GpuFrameRenderer::after_submit() {
    if (std::optional<EffectSnapshot> drawn = std::exchange(recorded_effects_, std::nullopt))
        drawn->mark_presented();
}

void GpuFrameRenderer::await_previous_frame() {
    // The frame's writes would land in front of the bands still to come.
    finish_bands();
    // One frame in flight: recording over a frame still on the GPU crashes lavapipe's queue thread.
    if (auto previous = std::exchange(in_flight_, std::nullopt);
        previous && !renderer_->error_slot().flagged())
        wait_for_submission(renderer_->error_slot(), *device_, *previous);
}

RecordedFrame GpuFrameRenderer::record_frame(const Scene& scene, const OrbitCamera& camera,
                                             std::optional<uint32_t> highlight) {
    await_previous_frame();  // at once when the worker has waited already
    // Nothing is on the device now: the cut bands are through, and this frame's trace runs whole.
    if (trace_cut_) set_trace_cut(false);
    render::FrameInputs inputs;
    inputs.scene = &scene;
    inputs.camera = camera;
    inputs.highlighted = highlight;
    const bool slow = slow_sample();
    inputs.raster_before_slow_sample = slow;
    inputs.scene_edited = std::exchange(scene_edited_, false);
    recorded_effects_ = std::exchange(effects_, std::nullopt);
    if (recorded_effects_) inputs.effects = &*recorded_effects_;
    auto buffers = render::record_frame(*renderer_, inputs);
    recorded_frame_ = renderer_->frame.frame_number;
    RecordedFrame frame{renderer_->frame.frame_number, nullptr, renderer_->frame.instance_stage_ms,
                        renderer_->frame.scene_stage_ms};
    if (!buffers.empty()) {
        auto work = std::make_unique<GpuWork>();
        const render::FrameState& f = renderer_->frame;
        // Whole frames still go pass by pass under the test delay, so that it holds their trace too.
        if (f.traced && (bands_on_ || band_delay_.count() > 0)) {
            work->traced = render::split_traced_frame(buffers);
            work->samples = std::max(f.frame_samples, 1u);
            // A slow first sample of a view the raster stand-in shows is dropped like any other.
            work->kept = f.accumulated_samples <= f.frame_samples && !slow;
            if (work->traced && !work->traced->passes.empty())
                trace_rows_ = work->traced->passes[0].group_rows;
        } else if (!f.traced && bands_on_) {
            work->raster = render::split_raster_frame(buffers);
        }
        work->buffers = std::move(buffers);
        frame.work = std::move(work);
    }
    return frame;
}

void GpuFrameRenderer::submit(std::unique_ptr<RecordedWork> work, std::function<void()> on_done) {
    auto* gpu_work = dynamic_cast<GpuWork*>(work.get());
    if (!gpu_work) {
        device_->on_submitted_work_done(std::move(on_done));
        return;
    }
    if (gpu_work->traced && !renderer_->error_slot().flagged()) {
        bands_ =
            Bands{std::move(*gpu_work->traced), 0, 0, gpu_work->samples, gpu_work->kept, std::move(on_done)};
        queue_bands();
        return;
    }
    if (gpu_work->raster && !renderer_->error_slot().flagged()) {
        Bands bands;
        bands.parts.after = std::move(gpu_work->raster->after);
        bands.slices.assign(std::make_move_iterator(gpu_work->raster->slices.begin()),
                            std::make_move_iterator(gpu_work->raster->slices.end()));
        bands.on_done = std::move(on_done);
        bands_ = std::move(bands);
        queue_bands();
        return;
    }
    submit_rest(std::move(gpu_work->buffers), std::move(on_done));
}

void GpuFrameRenderer::discard(std::unique_ptr<RecordedWork> work) {
    if (!work) return;
    work.reset();
    render::frame_dropped(*renderer_);
}

gpu::SubmissionIndex GpuFrameRenderer::submit_rest(std::vector<gpu::CommandBuffer> buffers,
                                                   std::function<void()> on_done) {
    std::optional<ViewportExchange::Write> hand_off;
    if (!renderer_->error_slot().flagged()) {
        const render::RenderSize size = renderer_->targets->size();
        if (exchange_) hand_off = exchange_->begin_write(size.width, size.height);
        if (hand_off && hand_off->buffer) {
            gpu::CommandEncoder copy("Viewport hand-off readback");
            copy.copy_texture_to_buffer({renderer_->targets->color},
                                        {hand_off->buffer, 0, hand_off->bytes_per_row, size.height},
                                        {size.width, size.height, 1});
            buffers.push_back(std::move(copy).finish());
            in_flight_ = device_->submit(std::move(buffers));
            read_hand_off(*hand_off, size.width, size.height);
        } else {
            in_flight_ = hand_off ? device_->submit_hand_off(std::move(buffers), renderer_->targets->color,
                                                             hand_off->texture)
                                  : device_->submit(std::move(buffers));
        }
        if (hand_off && renderer_->frame.raster_stand_in)
            stand_in_ = UnpaintedStandIn{recorded_frame_, std::nullopt};
        render::frame_submitted(*renderer_);
    }
    if (hand_off) {
        // The UI takes the frame only once the GPU has finished it. Host pixels were handed in the
        // same poll, before this runs; a slot whose read never came is freed here.
        on_done = [on_done = std::move(on_done), exchange = exchange_, slot = hand_off->slot,
                   frame = recorded_frame_, errors = renderer_->error_slot(), host = bool(hand_off->buffer)] {
            exchange->finished(slot, frame, !host && !errors.flagged());
            if (on_done) on_done();
        };
    }
    // Runs in a later poll, or at once from the error handling when the device is lost.
    device_->on_submitted_work_done(std::move(on_done));
    // Asked-for read-backs wait for this frame: the off-screen run has no present to keep smooth.
    if (captures_) {
        auto answers = captures_->take();
        if (!answers.empty()) {
            const Result<Image> image = read_color();
            for (auto& answer : answers) answer(image);
        }
    }
    return in_flight_.value_or(0);
}

render::TraceBandSizer& GpuFrameRenderer::band_sizer(size_t pass) {
    if (band_sizers_.size() <= pass) band_sizers_.resize(pass + 1);
    return band_sizers_[pass];
}

void GpuFrameRenderer::measured(size_t pass, uint32_t rows, uint32_t samples, Clock::time_point start,
                                Clock::time_point end) {
    band_sizer(pass).measured(rows, pass == 0 ? samples : 1,
                              std::chrono::duration<double, std::milli>(end - start).count());
}

void GpuFrameRenderer::submit_band() {
    Bands& bands = *bands_;
    if (bands.raster()) {
        std::vector<gpu::CommandBuffer> buffers = std::move(bands.slices.front());
        bands.slices.pop_front();
        if (bands.slices.empty()) {
            std::move(bands.parts.after.begin(), bands.parts.after.end(), std::back_inserter(buffers));
            std::function<void()> on_done = std::move(bands.on_done);
            bands_.reset();
            submit_rest(std::move(buffers), std::move(on_done));
            return;
        }
        bands.in_flight.push_back({device_->submit(std::move(buffers)), 0, 0, Clock::now()});
        in_flight_ = bands.in_flight.back().index;
        return;
    }
    render::BandedPass& pass = bands.parts.passes[bands.pass];
    const uint32_t total = pass.group_rows;
    const uint32_t samples = bands.pass == 0 ? bands.samples : 1;
    const uint32_t left = total - bands.next_row;
    const uint32_t rows = bands_on_ ? band_sizer(bands.pass).next_rows(total, left, samples) : left;
    std::vector<gpu::CommandBuffer> buffers = std::exchange(pass.before, {});
    buffers.push_back(render::pass_band(pass, bands.next_row, rows));
    const size_t band_pass = bands.pass;
    bands.next_row += rows;
    if (bands.next_row >= total) {
        ++bands.pass;
        bands.next_row = 0;
    }
    const Clock::time_point now = Clock::now();
    if (bands.pass == bands.parts.passes.size()) {
        // The passes after the last band (particles, the post stack, the hand-off) go on their own:
        // they are short, and none of the frame's submissions is much longer than a band.
        const gpu::SubmissionIndex index = device_->submit(std::move(buffers));
        std::vector<gpu::CommandBuffer> after = std::move(bands.parts.after);
        std::function<void()> on_done = std::move(bands.on_done);
        // Timed only when it starts at once: behind another band its time would hold both.
        if (bands.in_flight.empty()) last_band_ = BandTiming{index, band_pass, rows, bands.samples, now};
        bands_.reset();
        submit_rest(std::move(after), std::move(on_done));
        return;
    }
    if (bands.in_flight.empty()) bands.previous_end = now;
    bands.in_flight.push_back({device_->submit(std::move(buffers)), band_pass, rows, now});
    in_flight_ = bands.in_flight.back().index;
}

bool GpuFrameRenderer::slow_sample() const {
    if (band_sizers_.empty() || !band_sizers_.front().rate() || trace_rows_ == 0) return false;
    const uint32_t samples = render::samples_this_frame(renderer_->settings.samples_per_frame, 0, false);
    return *band_sizers_.front().rate() * double(trace_rows_) * double(samples) > double(slow_sample_ms_);
}

bool GpuFrameRenderer::finished(gpu::SubmissionIndex index) {
    const auto status = device_->poll(gpu::PollMode::Wait, index, 0);
    const auto* error = std::get_if<gpu::PollError>(&status);
    if (error && error->kind == gpu::PollErrorKind::Device) renderer_->error_slot().record(error->message);
    return !error || error->kind != gpu::PollErrorKind::Timeout;
}

void GpuFrameRenderer::advance_bands() {
    const Clock::time_point now = Clock::now();
    if (last_band_ && finished(last_band_->index)) {
        measured(last_band_->pass, last_band_->rows, last_band_->samples, last_band_->submitted, now);
        last_band_.reset();
    }
    if (!bands_) return;
    Bands& bands = *bands_;
    if (renderer_->error_slot().flagged()) {
        // No frame follows a GPU error: the frame ends where it stands.
        device_->on_submitted_work_done(std::move(bands.on_done));
        bands_.reset();
        return;
    }
    // Each band is timed from when the GPU could start it: its submission, or the end of the one
    // queued before it.
    while (!bands.in_flight.empty() && !bands.completed) {
        const Bands::InFlight& oldest = bands.in_flight.front();
        if (!finished(oldest.index)) break;
        if (bands.raster()) {  // slices are not sized by time, nor held by the trace's test delay
            band_ended();
            continue;
        }
        measured(oldest.pass, oldest.rows, bands.samples, std::max(oldest.submitted, bands.previous_end),
                 now);
        bands.previous_end = now;
        // The delay slows the trace; the passes after it stay as short as the device makes them.
        if (band_delay_.count() > 0 && oldest.pass == 0)
            bands.completed = now;
        else
            band_ended();
    }
    if (bands.completed) {
        if (now - bands.in_flight.front().submitted < band_delay_) return;
        band_ended();
        bands.completed.reset();
    }
    queue_bands();
}

void GpuFrameRenderer::band_ended() {
    bands_->in_flight.pop_front();
    publish_bands();
}

void GpuFrameRenderer::publish_bands() {
    if (!gate_) return;
    const uint32_t on_gpu = bands_ ? uint32_t(bands_->in_flight.size()) : 0;
    const uint32_t before = gate_->bands_on_gpu.exchange(on_gpu);
    // A paint declined behind two bands is asked for again once fewer wait.
    if (before > 1 && on_gpu <= 1 && gate_->paint_wanted.load() && gate_->request_repaint)
        gate_->request_repaint();
}

bool GpuFrameRenderer::stand_in_unpainted() {
    if (!stand_in_) return false;
    const Clock::time_point now = Clock::now();
    if (!stand_in_->until) stand_in_->until = now + kStandInPaintWait;
    // Only a window says what it shows; elsewhere nothing is held.
    const uint64_t shown = exchange_ ? exchange_->presented_frame() : 0;
    if (shown != 0 && shown < stand_in_->frame && now < *stand_in_->until &&
        !renderer_->error_slot().flagged())
        return true;
    stand_in_.reset();
    return false;
}

void GpuFrameRenderer::queue_bands() {
    // A traced frame's first band waits for the window to show the raster stand-in before it.
    if (bands_ && !bands_->raster() && bands_->pass == 0 && bands_->next_row == 0 && stand_in_unpainted())
        return publish_bands();
    // The next band waits on the queue behind the one running, so the GPU goes from one to the next
    // without waiting for this thread to wake; the test delay holds one at a time.
    const bool one = band_delay_.count() > 0 || (gate_ && gate_->paint_wanted.load());
    const size_t queued = one ? 1 : kBandsQueued;
    while (bands_ && bands_->in_flight.size() < queued) submit_band();
    publish_bands();
}

bool GpuFrameRenderer::drop_bands(bool scene_opened) {
    if (!bands_ || (bands_->raster() ? !scene_opened : bands_->kept)) return false;
    // The trace's bands already on the device return at once instead of running to their end, which
    // the next frame (the edit's or the moved view's raster picture) would wait for.
    if (!bands_->raster() && !bands_->in_flight.empty()) set_trace_cut(true);
    std::function<void()> on_done = std::move(bands_->on_done);
    bands_.reset();
    publish_bands();
    render::frame_dropped(*renderer_);
    device_->on_submitted_work_done(std::move(on_done));
    return true;
}

void GpuFrameRenderer::set_trace_cut(bool cut) {
    const uint32_t word = cut ? 1u : 0u;
    device_->write_now(renderer_->targets->trace_cut, 0, std::as_bytes(std::span(&word, 1)));
    trace_cut_ = cut;
}

void GpuFrameRenderer::finish_bands() {
    if (bands_) stand_in_.reset();  // the bands are wanted now
    while (bands_) {
        advance_bands();
        if (bands_ && !await_band(kBandWait)) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

bool GpuFrameRenderer::await_band(std::chrono::milliseconds limit) {
    if (bands_ && bands_->in_flight.empty() && stand_in_) {
        // Held for the stand-in's paint, which tells this thread nothing: looked at again shortly.
        std::this_thread::sleep_for(std::min<std::chrono::milliseconds>(limit, std::chrono::milliseconds(1)));
        return true;
    }
    if (!bands_ || bands_->in_flight.empty()) return false;
    const Bands::InFlight& oldest = bands_->in_flight.front();
    if (!bands_->completed) {
        device_->await_submission(oldest.index, uint32_t(limit.count()));
    } else {
        // Finished, and held back by the test delay.
        std::this_thread::sleep_until(std::min(oldest.submitted + band_delay_, Clock::now() + limit));
    }
    return true;
}

bool GpuFrameRenderer::await_previous_frame(std::chrono::milliseconds limit) {
    if (!in_flight_ || renderer_->error_slot().flagged() || finished(*in_flight_)) return false;
    device_->await_submission(*in_flight_, uint32_t(limit.count()));
    return true;
}

void GpuFrameRenderer::enable_particle_counters() {
    renderer_->particle_system.set_counters_enabled(*device_, true);
}

std::shared_ptr<const RendererReport> GpuFrameRenderer::report() const {
    const render::Renderer& r = *renderer_;
    auto out = std::make_shared<RendererReport>();
    out->hardware_rt_status = std::string(r.frame.hardware_rt_status);
    out->hardware_rt_available = r.hardware_rt();
    out->ray_reconstruction_status = r.ray_reconstruction_status();
    out->ray_reconstruction_available = r.rr != nullptr;
    if (const std::optional<render::ParticleCounters> counters = r.particle_system.latest_counters()) {
        ParticleStats& p = out->particles.emplace();
        p.time = float(counters->time);
        p.live = counters->live;
        p.alpha = counters->alpha_instances;
        p.additive = counters->additive_instances;
        p.secondary = counters->ray_candidates;
        p.secondary_omitted = counters->omitted_rays;
        p.emitters = counters->emitters;
        p.reserved = counters->allocated_slots;
        p.gpu_storage_bytes = counters->memory_bytes;
        p.rejected_snapshots = counters->refusals;
        // The renderer counts no dropped or late bursts: they stay 0.
    }
    for (const render::ResidencyReportRow& row : r.materials.report)
        out->texture_residency.push_back(
            {row.map, row.path, {row.width, row.height}, row.edge, row.tier, row.high_precision});
    // The upload times are marks from the start of the call; the answer gives each phase's length.
    const render::UploadStatistics& upload = r.upload_statistics;
    UploadStatistics& assets = out->assets;
    assets.loads = upload.uploads;
    assets.load_ms = upload.total_ms;
    assets.effects_ms = upload.preparation_ms;
    assets.textures_ms = upload.textures_ms - upload.preparation_ms;
    assets.meshes_ms = upload.geometry_ms - upload.textures_ms;
    assets.textures_changed = upload.textures_replaced;
    assets.meshes_changed = upload.geometry_rebuilt;
    assets.blas_kept = upload.rt_parts_reused;
    assets.blas_built = upload.rt_parts_built;
    assets.textures_pending = r.pending_textures;
    assets.geometry_bytes = r.mesh_geometry.nodes.size() * sizeof(Node) +
                            r.mesh_geometry.triangles.size() * sizeof(TriangleRecord);
    return out;
}

void GpuFrameRenderer::read_hand_off(const ViewportExchange::Write& write, uint32_t width, uint32_t height) {
    const uint64_t bytes = uint64_t(write.bytes_per_row) * height;
    device_->map_read(write.buffer, 0, bytes,
                      [exchange = exchange_, slot = write.slot, frame = recorded_frame_, width, height,
                       pitch = write.bytes_per_row,
                       errors = renderer_->error_slot()](Result<std::span<const std::byte>> mapped) {
                          std::shared_ptr<const Image> pixels;
                          if (mapped && !errors.flagged())
                              if (Result<Image> image = unpad_rows(*mapped, width, height, pitch))
                                  pixels = std::make_shared<const Image>(std::move(image).value());
                          const bool handed = pixels != nullptr;
                          exchange->finished(slot, frame, handed, std::move(pixels));
                      });
}

Result<Image> GpuFrameRenderer::read_color() {
    if (auto error = recorded_error()) return Error("Screenshot readback failed: " + *error);
    const render::RenderSize size = renderer_->targets->size();
    const uint32_t pitch = padded_bytes_per_row(size.width);
    const uint64_t bytes = uint64_t(pitch) * size.height;
    gpu::Buffer pixels = device_->create_buffer(
        {"Viewport capture readback", bytes, gpu::BufferUsage::CopyDst | gpu::BufferUsage::MapRead});
    gpu::CommandEncoder copy("Viewport capture");
    copy.copy_texture_to_buffer({renderer_->targets->color}, {pixels, 0, pitch, size.height},
                                {size.width, size.height, 1});
    device_->submit({std::move(copy).finish()});
    Result<Image> image = Error("Screenshot readback failed: the mapping never finished");
    device_->map_read(pixels, 0, bytes, [&](Result<std::span<const std::byte>> mapped) {
        if (!mapped) {
            image = Error("Screenshot readback failed: " + mapped.error().one_line());
            return;
        }
        image = unpad_rows(*mapped, size.width, size.height, pitch);
    });
    const auto polled = render::poll_gpu_device(renderer_->error_slot(), *device_, gpu::PollMode::Wait);
    if (auto* text = std::get_if<std::string>(&polled)) image = Error("Screenshot readback failed: " + *text);
    device_->destroy(pixels);
    return image;
}

}  // namespace zerel::editor::worker
