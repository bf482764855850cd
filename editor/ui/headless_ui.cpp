// The headless editor's UI frame: the toolkit's Vulkan renderer on our off-screen pass, on the
// device shared with the worker, submitting through the frame hook without waiting.
#include "editor/ui/headless_ui.h"

#include <backends/imgui_impl_vulkan.h>
#include <fmt/format.h>
#include <imgui.h>
#include <vulkan/vulkan.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <utility>

#include "editor/app/app_captures.h"
#include "editor/app/editor_app.h"
#include "editor/app/gpu_frame_hook.h"
#include "editor/app/thumbnail_cache.h"
#include "editor/mcp/request_drain.h"
#include "editor/ui/frame_texture.h"
#include "editor/ui/glyphs.h"
#include "editor/ui/offscreen_target.h"
#include "editor/ui/smallest_display.h"
#include "editor/ui/synthetic_input.h"
#include "editor/ui/texture_registry.h"
#include "editor/ui/theme_style.h"
#include "editor/ui/ui_input.h"
#include "editor/ui/ui_pass.h"
#include "editor/ui/vk_support.h"
#include "editor/worker/present_tracker.h"

namespace zerel::editor {

namespace {

// The display in pixels: points × scale, rounded, at least 1, at most the device's limit.
uint32_t target_pixels(uint32_t points, float scale, uint32_t limit) {
    // The product is taken in double, so a huge size cannot wrap around before the limit is
    // applied. For example, 1280 points at scale 1.5 give 1920 pixels.
    const double pixels = std::round(double(points) * double(scale));
    // Written as a negated comparison so that a NaN scale also lands here: NaN fails `>= 1.0`, and
    // converting it or a negative number to uint32_t would be undefined.
    if (!(pixels >= 1.0)) return 1;
    // The minimum is taken before the conversion, so the value fits. 5000 points at scale 4 are
    // 20000 pixels, which a limit of 16384 cuts to 16384; a limit of 0 counts as 1.
    return uint32_t(std::min(pixels, double(std::max<uint32_t>(limit, 1))));
}

// How often a painted frame is also copied for the kept picture: often enough that it is close to
// what the display shows, rarely enough that the copies cost little.
constexpr std::chrono::milliseconds kKeptPictureInterval{500};

// One capture in flight: the screenshots it answers and its mapping's outcome.
struct PendingReadback {
    // Empty when the copy was made just to renew the kept picture.
    std::vector<uint64_t> requests;
    OffscreenTarget::Capture capture;
    // What the painted frame's viewport showed, for the answers and the kept picture.
    std::optional<FrameFacts> shown;
    std::optional<UiRect> viewport_rect;
    float pixels_per_point = 1.0f;
    // Filled by the mapping's completion, which runs in whichever thread polls the device.
    struct Outcome {
        // Guards the three fields below: the mapping's callback writes them while `poll` and
        // `still_pending` read them.
        std::mutex mutex;
        bool ready = false;
        std::vector<std::byte> bytes;
        std::optional<std::string> failure;
    };
    // Shared with the mapping's callback, which holds its own reference. The PendingReadback
    // itself is moved into a vector and shifted about there, so the callback could not point at
    // it.
    std::shared_ptr<Outcome> outcome = std::make_shared<Outcome>();
};

}  // namespace

// Everything with a GPU or toolkit lifetime sits here, apart from the header. `create` fills it
// step by step and may return an error after any of them, so the destructor has to cope with a
// half-built object: null handles, an unset flag and empty pointers mean that step was not
// reached.
struct HeadlessUi::Parts {
    std::shared_ptr<gpu::Device> device;
    std::shared_ptr<RenderState> render_state;
    NativeVulkanHandles native;
    VkDescriptorPool pool = VK_NULL_HANDLE;
    ImGuiContext* context = nullptr;
    // Set once the Vulkan backend has been initialised, so that a `create` that failed earlier
    // does not shut down a backend that was not started.
    bool backend_ready = false;
    std::unique_ptr<OffscreenTarget> target;
    std::unique_ptr<ViewportTexture> viewport;
    std::vector<PendingReadback> readbacks;
    // The newest UI submission; 0 while there has been none, in which case nothing is waited for.
    gpu::SubmissionIndex last_submission = 0;
    std::function<void()> repaint;
    UiPassHooks hooks;
    // On a CPU device, where every pixel of the UI is drawn in software: the textures' pixel versions,
    // so that a paint draws only the tiles that changed. Empty: every paint is whole.
    TextureVersion texture_version;
    float width = 0, height = 0, scale = 1.0f;

