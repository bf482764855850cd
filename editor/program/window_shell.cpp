// The window shell: SDL2 window, Vulkan device and swapchain through the
// toolkit's Vulkan helpers, and the event loop with logic wake-ups, delayed
// repaints and one UI pass per painted frame.
#include "editor/program/window_shell.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_vulkan.h>
#include <backends/imgui_impl_vulkan.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <vulkan/vulkan.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "core/config_dir.h"
#include "core/fs/atomic_write.h"
#include "core/fs/read_file.h"
#include "editor/app/app_captures.h"
#include "editor/app/editor_app.h"
#include "editor/app/gpu_frame_hook.h"
#include "editor/app/thumbnail_cache.h"
#include "editor/app/zenity_dialogs.h"
#include "editor/command/dispatch.h"
#include "editor/mcp/mcp_session.h"
#include "editor/mcp/request_drain.h"
#include "editor/program/window_placement.h"
#include "editor/ui/frame_texture.h"
#include "editor/ui/glyphs.h"
#include "editor/ui/host_schedule.h"
#include "editor/ui/offscreen_target.h"
#include "editor/ui/paint_damage.h"
#include "editor/ui/project/document_prompts.h"
#include "editor/ui/project/import_worker.h"
#include "editor/ui/shell/logo.h"
#include "editor/ui/shell/startup_screen.h"
#include "editor/ui/texture_registry.h"
#include "editor/ui/theme_style.h"
#include "editor/ui/tile_paint.h"
#include "editor/ui/ui_pass.h"
#include "editor/ui/ui_texture.h"
#include "editor/ui/vk_support.h"
#include "editor/ui/window_canvas.h"
#include "editor/ui/window_events.h"
#include "editor/worker/headless_services.h"

namespace zerel::editor {

namespace {

Error vulkan_error(const char* what, VkResult result) {
    return make_error("{} failed (VkResult {})", what, static_cast<int>(result));
}

#define ZEREL_VK(what, call)                                                                               \
    do {                                                                                                   \
        if (VkResult vk_result_ = (call); vk_result_ != VK_SUCCESS) return vulkan_error(what, vk_result_); \
    } while (0)

// Everything the window owns on the GPU, released in reverse order. On a GPU the window draws on
// the device the worker renders with; every use of its queue goes through the GPU layer's queue
// lock. A CPU device runs one queue in turn, where the window's paint would wait behind a compile
// or a band of a traced frame: there the window draws and presents on a device of its own, and the
// worker's frames reach it as host pixels.
struct WindowGpu {
    worker::SharedGpuDevice shared;   // the worker's
    std::shared_ptr<gpu::Device> ui;  // the window's: `shared.device` or its own
    bool own_device = false;
    // A paint submitted and not yet presented: a CPU device's present waits on the calling thread
    // for the paint to be drawn, so on the window's own device the present waits for its fence.
    struct PendingPresent {
        VkFence fence = VK_NULL_HANDLE;
        VkSemaphore rendered = VK_NULL_HANDLE;
        uint32_t image = 0;
        GpuFrameHook::Submitted tracked;
        std::shared_ptr<GpuFrameHook> hook;
        uint64_t viewport_frame = 0;  // the worker frame the paint shows in the viewport
    };
    std::optional<PendingPresent> pending;
    VkInstance instance = VK_NULL_HANDLE;
    VkPhysicalDevice physical = VK_NULL_HANDLE;
    VkDevice device = VK_NULL_HANDLE;
    uint32_t queue_family = 0;
    VkDescriptorPool descriptor_pool = VK_NULL_HANDLE;
    VkSurfaceKHR surface = VK_NULL_HANDLE;
    ImGui_ImplVulkanH_Window window{};
    gpu::SubmissionIndex last_submission = 0;
    bool backend_ready = false;
    bool swapchain_ready = false;
    bool rebuild = false;
    bool vsync = true;  // the presentation mode the swapchain was built for
    uint32_t min_images = 2;
    // On the window's own device, where the UI is drawn in software: a pass that keeps what an image
    // holds, the tiles of the paint each swapchain image holds (empty: nothing known, drawn whole)
    // and the versions of the textures' pixels. A paint draws only the tiles that differ.
    VkRenderPass keep_pass = VK_NULL_HANDLE;
    std::vector<PaintTiles> image_tiles;
    TextureVersion texture_version;
    // Where the window system takes pictures from host memory (X11: shared memory), the window's own
    // device paints into `canvas` instead, and only the rectangles a paint changed go to the window.
    // Null: the swapchain.
    SDL_Window* sdl_window = nullptr;
    std::unique_ptr<WindowCanvas> canvas;
    std::vector<PixelRect> canvas_rects;  // those of the pending paint

    // Runs `work` with the queue held (device-wide waits need every queue of the device).
    void with_queue(const std::function<void()>& work) {
        last_submission = ui->submit_native([&](void*) { work(); });
    }

