// The headless editor's UI frame: a surfaceless device, the toolkit's Vulkan
// renderer on our off-screen pass, and one painted target per frame.
#include "editor/ui/headless_ui.h"

#include <backends/imgui_impl_vulkan.h>
#include <imgui.h>
#include <vulkan/vulkan.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "editor/app/editor_app.h"
#include "editor/remote/request_drain.h"
#include "editor/ui/frame_texture.h"
#include "editor/ui/glyphs.h"
#include "editor/ui/offscreen_target.h"
#include "editor/ui/project/thumbnail_cache.h"
#include "editor/ui/synthetic_input.h"
#include "editor/ui/texture_registry.h"
#include "editor/ui/ui_input.h"
#include "editor/ui/ui_pass.h"
#include "editor/ui/vk_support.h"

namespace zerel::editor {

namespace {

// The display in pixels: points × scale, rounded, at least 1, at most the device's limit.
uint32_t target_pixels(uint32_t points, float scale, uint32_t limit) {
    const double pixels = std::round(double(points) * double(scale));
    if (!(pixels >= 1.0)) return 1;
    return uint32_t(std::min(pixels, double(std::max<uint32_t>(limit, 1))));
}

}  // namespace

struct HeadlessUi::Parts {
    VkInstance instance = VK_NULL_HANDLE;
    VkPhysicalDevice physical = VK_NULL_HANDLE;
    VkDevice device = VK_NULL_HANDLE;
    uint32_t family = 0;
    VkQueue queue = VK_NULL_HANDLE;
    VkDescriptorPool pool = VK_NULL_HANDLE;
    ImGuiContext* context = nullptr;
    bool backend_ready = false;
    std::unique_ptr<OffscreenTarget> target;
    std::unique_ptr<FrameTexture> frame;
    std::unique_ptr<FrameMirror> mirror;
    std::function<void()> repaint;
    UiPassHooks hooks;
    float width = 0, height = 0, scale = 1.0f;

    ~Parts() {
        if (device) vkDeviceWaitIdle(device);
        hooks.textures.reset();
        frame.reset();
        target.reset();
        if (backend_ready) {
            ImGui::SetCurrentContext(context);
            ImGui_ImplVulkan_Shutdown();
        }
        if (context) ImGui::DestroyContext(context);
        if (pool) vkDestroyDescriptorPool(device, pool, nullptr);
        if (device) vkDestroyDevice(device, nullptr);
        if (instance) vkDestroyInstance(instance, nullptr);
    }

    Status create_device() {
        VkApplicationInfo app_info{VK_STRUCTURE_TYPE_APPLICATION_INFO};
        app_info.pApplicationName = "zerel";
        app_info.apiVersion = VK_API_VERSION_1_1;
        VkInstanceCreateInfo instance_info{VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO};
        instance_info.pApplicationInfo = &app_info;
        ZEREL_VK_CHECK("Creating the Vulkan instance", vkCreateInstance(&instance_info, nullptr, &instance));
        uint32_t count = 0;
        vkEnumeratePhysicalDevices(instance, &count, nullptr);
        std::vector<VkPhysicalDevice> devices(count);
        vkEnumeratePhysicalDevices(instance, &count, devices.data());
        for (VkPhysicalDevice candidate : devices) {
            uint32_t families = 0;
            vkGetPhysicalDeviceQueueFamilyProperties(candidate, &families, nullptr);
            std::vector<VkQueueFamilyProperties> properties(families);
            vkGetPhysicalDeviceQueueFamilyProperties(candidate, &families, properties.data());
            for (uint32_t i = 0; i < families && !physical; ++i)
                if (properties[i].queueFlags & VK_QUEUE_GRAPHICS_BIT) {
                    physical = candidate;
                    family = i;
                }
            if (physical) break;
        }
        if (!physical) return Error("No GPU adapter can draw the UI");
        float priority = 1.0f;
        VkDeviceQueueCreateInfo queue_info{VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO};
        queue_info.queueFamilyIndex = family;
        queue_info.queueCount = 1;
        queue_info.pQueuePriorities = &priority;
        VkDeviceCreateInfo device_info{VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO};
        device_info.queueCreateInfoCount = 1;
        device_info.pQueueCreateInfos = &queue_info;
        ZEREL_VK_CHECK("Creating the Vulkan device",
                       vkCreateDevice(physical, &device_info, nullptr, &device));
        vkGetDeviceQueue(device, family, 0, &queue);
        VkDescriptorPoolSize pool_size{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 16};
        VkDescriptorPoolCreateInfo pool_info{VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO};
        pool_info.flags = VK_DESCRIPTOR_POOL_CREATE_FREE_DESCRIPTOR_SET_BIT;
        pool_info.maxSets = 16;
        pool_info.poolSizeCount = 1;
        pool_info.pPoolSizes = &pool_size;
        ZEREL_VK_CHECK("Creating the descriptor pool",
                       vkCreateDescriptorPool(device, &pool_info, nullptr, &pool));
        return Status();
    }

