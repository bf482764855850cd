// Declarations shared by the Vulkan instance and device files; nothing outside render/gpu/
// includes this.
#pragma once

#include <vector>

#include <vulkan/vulkan.h>

#include "render/gpu/gpu.h"

namespace zerel::gpu {

class VulkanInstance final : public Instance {
public:
    ~VulkanInstance() override;
    const std::vector<Adapter>& adapters() const override { return adapter_list; }
    Result<std::unique_ptr<Device>> create_device(const Adapter& adapter,
                                                  const DeviceRequest& request) override;
    NativeDevice native_adapter(const Adapter& adapter) const override;

    VkInstance instance = VK_NULL_HANDLE;
    VkDebugUtilsMessengerEXT messenger = VK_NULL_HANDLE;
    bool debug_utils = false;
    bool validation = false;  // the validation layer is on
    std::function<void(const std::string&)> on_validation;
    std::vector<VkPhysicalDevice> physical;
    std::vector<Adapter> adapter_list;
};

// Leaves every instance's Vulkan object to the process's end: a device made from it is still
// compiling and cannot be destroyed before it.
void keep_vulkan_instance();

// The first family that does both graphics and compute; -1 when none.
int pick_queue_family(const std::vector<VkQueueFamilyProperties>& families);
const char* vk_result_name(VkResult result);

}  // namespace zerel::gpu