    // The order matters: first the GPU finishes the last submission, then the objects it used go.
    // The texture holders are released before the target whose render pass the registry was
    // created with, and the descriptor pool goes last because the viewport texture and the backend
    // were both given it.
    ~Parts() {
        // Pending read-backs produce no screenshots.
        if (last_submission) (void)device->poll(gpu::PollMode::Wait, last_submission);
        for (PendingReadback& readback : readbacks) device->destroy(readback.capture.buffer);
        hooks.textures.reset();
        viewport.reset();
        target.reset();
        if (backend_ready) {
            // The backend finds its state through the current context, so ours has to be current,
            // and still alive, when it shuts down.
            ImGui::SetCurrentContext(context);
            ImGui_ImplVulkan_Shutdown();
        }
        if (context) ImGui::DestroyContext(context);
        if (pool) vkDestroyDescriptorPool(native.device, pool, nullptr);
    }

    Status create_pool() { return create_ui_descriptor_pool(native.device, pool); }

    // Records the atlas copy into a one-time command buffer, submits it on the shared device's
    // queue and blocks until it is done. Once the pool exists, failures are carried in `result`
    // instead of returned at once, so every path reaches the cleanup at the end.
    Status upload_fonts() {
        VkCommandPoolCreateInfo pool_info{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
        pool_info.queueFamilyIndex = native.queue_family;
        VkCommandPool upload_pool = VK_NULL_HANDLE;
        ZEREL_VK_CHECK("Creating the upload pool",
                       vkCreateCommandPool(native.device, &pool_info, nullptr, &upload_pool));
        VkCommandBufferAllocateInfo allocate{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
        allocate.commandPool = upload_pool;
        allocate.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
        allocate.commandBufferCount = 1;
        VkCommandBuffer commands = VK_NULL_HANDLE;
        // Each following step runs only if the one before succeeded, and `result` keeps the first
        // failure for the message.
        VkResult result = vkAllocateCommandBuffers(native.device, &allocate, &commands);
        VkCommandBufferBeginInfo begin{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
        begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
        if (result == VK_SUCCESS) result = vkBeginCommandBuffer(commands, &begin);
        if (result == VK_SUCCESS) {
            ImGui_ImplVulkan_CreateFontsTexture(commands);
            result = vkEndCommandBuffer(commands);
        }
        if (result == VK_SUCCESS) {
            // The queue belongs to a device shared with the worker, so the submission goes through
            // the device instead of using `native.queue` directly. The wait that follows is what
            // allows the staging memory and the command pool to be destroyed right after.
            const gpu::SubmissionIndex index = device->submit_native([&](void* queue) {
                VkSubmitInfo submit{VK_STRUCTURE_TYPE_SUBMIT_INFO};
                submit.commandBufferCount = 1;
                submit.pCommandBuffers = &commands;
                result = vkQueueSubmit(static_cast<VkQueue>(queue), 1, &submit, VK_NULL_HANDLE);
            });
            (void)device->poll(gpu::PollMode::Wait, index);
        }
        ImGui_ImplVulkan_DestroyFontUploadObjects();
        // Destroying the pool also frees the command buffer allocated from it.
        vkDestroyCommandPool(native.device, upload_pool, nullptr);
        // The atlas's pixels live on the GPU now; the CPU copies (tens of MB with every script) go.
        ImGui::GetIO().Fonts->ClearTexData();
        if (result != VK_SUCCESS) return vk_failure("Uploading the fonts", result);
        return Status();
    }

    // `check_readback`: false once the read-back has become screenshots and the kept picture.
    bool still_pending(PendingReadback& readback, std::vector<ScreenshotEvent>& events,
                       std::shared_ptr<const KeptPicture>& kept) {
        PendingReadback::Outcome& outcome = *readback.outcome;
        std::lock_guard lock(outcome.mutex);
        // Neither bytes nor a failure yet: the read-back is left untouched for a later poll.
        if (!outcome.ready && !outcome.failure) return true;
        std::shared_ptr<const Image> image;
        std::string failure;
        if (outcome.failure) {
            failure = "Screenshot readback failed: " + *outcome.failure;
        } else if (Result<Image> made = target->image_of(readback.capture, outcome.bytes); made.ok()) {
            image = std::make_shared<const Image>(std::move(made).value());
        } else {
            failure = "Screenshot readback failed: " + made.error().one_line();
        }
        // Both outcomes end here, so the buffer is released exactly once, just before the caller
        // erases the read-back.
        device->destroy(readback.capture.buffer);
        // Every request gets its own event, sharing one image; on failure the image is null and
        // the text says why. A copy without requests adds no event.
        for (uint64_t id : readback.requests)
            events.push_back(ScreenshotEvent{id, image, failure, readback.shown, true});
        // A failed read-back leaves the previous kept picture in place.
        if (image)
            kept = std::make_shared<const KeptPicture>(
                KeptPicture{image, readback.viewport_rect, readback.pixels_per_point, readback.shown});
        return false;
    }
};

HeadlessUi::HeadlessUi(std::unique_ptr<Parts> parts) : parts_(std::move(parts)) {}
HeadlessUi::~HeadlessUi() = default;

// Builds the parts in dependency order: device, descriptor pool, target, toolkit context with its
// fonts, backend, font upload, then the textures and the hooks that refer to them. An early return
// destroys what was built so far through the destructor of Parts.
Result<std::unique_ptr<HeadlessUi>> HeadlessUi::create(
    EditorApp& app, uint32_t width, uint32_t height, float scale,
    std::function<void(std::chrono::milliseconds)> repaint) {
    if (width < kSmallestDisplayWidth || height < kSmallestDisplayHeight) {
        // `exchange` stores the raised value and hands back the one asked for, which the message
        // needs. Each side is raised on its own, so a wide but too low display keeps its width.
        const uint32_t asked_width = std::exchange(width, std::max(width, kSmallestDisplayWidth));
        const uint32_t asked_height = std::exchange(height, std::max(height, kSmallestDisplayHeight));
        std::string text = fmt::format(
            "--size {}x{} is smaller than the editor's smallest window, {}x{} points; the headless editor "
            "lays its UI out at {}x{}",
            asked_width, asked_height, kSmallestDisplayWidth, kSmallestDisplayHeight, width, height);
        std::fprintf(stderr, "zerel_editor: %s\n", text.c_str());
        app.push_notification(std::move(text), false);
    }
    auto parts = std::make_unique<Parts>();
    parts->render_state = app.render_state;
    parts->device = parts->render_state ? parts->render_state->gpu_device() : nullptr;
    // A missing render state, a missing device and a device that is not Vulkan all end as an empty
    // optional, so the single check below covers the three.
    std::optional<gpu::NativeVulkan> native = parts->device ? parts->device->native_vulkan() : std::nullopt;
    if (!native) return Error("No Vulkan device is shared with the renderer");
    parts->native = NativeVulkanHandles::of(*native);
    ZEREL_TRY(parts->create_pool());
    const uint32_t limit = parts->device->limits().max_texture_dimension_2d;
    // Comes before the backend's initialisation, which needs the target's render pass.
    parts->target = std::make_unique<OffscreenTarget>(parts->device);
    ZEREL_TRY(parts->target->create(VK_FORMAT_R8G8B8A8_UNORM, target_pixels(width, scale, limit),
                                    target_pixels(height, scale, limit)));
    parts->width = float(width);
    parts->height = float(height);
    parts->scale = scale;

    parts->context = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    // Keeps the toolkit from reading or writing its settings file.
    io.IniFilename = nullptr;
    configure_ui_keys(io);
    // Builds the atlas, so it has to run before `upload_fonts` copies that atlas to the GPU.
    load_editor_fonts(io);
    install_editor_theme(EditorTheme{});
    ImGui_ImplVulkan_InitInfo init{};
    init.Instance = parts->native.instance;
    init.PhysicalDevice = parts->native.physical;
    init.Device = parts->native.device;
    init.QueueFamily = parts->native.queue_family;
    init.Queue = parts->native.queue;
    init.DescriptorPool = parts->pool;
    // There is no swapchain here; 2 is the smallest image count the backend accepts.
    init.MinImageCount = 2;
    init.ImageCount = 2;
    init.MSAASamples = VK_SAMPLE_COUNT_1_BIT;
    if (!ImGui_ImplVulkan_Init(&init, parts->target->render_pass()))
        return Error("Setting up the UI renderer failed");
    parts->backend_ready = true;
    ZEREL_TRY(parts->upload_fonts());

    parts->hooks.textures = ZEREL_TRY(
        TextureRegistry::create(shared_registry_device(parts->device), parts->target->render_pass()));
    parts->viewport = std::make_unique<ViewportTexture>(
        parts->device, parts->pool, parts->render_state->viewport_exchange(), parts->hooks.textures);
    // The viewport answers for the textures it has a frame version for, the registry for the
    // others. The plain pointer stays valid when `parts` is moved, since the ViewportTexture
    // itself stays where it was allocated.
    if (parts->device->adapter().info.device_type == gpu::DeviceType::Cpu)
        parts->texture_version = [registry = texture_versions(parts->hooks.textures),
                                  viewport = parts->viewport.get()](ImTextureID texture) {
            return viewport->frame_version(texture).value_or(registry(texture));
        };
    // The same request with no delay. It stays empty when the caller passed no callback, which is
    // why its users test it first.
    if (repaint) parts->repaint = [repaint] { repaint(std::chrono::milliseconds(0)); };
    parts->hooks.process_remote_requests = [repaint = parts->repaint](EditorApp& target,
                                                                      EditorUi& target_ui) {
        process_remote_requests_with_ui(target, ui_input_taker(target_ui.input, repaint));
    };
    // The last use of `repaint`: the move empties it, and the two callbacks above needed their
    // copies before that.
    parts->hooks.request_repaint = std::move(repaint);
    ViewportTexture* viewport = parts->viewport.get();
    parts->hooks.viewport_texture = [viewport](uint32_t& w, uint32_t& h) -> void* {
        w = viewport->width();
        h = viewport->height();
        return viewport->texture();
    };
    // The constructor is private, so `make_unique` cannot reach it.
    return std::unique_ptr<HeadlessUi>(new HeadlessUi(std::move(parts)));
}

bool HeadlessUi::wants_polling() const {
    if (!parts_->readbacks.empty()) return true;
    std::shared_ptr<GpuFrameHook> hook = parts_->render_state->frame_hook();
    // Null both without a hook and with a hook of another type; in either case only pending
    // read-backs call for polling.
    auto* tracker = dynamic_cast<worker::PresentTracker*>(hook.get());
    return tracker && tracker->in_flight() != 0;
}

void HeadlessUi::poll() {
    Parts& p = *parts_;
    // A lost device finishes no mapping: its read-backs answer their screenshots with the failure.
    const auto polled = p.device->poll(gpu::PollMode::Poll);
    if (const auto* failed = std::get_if<gpu::PollError>(&polled);
        failed && failed->kind == gpu::PollErrorKind::Device)
        for (PendingReadback& readback : p.readbacks) {
            std::lock_guard lock(readback.outcome->mutex);
            // A read-back whose bytes or failure already arrived keeps them; only undecided ones
            // take the device's error.
            if (!readback.outcome->ready && !readback.outcome->failure)
                readback.outcome->failure = failed->message;
        }
    const size_t before = taken_.size();
    // The predicate does the work of turning a finished read-back into events and is applied once
    // to each element, so no screenshot is answered twice.
    std::erase_if(p.readbacks,
                  [&](PendingReadback& readback) { return !p.still_pending(readback, taken_, kept_); });
    // Asks for a frame when screenshots arrived, as the captures of the next frame take them. A
    // copy made for the kept picture alone adds no event and so causes no repaint.
    if (taken_.size() != before && p.repaint) p.repaint();
}

void HeadlessUi::logic(EditorApp& app, EditorUi& ui) {
    ImGui::SetCurrentContext(parts_->context);
    logic_pass(app, ui, parts_->hooks);
}

// Lays the UI out first and decides about painting afterwards: input and UI logic advance even
// when the hook declines the paint. A painted frame is recorded, submitted and, if a copy was
// made, queued for `poll` to finish.
Status HeadlessUi::frame(EditorApp& app, EditorUi& ui) {
    Parts& p = *parts_;
    ImGui::SetCurrentContext(p.context);
    ImGuiIO& io = ImGui::GetIO();

    FrameInput input;
    ui.injected_pass = inject_input_pass(ui.input, input, p.repaint);
    apply_frame_input(io, input);
    // Layout is in points and the scale turns them into pixels: 1280 points at 1.5 fill 1920
    // pixels of the target.
    io.DisplaySize = ImVec2(p.width, p.height);
    io.DisplayFramebufferScale = ImVec2(p.scale, p.scale);
    const auto now = std::chrono::steady_clock::now();
    // The toolkit requires a positive time step, so two frames in quick succession still count as
    // 0.1 ms; the first frame, with nothing to measure from, counts as 1/60 s.
    io.DeltaTime = last_frame_ ? std::max(1e-4f, std::chrono::duration<float>(now - *last_frame_).count())
                               : 1.0f / 60.0f;
    last_frame_ = now;
    p.hooks.predicted_frame_ms = io.DeltaTime * 1000.0f;
    app.pixels_per_point = p.scale;

    if (!app.project_panel.thumbnails.textures)
        app.project_panel.thumbnails.textures = thumbnail_textures(p.hooks.textures);
    p.hooks.textures->begin_frame();
    ImGui_ImplVulkan_NewFrame();
    ImGui::NewFrame();
    UiPassResult pass = ui_pass(app, ui, input, p.hooks);
    // The first layout is ended without being rendered, and a second one replaces it within the
    // same frame. It gets empty input, so a click or key is not handed over twice, and its own
    // result is ignored, so there is at most one rerun.
    if (pass.rerun) {
        ImGui::EndFrame();
        ImGui::NewFrame();
        FrameInput none;
        ui_pass(app, ui, none, p.hooks);
    }
    // Closes the toolkit's frame before any early return below; the next NewFrame would otherwise
    // find it still open.
    ImGui::Render();

    // Devices polled by nobody else still finish the UI's last submission.
    (void)p.device->poll(gpu::PollMode::Poll);
    std::shared_ptr<GpuFrameHook> hook = p.render_state->frame_hook();
    // Declined: the shapes are dropped; the worker's newest frame and the screenshots asked
    // for wait for the next frame that paints.
    if (hook && !hook->may_paint(GpuFrameHook::PaintTarget::Offscreen)) return Status();
    // With no hook to hold painting back, the previous UI submission is waited for before new work
    // is recorded.
    if (!hook && p.last_submission) (void)p.device->poll(gpu::PollMode::Wait, p.last_submission);
    ZEREL_TRY(p.viewport->refresh());
    app.shown_viewport_frame = p.viewport->frame();

    // Besides the screenshots asked for, a copy now and then keeps a picture that needs no GPU
    // work when a capture's own cannot be painted in time; a frame between copies asks for one
    // later, so that the picture kept ends up as the one shown.
    const bool keep = !last_kept_copy_ || now - *last_kept_copy_ >= kKeptPictureInterval;
    // The delay is rounded up: if the last copy was 200.4 ms ago, 299.6 ms remain and 300 are
    // asked for. Rounded down, the wake-up could come just before the interval is over and find
    // that no copy is due.
    if (keep)
        last_kept_copy_ = now;
    else if (p.hooks.request_repaint)
        p.hooks.request_repaint(
            std::chrono::ceil<std::chrono::milliseconds>(*last_kept_copy_ + kKeptPictureInterval - now));
    // A copy made for a screenshot also renews the kept picture once read back, but does not move
    // `last_kept_copy_`.
    const bool capture = !asked_.empty() || keep;
    std::optional<OffscreenTarget::Capture> recorded = ZEREL_TRY(
        p.target->record(ImGui::GetDrawData(), capture, p.texture_version ? &p.texture_version : nullptr));
    VkResult submitted = VK_SUCCESS;
    // The callback leaves its Vulkan result in `submitted`, which is read further down, after
    // `submit_ui` has returned.
    DeviceUiQueue queue(*p.device, [&](void* native) { submitted = p.target->submit_recorded(native); });
    const auto t0 = std::chrono::steady_clock::now();
    // Off-screen frames are not presented: the instants around the submission stand for the present.
    const GpuFrameHook::Submitted tracked = submit_ui(hook.get(), queue);
    if (tracked.tracked) hook->record_present(tracked.frame_id, t0, std::chrono::steady_clock::now());
    // Without an index nothing was submitted, and `last_submission` keeps naming the earlier work.
    // Otherwise the viewport learns which submission reads its texture.
    if (queue.index()) {
        p.last_submission = queue.index();
        p.viewport->sampled_by(queue.index());
    }
    if (!recorded)
        return submitted == VK_SUCCESS ? Status() : vk_failure("Submitting the UI frame", submitted);

    PendingReadback readback;
    // Empties the list, so each request is tied to one copy. A frame that was declined returned
    // earlier and left the list as it was.
    readback.requests = std::exchange(asked_, {});
    readback.capture = *recorded;
    // Taken now, with the painted frame: by the time the bytes arrive, later frames may have
    // changed the app's state.
    readback.shown = shown_frame_facts(app);
    readback.viewport_rect = app.viewport_rect;
    readback.pixels_per_point = app.pixels_per_point;
    // With a copy recorded, a failed submission is reported through the screenshots waiting for it
    // and the frame itself returns success; without one it was returned above.
    if (submitted != VK_SUCCESS)
        readback.outcome->failure = vk_failure("Submitting the UI frame", submitted).one_line();
    else
        p.device->map_read(recorded->buffer, 0, recorded->size,
                           [outcome = readback.outcome](Result<std::span<const std::byte>> mapped) {
                               std::lock_guard lock(outcome->mutex);
                               if (!mapped) {
                                   outcome->failure = mapped.error().one_line();
                                   return;
                               }
                               // The bytes are stored and `ready` set under one lock, so
                               // `still_pending` cannot see the flag before the data is complete.
                               outcome->bytes.assign(mapped->begin(), mapped->end());
                               outcome->ready = true;
                           });
    p.readbacks.push_back(std::move(readback));
    return Status();
}

}  // namespace zerel::editor
