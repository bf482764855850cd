// The UI renderer's texture registry on lavapipe: a texture drawn through the
// toolkit's own pipeline shows its pixels in the off-screen target, an update
// shows from the next frame, a release outlives the frame that drew it; the
// game UI's glyphs, images and fills painted through it are kept as a picture.
#include <gtest/gtest.h>

#include <backends/imgui_impl_vulkan.h>
#include <imgui.h>
#include <vulkan/vulkan.h>

#include <cmath>
#include <functional>
#include <memory>

#include "core/fs/atomic_write.h"
#include "core/image/image.h"
#include "core/tests/test_folder.h"
#include "editor/ui/frame_texture.h"
#include "editor/ui/game_ui_draw_list.h"
#include "editor/ui/game_ui_glyph_atlas.h"
#include "editor/ui/game_ui_toolkit.h"
#include "editor/ui/glyphs.h"
#include "editor/ui/offscreen_target.h"
#include "editor/ui/texture_registry.h"
#include "editor/ui/ui_texture.h"
#include "editor/ui/vk_support.h"
#include "editor/worker/gpu_frame_renderer.h"
#include "game-ui/painter.h"

namespace zerel::editor {
namespace {

// A lavapipe device, the toolkit's Vulkan renderer on an off-screen target, and a registry.
struct UiGpu {
    worker::SharedGpuDevice shared;  // released last
    VkInstance instance = VK_NULL_HANDLE;
    VkPhysicalDevice physical = VK_NULL_HANDLE;
    VkDevice device = VK_NULL_HANDLE;
    uint32_t family = 0;
    VkQueue queue = VK_NULL_HANDLE;
    VkDescriptorPool pool = VK_NULL_HANDLE;
    ImGuiContext* context = nullptr;
    bool backend = false;
    std::unique_ptr<OffscreenTarget> target;
    std::shared_ptr<TextureRegistry> registry;
    uint32_t width = 0, height = 0;

    ~UiGpu() {
        if (device) vkDeviceWaitIdle(device);
        registry.reset();
        target.reset();
        if (backend) ImGui_ImplVulkan_Shutdown();
        if (context) ImGui::DestroyContext(context);
        if (pool) vkDestroyDescriptorPool(device, pool, nullptr);
    }

    Status create(uint32_t w, uint32_t h) {
        width = w;
        height = h;
        Result<worker::SharedGpuDevice> made = worker::create_shared_gpu_device();
        if (!made.ok()) return Error("no Vulkan adapter");
        shared = std::move(made).value();
        const NativeVulkanHandles native = NativeVulkanHandles::of(*shared.device->native_vulkan());
        instance = native.instance;
        physical = native.physical;
        device = native.device;
        family = native.queue_family;
        queue = native.queue;
        VkDescriptorPoolSize size{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 4};
        VkDescriptorPoolCreateInfo pool_info{VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO};
        pool_info.flags = VK_DESCRIPTOR_POOL_CREATE_FREE_DESCRIPTOR_SET_BIT;
        pool_info.maxSets = 4;
        pool_info.poolSizeCount = 1;
        pool_info.pPoolSizes = &size;
        ZEREL_VK_CHECK("pool", vkCreateDescriptorPool(device, &pool_info, nullptr, &pool));
        target = std::make_unique<OffscreenTarget>(shared.device);
        ZEREL_TRY(target->create(VK_FORMAT_R8G8B8A8_UNORM, w, h));
        context = ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(float(w), float(h));
        io.DeltaTime = 1.0f / 60.0f;
        load_editor_fonts(io);
        ImGui_ImplVulkan_InitInfo init{};
        init.Instance = instance;
        init.PhysicalDevice = physical;
        init.Device = device;
        init.QueueFamily = family;
        init.Queue = queue;
        init.DescriptorPool = pool;
        init.MinImageCount = init.ImageCount = 2;
        init.MSAASamples = VK_SAMPLE_COUNT_1_BIT;
        if (!ImGui_ImplVulkan_Init(&init, target->render_pass())) return Error("toolkit renderer");
        backend = true;
        ZEREL_TRY(upload_fonts());
        registry =
            ZEREL_TRY(TextureRegistry::create(shared_registry_device(shared.device), target->render_pass()));
        return Status();
    }

