// The runtime's requirements checked against real Vulkan adapters and devices, and its context.
#include "render/renderer/ngx_device.h"

#include <vulkan/vulkan.h>

#include <algorithm>

namespace zerel::render {

namespace {

// Packs the Vulkan properties the runtime check needs. The driver version stays in the driver's
// own encoding, and the whole fixed-size cache UUID is copied.
NgxDeviceIdentity identity_of(void* physical) {
    VkPhysicalDeviceProperties props{};
    vkGetPhysicalDeviceProperties(static_cast<VkPhysicalDevice>(physical), &props);
    NgxDeviceIdentity identity;
    identity.vendor_id = props.vendorID;
    identity.device_id = props.deviceID;
    identity.driver_version = props.driverVersion;
    std::copy(std::begin(props.pipelineCacheUUID), std::end(props.pipelineCacheUUID),
              identity.pipeline_cache_uuid.begin());
    return identity;
}

std::vector<std::string> available_device_extensions(void* physical) {
    const auto device = static_cast<VkPhysicalDevice>(physical);
    uint32_t count = 0;
    // The first call only fetches the count that sizes the array; the second fills it.
    vkEnumerateDeviceExtensionProperties(device, nullptr, &count, nullptr);
    std::vector<VkExtensionProperties> found(count);
    vkEnumerateDeviceExtensionProperties(device, nullptr, &count, found.data());
    std::vector<std::string> names;
    // Goes by count rather than the array's size, since the second call writes back how many
    // entries it really filled.
    for (uint32_t i = 0; i < count; ++i) names.emplace_back(found[i].extensionName);
    return names;
}

}  // namespace

// Rejects in order: a wrong backend, a failed requirements query, a support code other than zero,
// then a missing extension. The list is returned only when the adapter offers each name, since
// Vulkan device creation fails on an extension the adapter lacks.
Result<std::vector<std::string>> ngx_device_extensions(const gpu::Instance& instance,
                                                       const gpu::Adapter& adapter,
                                                       const NgxRuntimeFinder& find) {
    const gpu::NativeDevice native = instance.native_adapter(adapter);
    if (adapter.info.backend != gpu::Backend::Vulkan || !native.physical_device)
        return Error("DLSS requires the Vulkan backend");
    const NgxRequirements requirements = ZEREL_TRY(ngx_device_requirements(
        identity_of(native.physical_device), native.instance, native.physical_device, find));
    if (requirements.support_code != 0)
        return make_error("NVIDIA NGX reports unsupported Ray Reconstruction: 0x{:x}",
                          requirements.support_code);
    const std::vector<std::string> available = available_device_extensions(native.physical_device);
    for (const std::string& name : requirements.extensions)
        if (std::find(available.begin(), available.end(), name) == available.end())
            return make_error("Missing DLSS Vulkan extension: {}", name);
    return requirements.extensions;
}

// Unlike ngx_device_extensions, this looks at a finished device, so it passes on the device's own
// native.extensions instead of listing what the adapter offers.
Status check_device_ray_reconstruction(gpu::Device& device, const NgxRuntimeFinder& find) {
    const gpu::NativeDevice native = device.native_device();
    if (!native.device) return Error("NVIDIA reconstruction requires Vulkan");
    return check_ray_reconstruction_support(identity_of(native.physical_device), native.instance,
                                            native.physical_device, native.extensions, find);
}

Result<NgxBridgeContext*> create_ngx_context(gpu::Device& device, const NgxRuntimeFinder& find) {
    // The runtime is looked up before the device is examined, so a failed search is reported
    // first. paths stays alive through the init call, which takes raw pointers into its strings.
    const NgxRuntimePaths paths = ZEREL_TRY(find());
    const gpu::NativeDevice native = device.native_device();
    if (!native.device) return Error("DLSS requires Vulkan");
    NgxBridgeContext* context = nullptr;
    const NgxResult code = ngx_bridge_init(native.instance, native.physical_device, native.device,
                                           reinterpret_cast<NgxProcResolver>(native.get_instance_proc_addr),
                                           reinterpret_cast<NgxProcResolver>(native.get_device_proc_addr),
                                           paths.runtime_wide.c_str(), paths.data_wide.c_str(), &context);
    // On failure only the code is reported, not the context pointer; on success the raw pointer
    // passes to the caller, and nothing here frees it.
    if (ngx_bridge_failed(code)) return ngx_failure("initialization", code);
    return context;
}

Result<NgxBridgeContext*> create_ngx_context(gpu::Device& device) {
    return create_ngx_context(device, [] { return find_ngx_runtime(); });
}

}  // namespace zerel::render
