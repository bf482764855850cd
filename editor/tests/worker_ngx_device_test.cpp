// The shared device with Ray Reconstruction's start-up answer: the runtime's instance extensions
// join the instance, and a list the instance cannot take costs one line, never the device.
#include <gtest/gtest.h>

#include "editor/worker/gpu_frame_renderer.h"

namespace zerel::editor::worker {
namespace {

TEST(SharedNgxDevice, InstanceExtensionsJoinOrFallBackWithOneLine) {
    struct Case {
        const char* what;
        NgxInstanceExtensions ngx;
        size_t lines;
    };
    const Case cases[] = {
        {"no runtime", std::nullopt, 0},
        {"available list", std::vector<std::string>{"VK_KHR_surface"}, 0},
        {"unknown extension", std::vector<std::string>{"VK_ZEREL_not_there"}, 1},
    };
    for (const Case& c : cases) {
        std::vector<std::string> lines;
        Result<SharedGpuDevice> made =
            create_shared_gpu_device({}, {}, c.ngx, [&](const std::string& line) { lines.push_back(line); });
        if (!made.ok() && !c.ngx) GTEST_SKIP() << "No Vulkan device: " << made.error().one_line();
        ASSERT_TRUE(made.ok()) << c.what << ": " << made.error().one_line();
        ASSERT_EQ(lines.size(), c.lines) << c.what;
        if (c.lines) {
            EXPECT_EQ(lines[0],
                      "NVIDIA NGX instance setup unavailable: The Vulkan instance lacks extension "
                      "VK_ZEREL_not_there\n");
        }
    }
}

}  // namespace
}  // namespace zerel::editor::worker