    Status upload_fonts() {
        VkCommandPoolCreateInfo pool_info{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
        pool_info.queueFamilyIndex = family;
        VkCommandPool command_pool = VK_NULL_HANDLE;
        ZEREL_VK_CHECK("upload pool", vkCreateCommandPool(device, &pool_info, nullptr, &command_pool));
        VkCommandBufferAllocateInfo allocate{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
        allocate.commandPool = command_pool;
        allocate.commandBufferCount = 1;
        VkCommandBuffer commands = VK_NULL_HANDLE;
        vkAllocateCommandBuffers(device, &allocate, &commands);
        VkCommandBufferBeginInfo begin{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
        vkBeginCommandBuffer(commands, &begin);
        ImGui_ImplVulkan_CreateFontsTexture(commands);
        vkEndCommandBuffer(commands);
        VkSubmitInfo submit{VK_STRUCTURE_TYPE_SUBMIT_INFO};
        submit.commandBufferCount = 1;
        submit.pCommandBuffers = &commands;
        const VkResult result = vkQueueSubmit(queue, 1, &submit, VK_NULL_HANDLE);
        vkQueueWaitIdle(queue);
        ImGui_ImplVulkan_DestroyFontUploadObjects();
        vkDestroyCommandPool(device, command_pool, nullptr);
        return result == VK_SUCCESS ? Status() : vk_failure("font upload", result);
    }

    // One frame: the registry's frame start, `draw` inside the toolkit frame, painted and read back.
    Image paint(const std::function<void()>& draw) {
        registry->begin_frame();
        ImGui_ImplVulkan_NewFrame();
        ImGui::NewFrame();
        draw();
        ImGui::Render();
        Result<Image> painted = target->paint_and_read(ImGui::GetDrawData());
        EXPECT_TRUE(painted.ok()) << painted.error().one_line();
        return painted.ok() ? std::move(painted).value() : Image{};
    }
};

std::unique_ptr<UiGpu> make_gpu(uint32_t width, uint32_t height) {
    auto gpu = std::make_unique<UiGpu>();
    Status made = gpu->create(width, height);
    if (!made.ok()) {
        ADD_FAILURE() << made.error().one_line();
        return nullptr;
    }
    return gpu;
}

std::array<uint8_t, 4> pixel(const Image& image, uint32_t x, uint32_t y) {
    const uint8_t* p = &image.pixels[(size_t(y) * image.width + x) * 4];
    return {p[0], p[1], p[2], p[3]};
}

Image solid(uint32_t side, std::array<uint8_t, 4> colour) {
    Image image{side, side, PixelFormat::R8G8B8A8, {}};
    for (uint32_t i = 0; i < side * side; ++i)
        image.pixels.insert(image.pixels.end(), colour.begin(), colour.end());
    return image;
}

// Four 4 × 4 quadrants: red, green, blue, white.
Image quadrants() {
    const std::array<uint8_t, 4> colours[] = {
        {255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 255, 255}};
    Image image = solid(8, {0, 0, 0, 0});
    for (uint32_t y = 0; y < 8; ++y)
        for (uint32_t x = 0; x < 8; ++x)
            std::copy_n(colours[(y / 4) * 2 + x / 4].begin(), 4, &image.pixels[(size_t(y) * 8 + x) * 4]);
    return image;
}

void keep(const Image& image, const std::string& name) {
    const std::filesystem::path artifacts = std::filesystem::path(ZEREL_BINARY_DIR) / "test-artifacts";
    std::filesystem::create_directories(artifacts);
    Result<std::string> png = encode_png(image);
    ASSERT_TRUE(png.ok());
    EXPECT_TRUE(write_file_atomically(artifacts / name, *png, kSharedTempName).ok());
}

TEST(TextureRegistry, LifeCycleOnLavapipe) {
    std::unique_ptr<UiGpu> gpu = make_gpu(128, 64);
    ASSERT_TRUE(gpu);
    TextureRegistry& registry = *gpu->registry;
    Result<void*> made = registry.create_texture("test:quadrants", quadrants());
    ASSERT_TRUE(made.ok()) << made.error().one_line();
    void* texture = *made;
    EXPECT_EQ(registry.size(texture), (std::array<uint32_t, 2>{8, 8}));
    EXPECT_EQ(registry.name(texture), "test:quadrants");
    EXPECT_FALSE(registry.size(&registry));
    EXPECT_FALSE(registry.create_texture("bad", Image{2, 2, PixelFormat::R8G8B8A8, {1, 2, 3}}).ok());

    // Drawn over 64 × 64 points: each quadrant's centre shows its own colour.
    auto draw = [&] { add_ui_texture_image(*ImGui::GetForegroundDrawList(), texture, {0, 0}, {64, 64}); };
    Image shot = gpu->paint(draw);
    ASSERT_EQ(shot.width, 128u);
    EXPECT_EQ(pixel(shot, 8, 8), (std::array<uint8_t, 4>{255, 0, 0, 255}));
    EXPECT_EQ(pixel(shot, 56, 8), (std::array<uint8_t, 4>{0, 255, 0, 255}));
    EXPECT_EQ(pixel(shot, 8, 56), (std::array<uint8_t, 4>{0, 0, 255, 255}));
    EXPECT_EQ(pixel(shot, 56, 56), (std::array<uint8_t, 4>{255, 255, 255, 255}));

    // An update of the top-left quadrant shows in the next frame, and gives the pixels a new
    // version (the window's paints draw again what shows a texture of another version).
    const uint64_t first_version = registry.version(texture);
    ASSERT_TRUE(registry.update(texture, 0, 0, solid(4, {255, 255, 0, 255})).ok());
    EXPECT_FALSE(registry.update(texture, 5, 5, solid(4, {0, 0, 0, 255})).ok()) << "does not fit";
    EXPECT_NE(first_version, 0u);
    EXPECT_GT(registry.version(texture), first_version);
    EXPECT_EQ(registry.version(&registry), 0u) << "an id the registry does not hold";
    shot = gpu->paint(draw);
    EXPECT_EQ(pixel(shot, 8, 8), (std::array<uint8_t, 4>{255, 255, 0, 255}));
    EXPECT_EQ(pixel(shot, 56, 8), (std::array<uint8_t, 4>{0, 255, 0, 255}));

    // Released while the frame that draws it is being laid out: that frame still shows it, and the
    // registry frees it only after a later frame start found the GPU done.
    shot = gpu->paint([&] {
        draw();
        registry.release(texture);
    });
    EXPECT_EQ(pixel(shot, 56, 56), (std::array<uint8_t, 4>{255, 255, 255, 255}));
    EXPECT_EQ(registry.live_count(), 0u);
    EXPECT_EQ(registry.retired_count(), 1u);
    gpu->paint([] {});  // fences the release behind the frames before it
    gpu->paint([] {});  // the GPU is done: freed
    EXPECT_EQ(registry.retired_count(), 0u);

    // Many textures: the registry's own pools grow past one pool.
    std::vector<void*> many;
    for (int i = 0; i < 70; ++i) {
        Result<void*> more = registry.create_texture("test:many", quadrants());
        ASSERT_TRUE(more.ok()) << i;
        if (!many.empty()) {
            EXPECT_GT(registry.version(*more), registry.version(many.back())) << i;
        }
        many.push_back(*more);
    }
    shot = gpu->paint([&] {
        add_ui_texture_image(*ImGui::GetForegroundDrawList(), many.back(), {64, 0}, {128, 64});
    });
    EXPECT_EQ(pixel(shot, 72, 56), (std::array<uint8_t, 4>{0, 0, 255, 255}));
    for (void* t : many) registry.release(t);
}

// The headless editor's paints on a CPU device draw only the tiles that changed over what the
// target holds: frame after frame the picture equals the same frame painted whole, through a moved
// window, edited text, a texture's update and back to an earlier frame.
TEST(OffscreenTarget, PaintsOfWhatChangedEqualWholePaints) {
    std::unique_ptr<UiGpu> gpu = make_gpu(160, 96);
    ASSERT_TRUE(gpu);
    OffscreenTarget whole(gpu->shared.device);
    ASSERT_TRUE(whole.create(VK_FORMAT_R8G8B8A8_UNORM, gpu->width, gpu->height).ok());
    const TextureVersion versions = texture_versions(gpu->registry);
    Result<void*> texture = gpu->registry->create_texture("test:quadrants", quadrants());
    ASSERT_TRUE(texture.ok()) << texture.error().one_line();

    struct Frame {
        const char* name;
        ImVec2 window;
        const char* text;
        bool update_texture;
    };
    const Frame frames[] = {
        {"first", {4, 4}, "Hello", false},
        {"window shown", {4, 4}, "Hello", false},  // a new window shows from its second frame
        {"unchanged", {4, 4}, "Hello", false},
        {"text edited", {4, 4}, "Hello, tiles", false},
        {"window moved", {40, 20}, "Hello, tiles", false},
        {"texture updated", {40, 20}, "Hello, tiles", true},
        {"an earlier frame again", {4, 4}, "Hello", false},
    };
    for (const Frame& frame : frames) {
        if (frame.update_texture) {
            ASSERT_TRUE(gpu->registry->update(*texture, 0, 0, solid(4, {255, 255, 0, 255})).ok());
        }
        gpu->registry->begin_frame();
        ImGui_ImplVulkan_NewFrame();
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(frame.window);
        ImGui::SetNextWindowSize({100, 60});
        ImGui::Begin("Tiles", nullptr, ImGuiWindowFlags_NoSavedSettings);
        ImGui::TextUnformatted(frame.text);
        ImGui::End();
        add_ui_texture_image(*ImGui::GetForegroundDrawList(), *texture, {120, 56}, {152, 88});
        ImGui::Render();
        ImDrawData* draw_data = ImGui::GetDrawData();

        Result<std::optional<OffscreenTarget::Capture>> recorded =
            gpu->target->record(draw_data, true, &versions);
        ASSERT_TRUE(recorded.ok() && *recorded) << frame.name;
        VkResult submitted = VK_ERROR_UNKNOWN;
        gpu->shared.device->submit_native(
            [&](void* queue) { submitted = gpu->target->submit_recorded(queue); });
        ASSERT_EQ(submitted, VK_SUCCESS) << frame.name;
        Image painted;
        gpu->shared.device->map_read((*recorded)->buffer, 0, (*recorded)->size,
                                     [&](Result<std::span<const std::byte>> mapped) {
                                         ASSERT_TRUE(mapped.ok());
                                         Result<Image> image = gpu->target->image_of(**recorded, *mapped);
                                         ASSERT_TRUE(image.ok());
                                         painted = std::move(image).value();
                                     });
        (void)gpu->shared.device->poll(gpu::PollMode::Wait, std::nullopt);
        gpu->shared.device->destroy((*recorded)->buffer);

        Result<Image> reference = whole.paint_and_read(draw_data);
        ASSERT_TRUE(reference.ok()) << reference.error().one_line();
        ASSERT_EQ(painted.pixels.size(), reference->pixels.size()) << frame.name;
        EXPECT_TRUE(painted.pixels == reference->pixels) << frame.name << ": differs from the whole paint";
        if (frame.update_texture) {
            EXPECT_EQ(pixel(painted, 124, 60), (std::array<uint8_t, 4>{255, 255, 0, 255})) << frame.name;
        }
    }
    gpu->registry->release(*texture);
}

// A frame of the game UI painted through the registry: glyphs from the atlas, a project image, a
// turned rounded box and a concave star, kept as build/test-artifacts/game-ui-textures.png.
TEST(TextureRegistry, GameUiOnLavapipe) {
    TempDir folder = test_folder();
    Image checker{8, 8, PixelFormat::R8G8B8A8, std::vector<uint8_t>(8 * 8 * 4, 255)};
    for (uint32_t y = 0; y < 8; ++y)
        for (uint32_t x = 0; x < 8; ++x) {
            uint8_t* p = &checker.pixels[(size_t(y) * 8 + x) * 4];
            const bool dark = (x / 4 + y / 4) % 2;
            p[0] = dark ? 40 : 250, p[1] = dark ? 160 : 200, p[2] = dark ? 60 : 20;
        }
    ASSERT_TRUE(
        write_file_atomically(folder.path() / "logo.png", *encode_png(checker), kSharedTempName).ok());

    std::unique_ptr<UiGpu> gpu = make_gpu(480, 300);
    ASSERT_TRUE(gpu);
    const GameUiTextureHost host = registry_texture_host(gpu->registry, {});
    ImGuiGameUiToolkit toolkit(host);
    GameUiPainter painter(toolkit);
    painter.set_project_dir(folder.path());
    GameUiGlyphAtlas glyphs(painter.fonts(), host);

    GameUiFrame frame;
    auto widget = [&](uint32_t id, GameUiKind kind, Vec2 at, Vec2 size, std::array<float, 4> fill) {
        DecodedWidget w;
        w.widget.id = id;
        w.widget.kind = static_cast<uint32_t>(kind);
        w.widget.position = {at.x, at.y};
        w.widget.size = {size.x, size.y};
        for (int c = 0; c < 4; ++c) w.widget.colors[c] = fill[c];
        return w;
    };
    DecodedWidget label = widget(1, GameUiKind::Panel, {0.05f, 0.05f}, {0.7f, 0.25f}, {0, 0, 0, 0});
    label.text = "Score 42";
    label.widget.flags = kCustomStyle | kAlignLeft | kAlignTop;
    label.widget.colors[8] = label.widget.colors[9] = label.widget.colors[10] = label.widget.colors[11] = 1;
    label.widget.unit3[2] = 0.16f;  // 48 points on a 300-point target
    frame.widgets.push_back(label);
    DecodedWidget image = widget(2, GameUiKind::Image, {0.05f, 0.4f}, {0.3f, 0.4f}, {1, 1, 1, 1});
    image.image_path = "logo.png";
    frame.widgets.push_back(image);
    DecodedWidget box = widget(3, GameUiKind::Rect, {0.42f, 0.5f}, {0.2f, 0.17f}, {0.2f, 0.4f, 1, 1});
    box.widget.value4 = 0.5f;     // turned half a radian
    box.widget.unit3[1] = 0.06f;  // 18-point corners
    frame.widgets.push_back(box);
    DecodedWidget star = widget(4, GameUiKind::Path, {0, 0}, {0.1f, 0.1f}, {1, 0.3f, 0.3f, 1});
    star.widget.flags = kFilled | kClosed;
    // Centred on (400, 200), tips 60 points out, notches 25.
    for (int i = 0; i < 10; ++i) {
        const double r = i % 2 ? 25 : 60, a = 3.14159265358979 * i / 5;
        star.points.push_back({float((400 + r * std::sin(a)) / 480), float((200 - r * std::cos(a)) / 300)});
    }
    frame.widgets.push_back(star);

    auto paint = [&] {
        return gpu->paint([&] {
            GameUiDrawListSink sink(*ImGui::GetForegroundDrawList(), ImGui::GetFont(), &glyphs);
            GameUiPaintOutput out = painter.paint(sink, {0, 0, 480, 300}, frame);
            EXPECT_TRUE(out.messages.empty()) << out.messages.front();
        });
    };
    // The image is loaded and drawn in the paint that first shows it.
    EXPECT_NEAR(pixel(paint(), 60, 150)[0], 250, 2);
    const Image shot = paint();
    ASSERT_EQ(shot.width, 480u);
    keep(shot, "game-ui-textures.png");

    // The image: 144 × 120 points at (24, 120), its light and dark squares as the file has them.
    const auto light = pixel(shot, 60, 150), dark = pixel(shot, 132, 150);
    EXPECT_NEAR(light[0], 250, 2);
    EXPECT_NEAR(light[2], 20, 2);
    EXPECT_NEAR(dark[0], 40, 2);
    EXPECT_NEAR(dark[1], 160, 2);
    // Its corner keeps to its own texel: the sampler is clamped, the opposite edge does not come in.
    const auto corner = pixel(shot, 25, 121);
    EXPECT_NEAR(corner[0], 250, 2);
    EXPECT_NEAR(corner[1], 200, 2);
    // The text: white glyph pixels inside the label's first row, none below it.
    size_t white = 0;
    for (uint32_t y = 15; y < 75; ++y)
        for (uint32_t x = 24; x < 300; ++x) white += pixel(shot, x, y)[0] > 200 && pixel(shot, x, y)[2] > 200;
    EXPECT_GT(white, 300u);
    // The star: its centre filled, the notch between its two upper tips empty.
    const auto centre = pixel(shot, 400, 200);
    EXPECT_GT(centre[0], 200);
    EXPECT_LT(centre[1], 120);
    const auto notch = pixel(shot, 426, 164);
    EXPECT_LT(notch[0], 100) << "a convex fill would cover the notch";
    EXPECT_GT(glyphs.glyph_count(), 5u);
}

}  // namespace
}  // namespace zerel::editor
