// Ray Reconstruction on a real Vulkan device with the fake runtime: the device extensions asked of
// an adapter, the renderer's check of the device it got, and the context made on its handles.
#include <gtest/gtest.h>

#include "render/renderer/ngx_device.h"
#include "render/tests/gpu_test_device.h"
#include "render/tests/ngx_fake.h"

namespace zerel::render {
namespace {

using test::BoundNgxFake;
using test::NgxFake;

class NgxDeviceTest : public test::GpuTest {
protected:
    NgxRuntimeFinder find = [] {
        return Result<NgxRuntimePaths>(NgxRuntimePaths{"/rt", "/data", u"/rt", u"/data"});
    };
};

// One test for the whole path: the requirements are cached per physical device for the process.
TEST_F(NgxDeviceTest, RuntimeExtensionsReachTheDeviceAndTheContext) {
    BoundNgxFake fake;
    fake.device_names = {NgxFake::name("VK_KHR_push_descriptor")};
    const gpu::Adapter& adapter = device_->adapter();

    auto wanted = ngx_device_extensions(*instance_, adapter, find);
    ASSERT_TRUE(wanted.ok()) << wanted.error().one_line();
    EXPECT_EQ(*wanted, std::vector<std::string>{"VK_KHR_push_descriptor"});

    // The fixture's device was made without the runtime's list.
    Status without = check_device_ray_reconstruction(*device_, find);
    ASSERT_FALSE(without.ok());
    EXPECT_EQ(without.error().one_line(),
              "Vulkan device lacks required NVIDIA extension: VK_KHR_push_descriptor");

    gpu::DeviceRequest request;
    request.label = "ZEREL NVIDIA NGX device";
    request.extensions = *wanted;
    auto made = instance_->create_device(adapter, request);
    ASSERT_TRUE(made.ok()) << made.error().one_line();
    gpu::Device& ngx_device = **made;
    EXPECT_TRUE(check_device_ray_reconstruction(ngx_device, find).ok());

    auto context = create_ngx_context(ngx_device, find);
    ASSERT_TRUE(context.ok()) << context.error().one_line();
    ASSERT_NE(*context, nullptr);
    const gpu::NativeDevice native = ngx_device.native_device();
    EXPECT_EQ(fake.inits, 1);
    EXPECT_EQ(ngx_bridge_init_count(native.device), 1);
    // Both resolvers answer for the device's own instance and device.
    ASSERT_NE(fake.instance_procs, nullptr);
    ASSERT_NE(fake.device_procs, nullptr);
    EXPECT_NE(fake.instance_procs(native.instance, "vkGetPhysicalDeviceProperties"), nullptr);
    EXPECT_NE(fake.device_procs(native.device, "vkCmdDispatch"), nullptr);
    ngx_bridge_destroy(*context);
    EXPECT_EQ(ngx_bridge_init_count(native.device), 0);
}

TEST_F(NgxDeviceTest, ContextFailuresComeBackAsErrors) {
    struct Case {
        const char* what;
        bool runtime_found;
        NgxResult init_code;
        const char* message;
        int inits;
    };
    const Case cases[] = {
        {"no runtime", false, 1, "NVIDIA Ray Reconstruction runtime not found in /rt", 0},
        {"init refused", true, 0xBAD00003u, "NVIDIA NGX initialization failed: 0xbad00003", 1},
    };
    for (const Case& c : cases) {
        BoundNgxFake fake;
        fake.init_code = c.init_code;
        const NgxRuntimeFinder finder = [&]() -> Result<NgxRuntimePaths> {
            if (!c.runtime_found) return Error("NVIDIA Ray Reconstruction runtime not found in /rt");
            return find();
        };
        auto context = create_ngx_context(*device_, finder);
        ASSERT_FALSE(context.ok()) << c.what;
        EXPECT_EQ(context.error().one_line(), c.message) << c.what;
        EXPECT_EQ(fake.inits, c.inits) << c.what;
        EXPECT_EQ(ngx_bridge_init_count(device_->native_device().device), 0) << c.what;
    }
}

TEST(NgxDeviceCheck, OtherBackendsAreRefused) {
    // A device without native Vulkan handles (the recording device) is not a Vulkan device.
    struct NoNative : gpu::Instance {
        std::vector<gpu::Adapter> list;
        const std::vector<gpu::Adapter>& adapters() const override { return list; }
        Result<std::unique_ptr<gpu::Device>> create_device(const gpu::Adapter&,
                                                           const gpu::DeviceRequest&) override {
            return Error("none");
        }
    } instance;
    gpu::Adapter adapter;
    adapter.info.backend = gpu::Backend::Vulkan;
    auto wanted =
        ngx_device_extensions(instance, adapter, [] { return Result<NgxRuntimePaths>(NgxRuntimePaths{}); });
    ASSERT_FALSE(wanted.ok());
    EXPECT_EQ(wanted.error().one_line(), "DLSS requires the Vulkan backend");
}

}  // namespace
}  // namespace zerel::render