    ~WindowGpu() {
        if (!ui) return;
        if (last_submission) (void)ui->poll(gpu::PollMode::Wait, last_submission);
        if (backend_ready) ImGui_ImplVulkan_Shutdown();
        canvas.reset();
        if (swapchain_ready)
            with_queue([&] { ImGui_ImplVulkanH_DestroyWindow(instance, device, &window, nullptr); });
        else if (surface)
            vkDestroySurfaceKHR(instance, surface, nullptr);
        if (descriptor_pool) vkDestroyDescriptorPool(device, descriptor_pool, nullptr);
        if (keep_pass) vkDestroyRenderPass(device, keep_pass, nullptr);
    }
};

// A pass over a presented swapchain image that draws over the pixels it holds.
Status create_keep_pass(WindowGpu& gpu) {
    VkSubpassDependency dependency{};
    dependency.srcSubpass = VK_SUBPASS_EXTERNAL;
    dependency.dstSubpass = 0;
    dependency.srcStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
    dependency.dstStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
    dependency.dstAccessMask = VK_ACCESS_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
    return create_colour_pass(gpu.device, gpu.window.SurfaceFormat.format, VK_ATTACHMENT_LOAD_OP_LOAD,
                              VK_IMAGE_LAYOUT_PRESENT_SRC_KHR, VK_IMAGE_LAYOUT_PRESENT_SRC_KHR,
                              {&dependency, 1}, gpu.keep_pass);
}

// The rectangles the paint of `draw_data` into the image about to be drawn must draw, or none when
// it is drawn whole; that image is then taken to hold this paint. Its pixels stay from one present
// to the next on the software device this runs on; a swapchain made again holds nothing known.
std::optional<std::vector<PixelRect>> paint_damage(WindowGpu& gpu, const ImDrawData& draw_data) {
    ImGui_ImplVulkanH_Window& w = gpu.window;
    if (!gpu.keep_pass) return std::nullopt;
    if (gpu.image_tiles.size() != w.ImageCount) gpu.image_tiles.assign(w.ImageCount, PaintTiles());
    PaintTiles now = PaintTiles::of(draw_data, uint32_t(w.Width), uint32_t(w.Height), gpu.texture_version);
    PaintTiles& held = gpu.image_tiles[w.FrameIndex];
    // Scissors of whole pixels map back to clip rectangles exactly only at a scale of 1.
    const bool exact = draw_data.FramebufferScale.x == 1.0f && draw_data.FramebufferScale.y == 1.0f;
    std::optional<std::vector<PixelRect>> rects;
    if (exact && held.width() == now.width() && held.height() == now.height() && held.width() > 0)
        rects = now.changed_since(held);
    held = exact ? std::move(now) : PaintTiles();
    return rects;
}

// FIFO with VSync; without it the first of mailbox, immediate and FIFO the surface offers.
VkPresentModeKHR select_present_mode(const WindowGpu& gpu, bool vsync) {
    const VkPresentModeKHR with_vsync[] = {VK_PRESENT_MODE_FIFO_KHR};
    const VkPresentModeKHR without_vsync[] = {VK_PRESENT_MODE_MAILBOX_KHR, VK_PRESENT_MODE_IMMEDIATE_KHR,
                                              VK_PRESENT_MODE_FIFO_KHR};
    return vsync ? ImGui_ImplVulkanH_SelectPresentMode(gpu.physical, gpu.surface, with_vsync, 1)
                 : ImGui_ImplVulkanH_SelectPresentMode(gpu.physical, gpu.surface, without_vsync, 3);
}

// The presentation mode's name in the status answers.
const char* present_mode_name(VkPresentModeKHR mode) {
    switch (mode) {
        case VK_PRESENT_MODE_IMMEDIATE_KHR:
            return "Immediate";
        case VK_PRESENT_MODE_MAILBOX_KHR:
            return "Mailbox";
        case VK_PRESENT_MODE_FIFO_RELAXED_KHR:
            return "FifoRelaxed";
        default:
            return "Fifo";
    }
}

// What the window's swapchain was last built with; none for a canvas.
std::optional<EditorApp::SurfaceConfiguration> surface_configuration(const WindowGpu& gpu) {
    if (gpu.canvas || !gpu.swapchain_ready) return std::nullopt;
    return EditorApp::SurfaceConfiguration{present_mode_name(gpu.window.PresentMode), gpu.min_images - 1};
}

// The window's own device beside the worker's, on the same CPU adapter through an instance of its
// own. Lavapipe's devices of one instance share one rasteriser and its lock: a paint there waited
// for each raster frame of the worker's (about 0.3 s beside busy loops).
Result<std::shared_ptr<gpu::Device>> own_window_device(const worker::SharedGpuDevice& shared,
                                                       std::vector<std::string> instance_extensions) {
    gpu::InstanceOptions options;
    options.extensions = std::move(instance_extensions);
    std::shared_ptr<gpu::Instance> instance = ZEREL_TRY(gpu::create_vulkan_instance(options));
    const gpu::AdapterInfo& wanted = shared.device->adapter().info;
    const gpu::Adapter* adapter = nullptr;
    for (const gpu::Adapter& candidate : instance->adapters())
        if (candidate.info.name == wanted.name && candidate.info.device_type == wanted.device_type &&
            candidate.info.pipeline_cache_uuid == wanted.pipeline_cache_uuid)
            adapter = &candidate;
    if (!adapter) return Error("The window's instance does not see the render device's adapter");
    gpu::DeviceRequest request;
    request.label = "ZEREL window device";
    request.extensions = {VK_KHR_SWAPCHAIN_EXTENSION_NAME};
    std::unique_ptr<gpu::Device> device = ZEREL_TRY(instance->create_device(*adapter, request));
    // The device goes before its instance.
    return std::shared_ptr<gpu::Device>(device.release(),
                                        [instance = std::move(instance)](gpu::Device* made) { delete made; });
}

Status init_ui_backend(WindowGpu& gpu);

// The clear colour: 8/255 grey at 180/255 alpha, premultiplied.
VkClearValue window_clear_value() {
    constexpr float kGrey = 8.0f / 255.0f * 180.0f / 255.0f;
    VkClearValue clear{};
    clear.color = {{kGrey, kGrey, kGrey, 180.0f / 255.0f}};
    return clear;
}

// Whether the window system takes the window's pictures from host memory in the canvas's layout:
// 32-bit pixels, blue first in memory.
bool window_takes_host_pixels(SDL_Window* window) {
    // SDL's own framebuffer (X11: shared memory), not a texture of a renderer of its own.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    SDL_Surface* surface = SDL_GetWindowSurface(window);
    if (!surface) {
        std::fprintf(stderr, "zerel_editor: the window presents through the driver: %s\n", SDL_GetError());
        return false;
    }
    return surface->format->format == SDL_PIXELFORMAT_RGB888 ||
           surface->format->format == SDL_PIXELFORMAT_ARGB8888;
}

Status create_canvas(WindowGpu& gpu, bool vsync) {
    ImGui_ImplVulkanH_Window& w = gpu.window;
    w.SurfaceFormat = {VK_FORMAT_B8G8R8A8_UNORM, VK_COLORSPACE_SRGB_NONLINEAR_KHR};
    gpu.vsync = vsync;
    w.ClearValue = window_clear_value();
    gpu.canvas =
        std::make_unique<WindowCanvas>(gpu.physical, gpu.device, gpu.queue_family, w.SurfaceFormat.format);
    ZEREL_TRY(gpu.canvas->create());
    int width = 0, height = 0;
    SDL_GetWindowSizeInPixels(gpu.sdl_window, &width, &height);
    ZEREL_TRY(gpu.canvas->resize(uint32_t(std::max(width, 1)), uint32_t(std::max(height, 1))));
    w.Width = int(gpu.canvas->width());
    w.Height = int(gpu.canvas->height());
    w.RenderPass = gpu.canvas->render_pass();  // owned by the canvas
    ZEREL_TRY(create_ui_descriptor_pool(gpu.device, gpu.descriptor_pool));
    return init_ui_backend(gpu);
}

Status create_gpu(SDL_Window* sdl_window, bool vsync, const worker::NgxInstanceExtensions& ngx,
                  WindowGpu& gpu) {
    unsigned count = 0;
    if (!SDL_Vulkan_GetInstanceExtensions(sdl_window, &count, nullptr))
        return make_error("No Vulkan surface for the window: {}", SDL_GetError());
    std::vector<const char*> extensions(count);
    SDL_Vulkan_GetInstanceExtensions(sdl_window, &count, extensions.data());
    const std::vector<std::string> instance_extensions(extensions.begin(), extensions.end());
    gpu.shared = ZEREL_TRY(
        worker::create_shared_gpu_device(instance_extensions, {VK_KHR_SWAPCHAIN_EXTENSION_NAME}, ngx));
    gpu.ui = gpu.shared.device;
    if (gpu.shared.device->adapter().info.device_type == gpu::DeviceType::Cpu) {
        if (Result<std::shared_ptr<gpu::Device>> own = own_window_device(gpu.shared, instance_extensions);
            own.ok()) {
            gpu.ui = std::move(own).value();
            gpu.own_device = true;
        } else {
            std::fprintf(stderr, "zerel_editor: the window draws on the render device: %s\n",
                         own.error().one_line().c_str());
        }
    }
    const NativeVulkanHandles native = NativeVulkanHandles::of(*gpu.ui->native_vulkan());
    gpu.instance = native.instance;
    gpu.physical = native.physical;
    gpu.device = native.device;
    gpu.queue_family = native.queue_family;
    gpu.sdl_window = sdl_window;
    if (gpu.own_device && window_takes_host_pixels(sdl_window)) return create_canvas(gpu, vsync);
    if (!SDL_Vulkan_CreateSurface(sdl_window, gpu.instance, &gpu.surface))
        return make_error("Creating the window surface failed: {}", SDL_GetError());
    VkBool32 present = VK_FALSE;
    vkGetPhysicalDeviceSurfaceSupportKHR(gpu.physical, gpu.queue_family, gpu.surface, &present);
    if (!present) return Error("No GPU adapter can draw to the window");

    ZEREL_TRY(create_ui_descriptor_pool(gpu.device, gpu.descriptor_pool));

    gpu.window.Surface = gpu.surface;
    // The toolkit's choice indexes the offered formats without looking at their count (a CPU driver
    // offers none for a 16-bit display).
    uint32_t offered = 0;
    vkGetPhysicalDeviceSurfaceFormatsKHR(gpu.physical, gpu.surface, &offered, nullptr);
    if (offered == 0) return Error("The window's surface offers no pixel format to draw in");
    const VkFormat formats[] = {VK_FORMAT_B8G8R8A8_UNORM, VK_FORMAT_R8G8B8A8_UNORM};
    gpu.window.SurfaceFormat = ImGui_ImplVulkanH_SelectSurfaceFormat(gpu.physical, gpu.surface, formats, 2,
                                                                     VK_COLORSPACE_SRGB_NONLINEAR_KHR);
    gpu.window.PresentMode = select_present_mode(gpu, vsync);
    gpu.vsync = vsync;
    gpu.window.ClearValue = window_clear_value();
    int width = 0, height = 0;
    SDL_Vulkan_GetDrawableSize(sdl_window, &width, &height);
    gpu.with_queue([&] {
        ImGui_ImplVulkanH_CreateOrResizeWindow(gpu.instance, gpu.physical, gpu.device, &gpu.window,
                                               gpu.queue_family, nullptr, width, height, gpu.min_images);
    });
    gpu.swapchain_ready = true;
    if (gpu.own_device) ZEREL_TRY(create_keep_pass(gpu));
    return init_ui_backend(gpu);
}

// The toolkit's renderer over the window's pass, and the font atlas uploaded once.
Status init_ui_backend(WindowGpu& gpu) {
    ImGui_ImplVulkan_InitInfo init{};
    init.Instance = gpu.instance;
    init.PhysicalDevice = gpu.physical;
    init.Device = gpu.device;
    init.QueueFamily = gpu.queue_family;
    init.Queue = NativeVulkanHandles::of(*gpu.ui->native_vulkan()).queue;
    init.DescriptorPool = gpu.descriptor_pool;
    // A canvas is painted once at a time; the toolkit keeps vertices for at least two paints.
    init.MinImageCount = gpu.canvas ? 2 : gpu.min_images;
    init.ImageCount = gpu.canvas ? 2 : gpu.window.ImageCount;
    init.MSAASamples = VK_SAMPLE_COUNT_1_BIT;
    if (!ImGui_ImplVulkan_Init(&init, gpu.window.RenderPass))
        return Error("Setting up the UI renderer failed");
    gpu.backend_ready = true;

    // Upload the font atlas once.
    VkCommandBuffer commands = VK_NULL_HANDLE;
    if (gpu.canvas) {
        commands = gpu.canvas->commands();
        ZEREL_VK("Resetting the upload commands", vkResetCommandBuffer(commands, 0));
    } else {
        ImGui_ImplVulkanH_Frame& frame = gpu.window.Frames[gpu.window.FrameIndex];
        ZEREL_VK("Resetting the upload pool", vkResetCommandPool(gpu.device, frame.CommandPool, 0));
        commands = frame.CommandBuffer;
    }
    VkCommandBufferBeginInfo begin{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    ZEREL_VK("Recording the font upload", vkBeginCommandBuffer(commands, &begin));
    ImGui_ImplVulkan_CreateFontsTexture(commands);
    ZEREL_VK("Recording the font upload", vkEndCommandBuffer(commands));
    VkSubmitInfo submit{VK_STRUCTURE_TYPE_SUBMIT_INFO};
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &commands;
    VkResult uploaded = VK_SUCCESS;
    gpu.last_submission = gpu.ui->submit_native([&](void* queue) {
        uploaded = vkQueueSubmit(static_cast<VkQueue>(queue), 1, &submit, VK_NULL_HANDLE);
    });
    ZEREL_VK("Uploading the fonts", uploaded);
    (void)gpu.ui->poll(gpu::PollMode::Wait, gpu.last_submission);
    ImGui_ImplVulkan_DestroyFontUploadObjects();
    // The atlas's pixels live on the GPU now; the CPU copies (tens of MB with every script) go.
    ImGui::GetIO().Fonts->ClearTexData();
    return Status();
}

// Hands the rectangles the last paint changed to the window, once the paint is drawn.
Status show_canvas(WindowGpu& gpu, const WindowGpu::PendingPresent& pending) {
    ZEREL_VK("Waiting for the window's paint",
             vkWaitForFences(gpu.device, 1, &pending.fence, VK_TRUE, UINT64_MAX));
    const auto before = std::chrono::steady_clock::now();
    SDL_Surface* surface = SDL_GetWindowSurface(gpu.sdl_window);
    if (!surface) return make_error("The window has no picture to show: {}", SDL_GetError());
    const WindowCanvas& canvas = *gpu.canvas;
    std::vector<SDL_Rect> shown;
    for (const PixelRect& rect : std::exchange(gpu.canvas_rects, {})) {
        // A window resized since the paint shows what fits; the next paint is whole.
        const int width = std::min(int(rect.width), surface->w - rect.x);
        const int height = std::min(int(rect.height), surface->h - rect.y);
        if (width <= 0 || height <= 0) continue;
        for (int y = rect.y; y < rect.y + height; ++y)
            std::memcpy(static_cast<uint8_t*>(surface->pixels) + size_t(y) * size_t(surface->pitch) +
                            size_t(rect.x) * 4,
                        canvas.pixels() + size_t(y) * canvas.row_bytes() + size_t(rect.x) * 4,
                        size_t(width) * 4);
        shown.push_back(SDL_Rect{rect.x, rect.y, width, height});
    }
    if (!shown.empty() && SDL_UpdateWindowSurfaceRects(gpu.sdl_window, shown.data(), int(shown.size())) != 0)
        return make_error("Showing the window's picture failed: {}", SDL_GetError());
    if (pending.tracked.tracked)
        pending.hook->record_present(pending.tracked.frame_id, before, std::chrono::steady_clock::now());
    return Status();
}

// Presents the paint submitted last; its hook gets the instants around the present.
Status present_pending(WindowGpu& gpu) {
    if (!gpu.pending) return Status();
    const WindowGpu::PendingPresent pending = std::move(*gpu.pending);
    gpu.pending.reset();
    if (gpu.canvas) return show_canvas(gpu, pending);
    ImGui_ImplVulkanH_Window& w = gpu.window;
    VkPresentInfoKHR present{VK_STRUCTURE_TYPE_PRESENT_INFO_KHR};
    present.waitSemaphoreCount = 1;
    present.pWaitSemaphores = &pending.rendered;
    present.swapchainCount = 1;
    present.pSwapchains = &w.Swapchain;
    present.pImageIndices = &pending.image;
    VkResult result = VK_ERROR_DEVICE_LOST;
    const auto before = std::chrono::steady_clock::now();
    (void)gpu.ui->submit_native(
        [&](void* native) { result = vkQueuePresentKHR(static_cast<VkQueue>(native), &present); });
    if (pending.tracked.tracked)
        pending.hook->record_present(pending.tracked.frame_id, before, std::chrono::steady_clock::now());
    w.SemaphoreIndex = (w.SemaphoreIndex + 1) % w.ImageCount;
    if (result == VK_ERROR_OUT_OF_DATE_KHR || result == VK_SUBOPTIMAL_KHR) {
        gpu.rebuild = true;
    } else if (result != VK_SUCCESS) {
        return vulkan_error("Presenting the frame", result);
    }
    return Status();
}

// Whether the pending paint has been drawn (or there is none).
bool pending_drawn(const WindowGpu& gpu) {
    return !gpu.pending || vkGetFenceStatus(gpu.device, gpu.pending->fence) != VK_NOT_READY;
}

// Paints the toolkit's output over the canvas and leaves it pending until it is drawn.
Status submit_canvas(WindowGpu& gpu, ImDrawData* draw_data, std::shared_ptr<GpuFrameHook> hook) {
    WindowCanvas& canvas = *gpu.canvas;
    gpu.canvas_rects = ZEREL_TRY(canvas.record(*draw_data, gpu.texture_version, gpu.window.ClearValue));
    VkCommandBuffer commands = canvas.commands();
    VkSubmitInfo submit{VK_STRUCTURE_TYPE_SUBMIT_INFO};
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &commands;
    VkResult submitted = VK_ERROR_DEVICE_LOST;
    VkFence fence = canvas.fence();
    DeviceUiQueue queue(*gpu.ui, [&](void* native) {
        submitted = vkQueueSubmit(static_cast<VkQueue>(native), 1, &submit, fence);
    });
    const GpuFrameHook::Submitted tracked = submit_ui(hook.get(), queue);
    gpu.last_submission = queue.index();
    ZEREL_VK("Submitting the window's paint", submitted);
    gpu.pending = WindowGpu::PendingPresent{fence, VK_NULL_HANDLE, 0, tracked, std::move(hook)};
    return Status();
}

// Draws the toolkit's output into the next swapchain image and leaves it pending for its present;
// the submission goes through `hook` when there is one.
Status submit_frame(WindowGpu& gpu, ImDrawData* draw_data, std::shared_ptr<GpuFrameHook> hook) {
    if (gpu.canvas) return submit_canvas(gpu, draw_data, std::move(hook));
    ImGui_ImplVulkanH_Window& w = gpu.window;
    VkSemaphore acquired = w.FrameSemaphores[w.SemaphoreIndex].ImageAcquiredSemaphore;
    VkSemaphore rendered = w.FrameSemaphores[w.SemaphoreIndex].RenderCompleteSemaphore;
    VkResult result =
        vkAcquireNextImageKHR(gpu.device, w.Swapchain, UINT64_MAX, acquired, VK_NULL_HANDLE, &w.FrameIndex);
    if (result == VK_ERROR_OUT_OF_DATE_KHR || result == VK_SUBOPTIMAL_KHR) {
        gpu.rebuild = true;
        if (result == VK_ERROR_OUT_OF_DATE_KHR) return Status();
    } else if (result != VK_SUCCESS) {
        return vulkan_error("Acquiring a window image", result);
    }
    ImGui_ImplVulkanH_Frame& frame = w.Frames[w.FrameIndex];
    ZEREL_VK("Waiting for the frame", vkWaitForFences(gpu.device, 1, &frame.Fence, VK_TRUE, UINT64_MAX));
    ZEREL_VK("Waiting for the frame", vkResetFences(gpu.device, 1, &frame.Fence));
    ZEREL_VK("Resetting the frame's commands", vkResetCommandPool(gpu.device, frame.CommandPool, 0));
    VkCommandBufferBeginInfo begin{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    ZEREL_VK("Recording the frame", vkBeginCommandBuffer(frame.CommandBuffer, &begin));
    const std::optional<std::vector<PixelRect>> damage = paint_damage(gpu, *draw_data);
    VkRenderPassBeginInfo pass{VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO};
    pass.renderPass = damage ? gpu.keep_pass : w.RenderPass;
    pass.framebuffer = frame.Framebuffer;
    pass.renderArea.extent = {static_cast<uint32_t>(w.Width), static_cast<uint32_t>(w.Height)};
    pass.clearValueCount = damage ? 0 : 1;
    pass.pClearValues = &w.ClearValue;
    vkCmdBeginRenderPass(frame.CommandBuffer, &pass, VK_SUBPASS_CONTENTS_INLINE);
    if (damage) {
        record_changed_tiles(frame.CommandBuffer, *draw_data, *damage, w.ClearValue);
    } else {
        set_ui_command_buffer(frame.CommandBuffer);
        ImGui_ImplVulkan_RenderDrawData(draw_data, frame.CommandBuffer);
        set_ui_command_buffer(nullptr);
    }
    vkCmdEndRenderPass(frame.CommandBuffer);
    ZEREL_VK("Recording the frame", vkEndCommandBuffer(frame.CommandBuffer));
    VkPipelineStageFlags wait_stage = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
    VkSubmitInfo submit{VK_STRUCTURE_TYPE_SUBMIT_INFO};
    submit.waitSemaphoreCount = 1;
    submit.pWaitSemaphores = &acquired;
    submit.pWaitDstStageMask = &wait_stage;
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &frame.CommandBuffer;
    submit.signalSemaphoreCount = 1;
    submit.pSignalSemaphores = &rendered;
    // A lost device runs nothing: the frame's fence would never be signalled.
    VkResult submitted = VK_ERROR_DEVICE_LOST;
    DeviceUiQueue queue(*gpu.ui, [&](void* native) {
        submitted = vkQueueSubmit(static_cast<VkQueue>(native), 1, &submit, frame.Fence);
    });
    const GpuFrameHook::Submitted tracked = submit_ui(hook.get(), queue);
    gpu.last_submission = queue.index();
    ZEREL_VK("Submitting the frame", submitted);
    gpu.pending = WindowGpu::PendingPresent{frame.Fence, rendered, w.FrameIndex, tracked, std::move(hook)};
    return Status();
}

// Draws and presents at once.
Status present_frame(WindowGpu& gpu, ImDrawData* draw_data, std::shared_ptr<GpuFrameHook> hook) {
    ZEREL_TRY(submit_frame(gpu, draw_data, std::move(hook)));
    return present_pending(gpu);
}

// The frame just presented, painted again into `target` and read back.
Result<Image> take_screenshot(OffscreenTarget& target, const WindowGpu& gpu, ImDrawData* draw_data) {
    const uint32_t width = static_cast<uint32_t>(gpu.window.Width);
    const uint32_t height = static_cast<uint32_t>(gpu.window.Height);
    if (!target.render_pass())
        ZEREL_TRY(target.create(gpu.window.SurfaceFormat.format, width, height));
    else
        ZEREL_TRY(target.resize(width, height));
    return target.paint_and_read(draw_data);
}

// The application's view of the window.
class WindowUiHost final : public UiHost {
public:
    WindowUiHost(SDL_Window* window, std::shared_ptr<HostSchedule> schedule)
        : window_(window), schedule_(std::move(schedule)) {}
    void request_repaint() override { schedule_->request_repaint(); }
    void send_close() override {
        SDL_Event quit{};
        quit.type = SDL_QUIT;
        SDL_PushEvent(&quit);
    }
    void set_window_title(const std::string& title) override { SDL_SetWindowTitle(window_, title.c_str()); }
    void install_theme(const EditorTheme& theme) override { install_editor_theme(theme); }
    void send_viewport_command(const ViewportCommand& command) override {
        const SDL_bool on = command.on ? SDL_TRUE : SDL_FALSE;
        switch (command.kind) {
            case ViewportCommand::Kind::Close:
                send_close();
                break;
            case ViewportCommand::Kind::CursorGrab:  // locked: relative motion, hidden pointer
                SDL_SetRelativeMouseMode(on);
                break;
            case ViewportCommand::Kind::CursorVisible:
                SDL_ShowCursor(command.on ? SDL_ENABLE : SDL_DISABLE);
                break;
            case ViewportCommand::Kind::Fullscreen:
                SDL_SetWindowFullscreen(window_, command.on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
                break;
        }
    }

private:
    SDL_Window* window_;
    std::shared_ptr<HostSchedule> schedule_;
};

// The toolkit's own memory (window places) lives in the configuration
// folder, read with a limit and written atomically.
constexpr uint64_t kUiMemoryLimit = 1 << 20;
// How often a paint held back by a first-use compile looks again.
constexpr std::chrono::milliseconds kFirstUseRecheck{50};
// How often a paint on the window's own device is looked at until it is drawn and presented.
constexpr std::chrono::milliseconds kPendingRecheck{2};

void load_ui_memory() {
    std::optional<std::filesystem::path> path = config_dir("ui-layout.ini");
    if (!path) return;
    Result<std::string> text = read_file_limited(*path, kUiMemoryLimit);
    if (text.ok()) ImGui::LoadIniSettingsFromMemory(text->data(), text->size());
}

void save_ui_memory() {
    ImGuiIO& io = ImGui::GetIO();
    io.WantSaveIniSettings = false;
    std::optional<std::filesystem::path> path = config_dir("ui-layout.ini");
    if (!path) return;
    size_t size = 0;
    const char* text = ImGui::SaveIniSettingsToMemory(&size);
    std::error_code error;
    std::filesystem::create_directories(path->parent_path(), error);
    if (!error) (void)write_file_atomically(*path, std::string_view(text, size), kSharedTempName);
}

// The window's inner size in points, kept with the toolkit's memory as "[Editor window][Main]", so
// the next start opens at the size the window had. Taken from the window when the memory is written,
// unless it is maximised, fullscreen or minimised: then the size it had before stays.
struct WindowMemory {
    SDL_Window* window = nullptr;
    std::optional<std::pair<int, int>> size;
};

void register_window_memory(WindowMemory& memory) {
    ImGuiSettingsHandler handler;
    handler.TypeName = "Editor window";
    handler.TypeHash = ImHashStr(handler.TypeName);
    handler.UserData = &memory;
    handler.ReadOpenFn = [](ImGuiContext*, ImGuiSettingsHandler* self, const char* name) -> void* {
        return std::strcmp(name, "Main") == 0 ? self->UserData : nullptr;
    };
    handler.ReadLineFn = [](ImGuiContext*, ImGuiSettingsHandler*, void* entry, const char* line) {
        int width = 0, height = 0;
        if (std::sscanf(line, "Size=%d,%d", &width, &height) == 2 && width > 0 && height > 0)
            static_cast<WindowMemory*>(entry)->size = std::pair(width, height);
    };
    handler.WriteAllFn = [](ImGuiContext*, ImGuiSettingsHandler* self, ImGuiTextBuffer* out) {
        WindowMemory& memory = *static_cast<WindowMemory*>(self->UserData);
        constexpr uint32_t kNotItsOwnSize =
            SDL_WINDOW_MAXIMIZED | SDL_WINDOW_FULLSCREEN | SDL_WINDOW_MINIMIZED;
        if (memory.window && !(SDL_GetWindowFlags(memory.window) & kNotItsOwnSize)) {
            int width = 0, height = 0;
            SDL_GetWindowSize(memory.window, &width, &height);
            if (width > 0 && height > 0) memory.size = std::pair(width, height);
        }
        if (memory.size)
            out->appendf("[Editor window][Main]\nSize=%d,%d\n\n", memory.size->first, memory.size->second);
    };
    ImGui::GetCurrentContext()->SettingsHandlers.push_back(handler);
}

// Opens the window inside the usable area of its display (the first display, where a centred window
// goes), fitted to it when the remembered or default size does not fit. The desktop's frame is known
// once the window is shown; the window is fitted again with it.
SDL_Window* open_window(const std::string& title, WindowMemory& memory) {
    const auto [width, height] = memory.size.value_or(std::pair(kWindowWidth, kWindowHeight));
    constexpr uint32_t kFlags = SDL_WINDOW_VULKAN | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    SDL_Rect area{};
    if (SDL_GetDisplayUsableBounds(0, &area) != 0 && SDL_GetDisplayBounds(0, &area) != 0)
        return SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
                                kFlags);
    const ScreenBox usable{area.x, area.y, area.w, area.h};
    ScreenBox box = fit_window(usable, width, height, kWindowMinWidth, kWindowMinHeight);
    SDL_Window* window = SDL_CreateWindow(title.c_str(), box.x, box.y, box.width, box.height, kFlags);
    if (!window) return nullptr;
    FrameBorders borders;
    if (SDL_GetWindowBordersSize(window, &borders.top, &borders.left, &borders.bottom, &borders.right) == 0) {
        const ScreenBox framed =
            fit_window(usable, width, height, kWindowMinWidth, kWindowMinHeight, borders);
        if (framed.width != box.width || framed.height != box.height)
            SDL_SetWindowSize(window, framed.width, framed.height);
        if (framed.x != box.x || framed.y != box.y) SDL_SetWindowPosition(window, framed.x, framed.y);
        box = framed;
    }
    // A size that no longer fits is remembered as fitted.
    if (box.width != width || box.height != height) ImGui::MarkIniSettingsDirty();
    return window;
}

// One frame of the start-up screen, presented before the application is built.
Status paint_startup_frame(WindowGpu& gpu, SDL_Window* window, bool panels) {
    ImGuiIO& io = ImGui::GetIO();
    int width = 0, height = 0, drawable_w = 0, drawable_h = 0;
    SDL_GetWindowSize(window, &width, &height);
    SDL_Vulkan_GetDrawableSize(window, &drawable_w, &drawable_h);
    if (width <= 0 || height <= 0) return Status();
    io.DisplaySize = ImVec2(float(width), float(height));
    io.DisplayFramebufferScale = ImVec2(float(drawable_w) / float(width), float(drawable_h) / float(height));
    io.DeltaTime = 1.0f / 60.0f;
    const EditorTheme theme;
    install_editor_theme(theme);
    ImGui_ImplVulkan_NewFrame();
    ImGui::NewFrame();
    draw_startup_screen(theme, panels);
    ImGui::Render();
    return present_frame(gpu, ImGui::GetDrawData(), nullptr);
}

bool releases_a_press_of(const SDL_Event& event, const FrameInput& frame) {
    for (const UiInputEvent& earlier : frame.events) {
        if (event.type == SDL_KEYUP) {
            const KeyEvent* key = std::get_if<KeyEvent>(&earlier);
            if (key && key->pressed && key->key == static_cast<UiKey>(event.key.keysym.scancode)) return true;
        } else if (event.type == SDL_MOUSEBUTTONUP) {
            const PointerButtonEvent* button = std::get_if<PointerButtonEvent>(&earlier);
            if (button && button->pressed) return true;
        }
    }
    return false;
}

struct SdlSession {
    SDL_Window* window = nullptr;
    ImGuiContext* context = nullptr;
    WindowMemory memory;  // outlives the context, whose settings handler points at it
    ~SdlSession() {
        if (context) ImGui::DestroyContext(context);
        if (window) SDL_DestroyWindow(window);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
};

// The editor's and the player's icon; SDL copies the pixels, so the surface goes at once.
void set_window_icon(SDL_Window* window, const Image& icon) {
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(
        const_cast<uint8_t*>(icon.pixels.data()), static_cast<int>(icon.width), static_cast<int>(icon.height),
        32, static_cast<int>(icon.width) * 4, SDL_PIXELFORMAT_RGBA32);
    if (!surface) return;
    SDL_SetWindowIcon(window, surface);
    SDL_FreeSurface(surface);
}

}  // namespace

Status launch_window(AppLaunchSettings settings, std::shared_ptr<HeadlessSignal> stop_signal) {
    // The stop-signal watcher takes SIGINT and SIGTERM; SDL's own handlers would only see them in
    // the event loop, long after a slow start-up.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // An exported game's window is named after the game, for its title and for the desktop's
    // grouping of windows; the video subsystem reads the class names when it starts.
    const std::string name = settings.game_name.value_or(kEditorApplicationId);
    const std::string title = settings.game_name.value_or(kEditorWindowTitle);
    SDL_SetHint(SDL_HINT_APP_NAME, name.c_str());
    ::setenv("SDL_VIDEO_X11_WMCLASS", name.c_str(), 1);
    ::setenv("SDL_VIDEO_WAYLAND_WMCLASS", name.c_str(), 1);
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return make_error("No window system: {}", SDL_GetError());
    SdlSession session;
    // The toolkit's memory first: it holds the window's size.
    session.context = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    register_window_memory(session.memory);
    load_ui_memory();
    session.window = open_window(title, session.memory);
    if (!session.window) return make_error("Opening the window failed: {}", SDL_GetError());
    session.memory.window = session.window;
    SDL_SetWindowMinimumSize(session.window, kWindowMinWidth, kWindowMinHeight);
    set_window_icon(session.window, *shared_logo_image());

    configure_ui_keys(io);
    load_editor_fonts(io);
    io.SetClipboardTextFn = [](void*, const char* text) { SDL_SetClipboardText(text); };
    io.GetClipboardTextFn = [](void*) -> const char* {
        static std::string held;
        char* text = SDL_GetClipboardText();
        held = text ? text : "";
        SDL_free(text);
        return held.c_str();
    };

    WindowGpu gpu;
    // The desired frame latency: that many frames in flight, plus the one on screen.
    gpu.min_images = std::clamp<uint32_t>(settings.frame_latency, 1, 3) + 1;
    ZEREL_TRY(create_gpu(session.window, settings.vsync, settings.ngx_instance_extensions, gpu));
    // Building the application waits for the renderer, which takes seconds on a busy CPU device.
    ZEREL_TRY(paint_startup_frame(gpu, session.window, !(settings.player || settings.game_mode)));

    // A wake-up from another thread interrupts the event wait.
    const uint32_t wake_event = SDL_RegisterEvents(1);
    auto schedule = std::make_shared<HostSchedule>([wake_event] {
        SDL_Event wake{};
        wake.type = wake_event;
        SDL_PushEvent(&wake);
    });

    // The worker renders on its device; its finished frames reach the viewport as textures on a
    // device the window shares, or as host pixels uploaded on the window's own.
    auto captures = std::make_shared<worker::FrameCaptures>();
    HeadlessServices services =
        worker::shared_device_services(gpu.shared, captures,
                                       gpu.own_device ? worker::ViewportExchange::Delivery::HostPixels
                                                      : worker::ViewportExchange::Delivery::Texture);
    CreationContext context;
    context.ui = std::make_shared<WindowUiHost>(session.window, schedule);
    context.render_state = std::move(services.render_state);
    auto dialogs = std::make_shared<ZenityFileDialogs>(std::make_shared<SystemProcessRunner>());
    context.file_dialogs = dialogs;
    context.start_frame_preparation = std::move(services.start_frame_preparation);
    std::weak_ptr<HostSchedule> weak_schedule = schedule;
    context.repaint = [weak_schedule] {
        if (auto shared = weak_schedule.lock()) shared->request_repaint();
    };
    std::unique_ptr<EditorApp> app = ZEREL_TRY(EditorApp::create(
        std::move(context), settings.project, settings.scene, settings.player,
        FramePreparationSettings{settings.workers, settings.script_backend}, settings.vsync));
    app->game_mode = settings.game_mode;
    app->window_surface = surface_configuration(gpu);
    dialogs->report_failure = [target = app.get()](std::string text) {
        target->report_error_owned(std::move(text));
    };
    app->profile_output = std::move(settings.profile_output);
    app->logic_waker = [weak_schedule] {
        if (auto shared = weak_schedule.lock()) shared->wake_logic();
    };
    // From here a stop signal closes the window as its close button does, before the first paint
    // too (which may wait minutes for a first-use compile): an edit an agent made meanwhile gets the
    // unsaved-changes prompt.
    stop_signal->on_quit = [] {
        SDL_Event quit{};
        quit.type = SDL_QUIT;
        SDL_PushEvent(&quit);
    };
    stop_signal->ends_after_grace = false;
    stop_signal->serving = true;
    // Commands reach their hosts from the first call on, before any panel is drawn.
    install_command_runner(*app);
    install_import_host(*app);
    if (settings.mcp_enabled) {
        // A queued agent call wakes the logic pass, which drains it on this thread.
        ZEREL_TRY(
            start_mcp_listener(*app, McpSessionConfig{session_folder(), false, app->ui, app->logic_waker}));
    }

    EditorUi ui;
    set_launch_view(ui, settings.player, settings.game_mode);
    UiPassHooks hooks;
    hooks.process_remote_requests = [&schedule](EditorApp& target, EditorUi& target_ui) {
        process_remote_requests_with_ui(
            target, ui_input_taker(target_ui.input, [&schedule] { schedule->request_repaint(); }));
    };
    hooks.request_repaint = [&schedule](std::chrono::milliseconds delay) {
        schedule->request_repaint(delay);
    };
    Result<std::unique_ptr<TextureRegistry>> textures =
        TextureRegistry::create(shared_registry_device(gpu.ui), gpu.window.RenderPass);
    if (textures.ok()) {
        hooks.textures = std::move(textures).value();
        app->project_panel.thumbnails.textures = thumbnail_textures(hooks.textures);
        gpu.texture_version = texture_versions(hooks.textures);
    } else {
        std::fprintf(stderr, "zerel_editor: %s; the viewport and thumbnails show no pictures.\n",
                     textures.error().one_line().c_str());
    }
    ViewportTexture viewport_frame(gpu.ui, gpu.descriptor_pool, app->render_state->viewport_exchange(),
                                   hooks.textures);
    hooks.viewport_texture = [&viewport_frame](uint32_t& width, uint32_t& height) -> void* {
        width = viewport_frame.width();
        height = viewport_frame.height();
        return viewport_frame.texture();
    };

    // Screenshots are painted again into an off-screen target, since window images cannot be read.
    OffscreenTarget screenshot_target(gpu.ui);
    std::vector<uint64_t> screenshots_asked;
    std::vector<ScreenshotEvent> screenshots_taken;
    app->request_screenshot = [&screenshots_asked, &schedule](uint64_t id) {
        screenshots_asked.push_back(id);
        schedule->request_repaint();
    };

    FrameInput pending;
    Vec2 raw_motion;
    std::optional<SDL_Event> held_back;
    std::optional<std::chrono::steady_clock::time_point> last_paint;
    bool paint_held = false;  // a paint declined while the last one on the window's own device was pending
    schedule->request_repaint();
    for (;;) {
        std::optional<std::chrono::milliseconds> wait =
            schedule->time_to_next(std::chrono::steady_clock::now());
        // A pending paint is looked at again soon: its present follows once it is drawn.
        if (gpu.pending) wait = std::min(wait.value_or(kPendingRecheck), kPendingRecheck);
        SDL_Event event;
        int got = 1;
        if (held_back) {
            event = *std::exchange(held_back, std::nullopt);
        } else {
            got =
                wait ? SDL_WaitEventTimeout(&event, static_cast<int>(wait->count())) : SDL_WaitEvent(&event);
        }
        while (got) {
            // The toolkit sees key and button states once per frame: a release
            // of something pressed in this frame waits for the next one.
            if (releases_a_press_of(event, pending)) {
                held_back = event;
                schedule->request_repaint();
                break;
            }
            if (event.type == SDL_QUIT ||
                (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE)) {
                // Unsaved work holds the close back for the unsaved-changes prompt.
                if (intercept_close(*app, ui.player_view)) {
                    schedule->request_repaint();
                    got = SDL_PollEvent(&event);
                    continue;
                }
                save_ui_memory();
                app->save_before_exit();
                end_process_after_teardown_bound(*stop_signal, gpu.shared.device->first_use_on_gpu());
                return Status();
            }
            // The window system may have lost what it showed; the picture handed to it is all there.
            if (gpu.canvas && event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_EXPOSED)
                (void)SDL_UpdateWindowSurface(session.window);
            if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
                ImGui::MarkIniSettingsDirty();  // the window's size is kept with the toolkit's memory
            on_native_window_event(*app, ui, event);
            // A locked pointer stands still; its motion arrives as relative motion.
            if (event.type == SDL_MOUSEMOTION && SDL_GetRelativeMouseMode()) {
                raw_motion.x += static_cast<float>(event.motion.xrel);
                raw_motion.y += static_cast<float>(event.motion.yrel);
                on_native_mouse_motion(*app, ui, event.motion.xrel, event.motion.yrel);
            }
            if (translate_window_event(event, pending)) schedule->request_repaint();
            got = SDL_PollEvent(&event);
        }
        if (gpu.pending && pending_drawn(gpu)) {
            const uint64_t shown = gpu.pending->viewport_frame;
            ZEREL_TRY(present_pending(gpu));
            viewport_frame.presented(shown);
            (void)gpu.ui->poll(gpu::PollMode::Poll);  // the paint's completion, for the profiler
            if (std::exchange(paint_held, false)) schedule->request_repaint();
        }
        std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now();
        HostSchedule::Due due = schedule->take_due(now);
        if (due.logic) logic_pass(*app, ui, hooks);
        // A close the logic pass asked for (editor.close) or a stop signal sent meanwhile is taken
        // before another paint, which under load may take a second.
        if (SDL_HasEvent(SDL_QUIT)) continue;
        if (!due.paint) continue;
        if (SDL_GetWindowFlags(session.window) & SDL_WINDOW_MINIMIZED) continue;

        FrameInput input = std::move(pending);
        pending = FrameInput();
        ui.raw_motion =
            SDL_GetRelativeMouseMode() ? std::optional<Vec2>(std::exchange(raw_motion, {})) : std::nullopt;
        ui.window_focused = (SDL_GetWindowFlags(session.window) & SDL_WINDOW_INPUT_FOCUS) != 0;
        ui.injected_pass = inject_input_pass(ui.input, input, [&schedule] { schedule->request_repaint(); });
        apply_frame_input(io, input);
        int width = 0, height = 0;
        SDL_GetWindowSize(session.window, &width, &height);
        int drawable_w = 0, drawable_h = 0;
        SDL_Vulkan_GetDrawableSize(session.window, &drawable_w, &drawable_h);
        // Preferences, render.set or a game's request changed VSync: a swapchain takes the new mode. A
        // canvas has no surface to ask for modes.
        if (app->vsync_requested != gpu.vsync) {
            gpu.vsync = app->vsync_requested;
            if (!gpu.canvas) {
                gpu.window.PresentMode = select_present_mode(gpu, gpu.vsync);
                gpu.rebuild = true;
            }
        }
        std::shared_ptr<GpuFrameHook> hook = app->render_state->frame_hook();
        if (gpu.canvas && (drawable_w != gpu.window.Width || drawable_h != gpu.window.Height)) {
            if (drawable_w <= 0 || drawable_h <= 0) continue;
            ZEREL_TRY(present_pending(gpu));  // the canvas is made again
            ZEREL_TRY(gpu.canvas->resize(uint32_t(drawable_w), uint32_t(drawable_h)));
            gpu.window.Width = drawable_w;
            gpu.window.Height = drawable_h;
        }
        if (gpu.rebuild || drawable_w != gpu.window.Width || drawable_h != gpu.window.Height) {
            if (drawable_w <= 0 || drawable_h <= 0) continue;
            ZEREL_TRY(present_pending(gpu));  // its image belongs to the swapchain being replaced
            ImGui_ImplVulkan_SetMinImageCount(gpu.min_images);
            auto configure = [&] {
                gpu.with_queue([&] {
                    ImGui_ImplVulkanH_CreateOrResizeWindow(gpu.instance, gpu.physical, gpu.device,
                                                           &gpu.window, gpu.queue_family, nullptr, drawable_w,
                                                           drawable_h, gpu.min_images);
                });
            };
            // The present lock keeps the worker's submissions off the queue while the surface changes.
            if (hook)
                hook->configure_surface(configure);
            else
                configure();
            // The new swapchain may have fewer images (Mailbox to FIFO): its semaphores are counted anew.
            gpu.window.FrameIndex = 0;
            gpu.window.SemaphoreIndex = 0;
            gpu.image_tiles.clear();
            gpu.rebuild = false;
            app->window_surface = surface_configuration(gpu);
        }
        io.DisplaySize = ImVec2(static_cast<float>(width), static_cast<float>(height));
        if (width > 0 && height > 0)
            io.DisplayFramebufferScale = ImVec2(static_cast<float>(drawable_w) / static_cast<float>(width),
                                                static_cast<float>(drawable_h) / static_cast<float>(height));
        io.DeltaTime = last_paint ? std::max(1e-4f, std::chrono::duration<float>(now - *last_paint).count())
                                  : 1.0f / 60.0f;
        last_paint = now;
        hooks.predicted_frame_ms = io.DeltaTime * 1000.0f;

        // Takes the worker's newest finished frame; the device poll runs due completions.
        (void)gpu.ui->poll(gpu::PollMode::Poll);
        if (Status taken = viewport_frame.refresh(); !taken.ok())
            std::fprintf(stderr, "zerel_editor: %s\n", taken.error().one_line().c_str());
        app->shown_viewport_frame = viewport_frame.frame();

        app->pixels_per_point = io.DisplayFramebufferScale.x;
        advance_app_captures(*app, std::exchange(screenshots_taken, {}));
        if (captures_in_flight(*app)) schedule->request_repaint(capture_pass_delay(*app));

        if (hooks.textures) hooks.textures->begin_frame();
        ImGui_ImplVulkan_NewFrame();
        ImGui::NewFrame();
        UiPassResult pass = ui_pass(*app, ui, input, hooks);
        if (pass.rerun) {
            // Discard the output and lay the frame out again.
            ImGui::EndFrame();
            ImGui::NewFrame();
            FrameInput none;
            ui_pass(*app, ui, none, hooks);
        }
        for (ShortcutAction action : pass.shortcuts.actions) {
            if (action == ShortcutAction::EnterFullscreen)
                SDL_SetWindowFullscreen(session.window, SDL_WINDOW_FULLSCREEN_DESKTOP);
            if (action == ShortcutAction::LeaveFullscreen) SDL_SetWindowFullscreen(session.window, 0);
            if (action == ShortcutAction::ReleaseCursor) {
                SDL_SetRelativeMouseMode(SDL_FALSE);
                SDL_ShowCursor(SDL_ENABLE);
            }
        }
        ImGui::Render();
        if (io.WantSaveIniSettings) save_ui_memory();
        // A driver compiling a shader at its first use holds the queue, and the present would wait
        // for it: the UI keeps serving and paints once it is through. (A window on a device of its
        // own binds no pipeline of the worker's.)
        if (gpu.ui->first_use_on_gpu()) {
            schedule->request_repaint(kFirstUseRecheck);
            continue;
        }
        // Declined while the last paint is still on the GPU (on the window's own device: not yet
        // presented), or, on the worker's device, while two bands of a traced frame are: the paint's
        // present or completion, or the band's end, asks for the next one.
        if (gpu.own_device ? gpu.pending.has_value()
                           : hook && !hook->may_paint(GpuFrameHook::PaintTarget::Window)) {
            paint_held = gpu.own_device;
            continue;
        }
        if (gpu.own_device) {
            ZEREL_TRY(submit_frame(gpu, ImGui::GetDrawData(), hook));
            if (gpu.pending) gpu.pending->viewport_frame = viewport_frame.frame();
        } else {
            ZEREL_TRY(present_frame(gpu, ImGui::GetDrawData(), hook));
            viewport_frame.presented(viewport_frame.frame());
        }
        viewport_frame.sampled_by(gpu.last_submission);
        if (!screenshots_asked.empty()) {
            Result<Image> shot = take_screenshot(screenshot_target, gpu, ImGui::GetDrawData());
            auto image = shot.ok() ? std::make_shared<const Image>(std::move(shot).value()) : nullptr;
            const std::optional<FrameFacts> shown = shown_frame_facts(*app);
            for (uint64_t id : std::exchange(screenshots_asked, {}))
                screenshots_taken.push_back(ScreenshotEvent{
                    id, image, shot.ok() ? std::string() : shot.error().one_line(), shown, true});
            // A capture that cannot be painted in time (a first use holds the queue) gets this one.
            if (image)
                app->kept_picture = std::make_shared<const KeptPicture>(
                    KeptPicture{image, app->viewport_rect, app->pixels_per_point, shown});
            schedule->request_repaint();
        }
    }
}

}  // namespace zerel::editor
