// The Vulkan instance: loader, optional validation layer with its debug messenger, and the facts
// of every Vulkan 1.3 physical device as an `Adapter`.
#include <atomic>
#include <cstring>

#include "render/gpu/vulkan_internal.h"

namespace zerel::gpu {

namespace {

// Vulkan calls this on the thread whose call raised the message, so on_validation can run on
// several threads at once and in the middle of a Vulkan call.
VKAPI_ATTR VkBool32 VKAPI_CALL on_debug_message(VkDebugUtilsMessageSeverityFlagBitsEXT severity,
                                                VkDebugUtilsMessageTypeFlagsEXT,
                                                const VkDebugUtilsMessengerCallbackDataEXT* data,
                                                void* user) {
    // The messenger also subscribes to warnings; they are dropped here, and only errors reach
    // on_validation.
    if ((severity & VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT) == 0) return VK_FALSE;
    auto* instance = static_cast<VulkanInstance*>(user);
    if (instance->on_validation) instance->on_validation(data->pMessage ? data->pMessage : "");
    // VK_FALSE lets the Vulkan call that raised the message carry on; VK_TRUE would make it fail.
    return VK_FALSE;
}

// Compares the characters, since the listed names are arrays inside the structs and never share an
// address with `name`. An empty list gives false.
bool has_extension(const std::vector<VkExtensionProperties>& list, const char* name) {
    for (const auto& e : list)
        if (std::strcmp(e.extensionName, name) == 0) return true;
    return false;
}

DeviceType device_type_of(VkPhysicalDeviceType type) {
    switch (type) {
        case VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU:
            return DeviceType::IntegratedGpu;
        case VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU:
            return DeviceType::DiscreteGpu;
        case VK_PHYSICAL_DEVICE_TYPE_VIRTUAL_GPU:
            return DeviceType::VirtualGpu;
        case VK_PHYSICAL_DEVICE_TYPE_CPU:
            return DeviceType::Cpu;
        default:
            return DeviceType::Other;
    }
}

// Collects the facts of one device without creating a logical device. `index` is stored as given
// and must be the device's position in the instance's `physical` list. The device must offer
// Vulkan 1.3, because the maintenance4 properties queried here are core only from that version.
Adapter describe(VkPhysicalDevice physical, uint32_t index) {
    uint32_t count = 0;
    // The first call, with a null array, only fetches the count; the second fills the vector sized
    // from it. The queue family query below works the same way.
    vkEnumerateDeviceExtensionProperties(physical, nullptr, &count, nullptr);
    std::vector<VkExtensionProperties> extensions(count);
    vkEnumerateDeviceExtensionProperties(physical, nullptr, &count, extensions.data());
    // Ray queries trace against acceleration structures, so one extension without the other counts
    // as no support.
    const bool ray_query = has_extension(extensions, VK_KHR_RAY_QUERY_EXTENSION_NAME) &&
                           has_extension(extensions, VK_KHR_ACCELERATION_STRUCTURE_EXTENSION_NAME);

    VkPhysicalDeviceAccelerationStructurePropertiesKHR as_props{
        VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_ACCELERATION_STRUCTURE_PROPERTIES_KHR};
    VkPhysicalDeviceMaintenance4Properties maintenance4{
        VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MAINTENANCE_4_PROPERTIES};
    // The chain is props, maintenance4, then as_props. The last link is added only when its
    // extension is present, and must be in place before the query below. Without it as_props stays
    // zeroed, so it is read only under `ray_query`.
    if (ray_query) maintenance4.pNext = &as_props;
    VkPhysicalDeviceProperties2 props{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2, &maintenance4};
    vkGetPhysicalDeviceProperties2(physical, &props);
    const VkPhysicalDeviceLimits& l = props.properties.limits;

    Adapter adapter;
    adapter.index = index;
    adapter.info.name = props.properties.deviceName;
    adapter.info.vendor_id = props.properties.vendorID;
    adapter.info.device_id = props.properties.deviceID;
    adapter.info.backend = Backend::Vulkan;
    adapter.info.device_type = device_type_of(props.properties.deviceType);
    std::memcpy(adapter.info.pipeline_cache_uuid.data(), props.properties.pipelineCacheUUID, VK_UUID_SIZE);

    uint32_t family_count = 0;
    vkGetPhysicalDeviceQueueFamilyProperties(physical, &family_count, nullptr);
    std::vector<VkQueueFamilyProperties> families(family_count);
    vkGetPhysicalDeviceQueueFamilyProperties(physical, &family_count, families.data());
    const int family = pick_queue_family(families);
    // Set without a check because pipeline caches are part of core Vulkan.
    adapter.features = Feature::PipelineCache;
    // The test for -1 has to come before the indexing. Zero valid bits means the chosen family
    // cannot write timestamps. The three timestamp features are granted together or not at all.
    if (family >= 0 && families[family].timestampValidBits > 0 && l.timestampComputeAndGraphics)
        adapter.features |= Feature::TimestampQuery | Feature::TimestampQueryInsideEncoders |
                            Feature::TimestampQueryInsidePasses;
    if (ray_query) adapter.features |= Feature::RayQuery;
    VkPhysicalDeviceFeatures supported;
    vkGetPhysicalDeviceFeatures(physical, &supported);
    if (supported.samplerAnisotropy) adapter.features |= Feature::SamplerAnisotropy;

    Limits& limits = adapter.limits;
    limits.max_storage_buffer_binding_size = l.maxStorageBufferRange;
    limits.max_texel_buffer_elements = l.maxTexelBufferElements;
    limits.max_buffer_size = maintenance4.maxBufferSize;
    limits.max_texture_dimension_2d = l.maxImageDimension2D;
    limits.max_texture_array_layers = l.maxImageArrayLayers;
    limits.min_uniform_buffer_offset_alignment = static_cast<uint32_t>(l.minUniformBufferOffsetAlignment);
    limits.max_storage_textures_per_shader_stage = l.maxPerStageDescriptorStorageImages;
    limits.max_compute_workgroup_size_x = l.maxComputeWorkGroupSize[0];
    limits.max_compute_workgroup_size_y = l.maxComputeWorkGroupSize[1];
    limits.max_compute_invocations_per_workgroup = l.maxComputeWorkGroupInvocations;
    limits.max_vertex_attributes = l.maxVertexInputAttributes;
    // Without ray query these four limits keep whatever values a fresh Adapter has.
    if (ray_query) {
        // Vulkan reports these counts in 64 bits, so they are clamped before narrowing: 2^33
        // becomes 4294967295, where a plain cast would give 0. The per-stage limit below is
        // already 32 bits wide and needs no clamp.
        limits.max_blas_primitive_count =
            static_cast<uint32_t>(std::min<uint64_t>(as_props.maxPrimitiveCount, UINT32_MAX));
        limits.max_blas_geometry_count =
            static_cast<uint32_t>(std::min<uint64_t>(as_props.maxGeometryCount, UINT32_MAX));
        limits.max_tlas_instance_count =
            static_cast<uint32_t>(std::min<uint64_t>(as_props.maxInstanceCount, UINT32_MAX));
        limits.max_acceleration_structures_per_shader_stage =
            as_props.maxPerStageDescriptorAccelerationStructures;
    }

    VkPhysicalDeviceMemoryProperties memory;
    vkGetPhysicalDeviceMemoryProperties(physical, &memory);
    MemoryProperties facts;
    // One entry is pushed per memory type, even when neither flag applies, so positions in
    // `facts.types` equal Vulkan's memory type indices. Skipping a type would shift all later
    // ones. The heap loop keeps the same order, which the stored heapIndex values rely on.
    for (uint32_t i = 0; i < memory.memoryTypeCount; ++i) {
        uint32_t flags = 0;
        if (memory.memoryTypes[i].propertyFlags & VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT)
            flags |= MemoryFlag::DeviceLocal;
        if (memory.memoryTypes[i].propertyFlags & VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT)
            flags |= MemoryFlag::HostVisible;
        facts.types.push_back({flags, memory.memoryTypes[i].heapIndex});
    }
    for (uint32_t i = 0; i < memory.memoryHeapCount; ++i) {
        const bool local = memory.memoryHeaps[i].flags & VK_MEMORY_HEAP_DEVICE_LOCAL_BIT;
        facts.heaps.push_back({memory.memoryHeaps[i].size, local ? MemoryFlag::DeviceLocal : 0u});
    }
    adapter.memory = std::move(facts);
    return adapter;
}

}  // namespace

// Returns the first family that can do both graphics and compute, or -1 if there is none.
// Comparing with the whole mask is what demands both: graphics is 1 and compute 2, so a
// compute-only family gives 2, not 3, and is passed over.
int pick_queue_family(const std::vector<VkQueueFamilyProperties>& families) {
    for (size_t i = 0; i < families.size(); ++i)
        if ((families[i].queueFlags & (VK_QUEUE_GRAPHICS_BIT | VK_QUEUE_COMPUTE_BIT)) ==
            (VK_QUEUE_GRAPHICS_BIT | VK_QUEUE_COMPUTE_BIT))
            return static_cast<int>(i);
    return -1;
}

namespace {
// One flag for the whole process, atomic so that it can be set on one thread while an instance is
// destroyed on another. Nothing sets it back to false.
std::atomic<bool> instances_kept{false};
}  // namespace

// Affects every VulkanInstance destroyed from now on, including those created earlier: their
// Vulkan handles are left to the end of the process.
void keep_vulkan_instance() { instances_kept = true; }

// Also runs for half-built objects, when create_vulkan_instance returns an error after allocating
// one, hence the separate tests of both handles. The messenger belongs to the instance and has to
// be destroyed first.
VulkanInstance::~VulkanInstance() {
    if (instances_kept.load()) return;
    if (messenger) {
        // Extension functions are not certain to be exported by the loader, so the address is
        // looked up through the instance, which must still exist at this point.
        auto destroy = reinterpret_cast<PFN_vkDestroyDebugUtilsMessengerEXT>(
            vkGetInstanceProcAddr(instance, "vkDestroyDebugUtilsMessengerEXT"));
        if (destroy) destroy(instance, messenger, nullptr);
    }
    // With validation on, the messenger chained at creation can still report errors during this
    // call. That works because on_validation is a member, and members outlive the destructor's
    // body.
    if (instance) vkDestroyInstance(instance, nullptr);
}

// Everything that can be checked without an instance is checked first; then come the instance, the
// messenger and the adapter list. Once `result` exists, an early return cleans up through its
// destructor.
Result<std::unique_ptr<Instance>> create_vulkan_instance(const InstanceOptions& options) {
    uint32_t version = 0;
    // Vulkan packs the major version above the minor one, so versions compare correctly as plain
    // integers.
    if (vkEnumerateInstanceVersion(&version) != VK_SUCCESS || version < VK_API_VERSION_1_3)
        return make_error("The Vulkan loader does not offer Vulkan 1.3");

    uint32_t count = 0;
    vkEnumerateInstanceExtensionProperties(nullptr, &count, nullptr);
    std::vector<VkExtensionProperties> extensions(count);
    vkEnumerateInstanceExtensionProperties(nullptr, &count, extensions.data());
    const bool debug_utils = has_extension(extensions, VK_EXT_DEBUG_UTILS_EXTENSION_NAME);

    std::vector<const char*> layers;
    // Validation that was asked for but cannot be provided is an error, not a silent run without
    // it.
    if (options.validation) {
        vkEnumerateInstanceLayerProperties(&count, nullptr);
        std::vector<VkLayerProperties> available(count);
        vkEnumerateInstanceLayerProperties(&count, available.data());
        bool found = false;
        for (const auto& layer : available)
            found |= std::strcmp(layer.layerName, "VK_LAYER_KHRONOS_validation") == 0;
        if (!found) return make_error("The Vulkan validation layer is not installed");
        if (!debug_utils) return make_error("Vulkan validation needs VK_EXT_debug_utils");
        layers.push_back("VK_LAYER_KHRONOS_validation");
    }
    // Holds bare pointers, some into the strings of `options.extensions`. The loop below therefore
    // takes each name by reference; a copy would leave dangling pointers by the time
    // vkCreateInstance reads them.
    std::vector<const char*> enabled;
    // Enabled whenever it is available, even without validation; `result->debug_utils` records the
    // fact.
    if (debug_utils) enabled.push_back(VK_EXT_DEBUG_UTILS_EXTENSION_NAME);
    for (const std::string& name : options.extensions) {
        if (!has_extension(extensions, name.c_str()))
            return make_error("The Vulkan instance lacks extension {}", name);
        // Skips the debug extension if the caller names it too, since it is already in the list.
        if (!(debug_utils && name == VK_EXT_DEBUG_UTILS_EXTENSION_NAME)) enabled.push_back(name.c_str());
    }

    // Allocated before the Vulkan instance because the messenger keeps this address as its user
    // pointer. Moving the unique_ptr later does not move the object. on_validation is filled in
    // early, as messages can arrive during vkCreateInstance.
    auto result = std::make_unique<VulkanInstance>();
    result->on_validation = options.on_validation;
    result->debug_utils = debug_utils;
    result->validation = options.validation;

    VkApplicationInfo app{VK_STRUCTURE_TYPE_APPLICATION_INFO};
    app.pApplicationName = "zerel";
    app.pEngineName = "zerel";
    app.apiVersion = VK_API_VERSION_1_3;
    VkDebugUtilsMessengerCreateInfoEXT messenger_info{
        VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CREATE_INFO_EXT};
    messenger_info.messageSeverity =
        VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT;
    messenger_info.messageType = VK_DEBUG_UTILS_MESSAGE_TYPE_GENERAL_BIT_EXT |
                                 VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT |
                                 VK_DEBUG_UTILS_MESSAGE_TYPE_PERFORMANCE_BIT_EXT;
    messenger_info.pfnUserCallback = on_debug_message;
    messenger_info.pUserData = result.get();

    VkInstanceCreateInfo info{VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO};
    info.pApplicationInfo = &app;
    info.enabledLayerCount = static_cast<uint32_t>(layers.size());
    info.ppEnabledLayerNames = layers.data();
    info.enabledExtensionCount = static_cast<uint32_t>(enabled.size());
    info.ppEnabledExtensionNames = enabled.data();
    if (options.validation) info.pNext = &messenger_info;  // also covers instance creation itself
    if (VkResult r = vkCreateInstance(&info, nullptr, &result->instance); r != VK_SUCCESS)
        return make_error("vkCreateInstance failed: {}", vk_result_name(r));

    // The chained messenger covers only creation and destruction of the instance, so a lasting one
    // is made for the calls in between.
    if (options.validation) {
        auto create = reinterpret_cast<PFN_vkCreateDebugUtilsMessengerEXT>(
            vkGetInstanceProcAddr(result->instance, "vkCreateDebugUtilsMessengerEXT"));
        if (!create || create(result->instance, &messenger_info, nullptr, &result->messenger) != VK_SUCCESS)
            return make_error("Could not create the Vulkan debug messenger");
    }

    vkEnumeratePhysicalDevices(result->instance, &count, nullptr);
    std::vector<VkPhysicalDevice> physical(count);
    vkEnumeratePhysicalDevices(result->instance, &count, physical.data());
    for (VkPhysicalDevice p : physical) {
        VkPhysicalDeviceProperties props;
        vkGetPhysicalDeviceProperties(p, &props);
        // The loader's version says nothing about each device's, so older devices are dropped
        // here, before describe queries 1.3 properties. If none remain, creation still succeeds
        // with an empty adapter list.
        if (props.apiVersion < VK_API_VERSION_1_3) continue;
        // The index is the size of `physical` before the push below, which keeps the two lists
        // parallel. Given devices with versions 1.3, 1.2 and 1.3, the first gets index 0 and the
        // third index 1.
        result->adapter_list.push_back(describe(p, static_cast<uint32_t>(result->physical.size())));
        result->physical.push_back(p);
    }
    return std::unique_ptr<Instance>(std::move(result));
}

// Returns string literals, so the caller frees nothing. Codes without a case share one general
// text, and their number is lost.
const char* vk_result_name(VkResult result) {
    switch (result) {
        case VK_SUCCESS:
            return "VK_SUCCESS";
        case VK_NOT_READY:
            return "VK_NOT_READY";
        case VK_TIMEOUT:
            return "VK_TIMEOUT";
        case VK_ERROR_OUT_OF_HOST_MEMORY:
            return "VK_ERROR_OUT_OF_HOST_MEMORY";
        case VK_ERROR_OUT_OF_DEVICE_MEMORY:
            return "VK_ERROR_OUT_OF_DEVICE_MEMORY";
        case VK_ERROR_INITIALIZATION_FAILED:
            return "VK_ERROR_INITIALIZATION_FAILED";
        case VK_ERROR_DEVICE_LOST:
            return "VK_ERROR_DEVICE_LOST";
        case VK_ERROR_FEATURE_NOT_PRESENT:
            return "VK_ERROR_FEATURE_NOT_PRESENT";
        case VK_ERROR_EXTENSION_NOT_PRESENT:
            return "VK_ERROR_EXTENSION_NOT_PRESENT";
        case VK_ERROR_INCOMPATIBLE_DRIVER:
            return "VK_ERROR_INCOMPATIBLE_DRIVER";
        default:
            return "VkResult error";
    }
}

}  // namespace zerel::gpu