    Status upload_fonts() {
        VkCommandPoolCreateInfo pool_info{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
        pool_info.queueFamilyIndex = family;
        VkCommandPool upload_pool = VK_NULL_HANDLE;
        ZEREL_VK_CHECK("Creating the upload pool",
                       vkCreateCommandPool(device, &pool_info, nullptr, &upload_pool));
        VkCommandBufferAllocateInfo allocate{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
        allocate.commandPool = upload_pool;
        allocate.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
        allocate.commandBufferCount = 1;
        VkCommandBuffer commands = VK_NULL_HANDLE;
        VkResult result = vkAllocateCommandBuffers(device, &allocate, &commands);
        VkCommandBufferBeginInfo begin{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
        begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
        if (result == VK_SUCCESS) result = vkBeginCommandBuffer(commands, &begin);
        if (result == VK_SUCCESS) {
            ImGui_ImplVulkan_CreateFontsTexture(commands);
            result = vkEndCommandBuffer(commands);
        }
        VkSubmitInfo submit{VK_STRUCTURE_TYPE_SUBMIT_INFO};
        submit.commandBufferCount = 1;
        submit.pCommandBuffers = &commands;
        if (result == VK_SUCCESS) result = vkQueueSubmit(queue, 1, &submit, VK_NULL_HANDLE);
        if (result == VK_SUCCESS) result = vkQueueWaitIdle(queue);
        ImGui_ImplVulkan_DestroyFontUploadObjects();
        vkDestroyCommandPool(device, upload_pool, nullptr);
        if (result != VK_SUCCESS) return vk_failure("Uploading the fonts", result);
        return Status();
    }
};

HeadlessUi::HeadlessUi(std::unique_ptr<Parts> parts) : parts_(std::move(parts)) {}
HeadlessUi::~HeadlessUi() = default;

Result<std::unique_ptr<HeadlessUi>> HeadlessUi::create(uint32_t width, uint32_t height, float scale,
                                                       ReadFrame read_frame, std::function<void()> repaint) {
    auto parts = std::make_unique<Parts>();
    ZEREL_TRY(parts->create_device());
    VkPhysicalDeviceProperties properties;
    vkGetPhysicalDeviceProperties(parts->physical, &properties);
    const uint32_t limit = properties.limits.maxImageDimension2D;
    parts->target =
        std::make_unique<OffscreenTarget>(parts->physical, parts->device, parts->queue, parts->family);
    ZEREL_TRY(parts->target->create(VK_FORMAT_R8G8B8A8_UNORM, target_pixels(width, scale, limit),
                                    target_pixels(height, scale, limit)));
    parts->width = float(width);
    parts->height = float(height);
    parts->scale = scale;

    parts->context = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    configure_ui_keys(io);
    load_editor_fonts(io);
    ImGui_ImplVulkan_InitInfo init{};
    init.Instance = parts->instance;
    init.PhysicalDevice = parts->physical;
    init.Device = parts->device;
    init.QueueFamily = parts->family;
    init.Queue = parts->queue;
    init.DescriptorPool = parts->pool;
    init.MinImageCount = 2;
    init.ImageCount = 2;
    init.MSAASamples = VK_SAMPLE_COUNT_1_BIT;
    if (!ImGui_ImplVulkan_Init(&init, parts->target->render_pass()))
        return Error("Setting up the UI renderer failed");
    parts->backend_ready = true;
    ZEREL_TRY(parts->upload_fonts());

    parts->hooks.textures = ZEREL_TRY(TextureRegistry::create(
        {parts->physical, parts->device, parts->queue, parts->family, {}}, parts->target->render_pass()));
    parts->frame = std::make_unique<FrameTexture>(parts->physical, parts->device, parts->queue, parts->family,
                                                  parts->pool);
    parts->mirror = std::make_unique<FrameMirror>(std::move(read_frame), repaint);
    parts->repaint = std::move(repaint);
    parts->hooks.process_remote_requests = [repaint = parts->repaint](EditorApp& target,
                                                                      EditorUi& target_ui) {
        process_remote_requests_with_ui(target, ui_input_taker(target_ui.input, repaint));
    };
    parts->hooks.request_repaint = [repaint = parts->repaint](std::chrono::milliseconds) {
        // The run paces frames itself; a delayed repaint is taken at the next paced frame.
        if (repaint) repaint();
    };
    FrameTexture* frame = parts->frame.get();
    parts->hooks.viewport_texture = [frame](uint32_t& w, uint32_t& h) -> void* {
        w = frame->width();
        h = frame->height();
        return frame->texture();
    };
    return std::unique_ptr<HeadlessUi>(new HeadlessUi(std::move(parts)));
}

void HeadlessUi::logic(EditorApp& app, EditorUi& ui) {
    ImGui::SetCurrentContext(parts_->context);
    logic_pass(app, ui, parts_->hooks);
}

Status HeadlessUi::frame(EditorApp& app, EditorUi& ui) {
    Parts& p = *parts_;
    ImGui::SetCurrentContext(p.context);
    ImGuiIO& io = ImGui::GetIO();
    if (std::optional<Image> latest = p.mirror->take()) {
        Status uploaded = p.frame->upload(*latest);
        if (!uploaded.ok()) std::fprintf(stderr, "zerel_editor: %s\n", uploaded.error().one_line().c_str());
    }
    p.mirror->ask();

    FrameInput input;
    ui.injected_pass = inject_input_pass(ui.input, input, p.repaint);
    apply_frame_input(io, input);
    io.DisplaySize = ImVec2(p.width, p.height);
    io.DisplayFramebufferScale = ImVec2(p.scale, p.scale);
    const auto now = std::chrono::steady_clock::now();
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
    if (pass.rerun) {
        ImGui::EndFrame();
        ImGui::NewFrame();
        FrameInput none;
        ui_pass(app, ui, none, p.hooks);
    }
    ImGui::Render();
    const bool read = !asked_.empty();
    Result<Image> painted = p.target->paint(ImGui::GetDrawData(), read);
    if (!read) return painted.ok() ? Status() : Status(painted.error());
    auto image = painted.ok() ? std::make_shared<const Image>(std::move(painted).value()) : nullptr;
    for (uint64_t id : std::exchange(asked_, {}))
        taken_.push_back(
            ScreenshotEvent{id, image, painted.ok() ? std::string() : painted.error().one_line()});
    if (p.repaint) p.repaint();
    return Status();
}

}  // namespace zerel::editor
