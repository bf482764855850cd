// Memory, image and buffer creation for the UI targets.
#include "editor/ui/vk_support.h"

namespace zerel::editor {

// These helpers build the Vulkan objects the UI draws into and release the image and buffer kinds
// again. The image and buffer makers run the same path: create the handle, ask what memory it
// needs, pick a memory type here, allocate, bind, then add a view or a mapping. The first failing
// step returns its error at once and leaves the handles made so far in the output, where the
// matching destroy function can release them. Nothing is kept between calls, so the caller owns
// every handle it receives.
Result<uint32_t> find_memory_type(VkPhysicalDevice physical, uint32_t bits, VkMemoryPropertyFlags flags) {
    VkPhysicalDeviceMemoryProperties properties;
    vkGetPhysicalDeviceMemoryProperties(physical, &properties);
    // Bit i of `bits` stands for memory type i: with bits = 6 (binary 110), type 0 is skipped and
    // types 1 and 2 are tested in turn. Comparing with `flags` instead of with zero turns down a
    // type that has only some of the wanted flags.
    for (uint32_t i = 0; i < properties.memoryTypeCount; ++i)
        if ((bits & (1u << i)) && (properties.memoryTypes[i].propertyFlags & flags) == flags) return i;
    return Error("No suitable GPU memory type");
}

// The load operation and `initial` belong together: loading keeps old pixels only when `initial`
// is the layout the image is really in, since an undefined initial layout lets the driver discard
// them. The dependencies are read during the call, so the caller's array may be a local one.
Status create_colour_pass(VkDevice device, VkFormat format, VkAttachmentLoadOp load, VkImageLayout initial,
                          VkImageLayout final, std::span<const VkSubpassDependency> dependencies,
                          VkRenderPass& out) {
    VkAttachmentDescription colour{};
    colour.format = format;
    colour.samples = VK_SAMPLE_COUNT_1_BIT;
    colour.loadOp = load;
    colour.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    colour.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
    colour.stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
    colour.initialLayout = initial;
    colour.finalLayout = final;
    // Index 0 is the single attachment described above; the pass moves it from `initial` to this
    // layout for drawing and to `final` at its end.
    VkAttachmentReference reference{0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
    VkSubpassDescription subpass{};
    subpass.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
    subpass.colorAttachmentCount = 1;
    subpass.pColorAttachments = &reference;
    VkRenderPassCreateInfo pass{VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO};
    pass.attachmentCount = 1;
    pass.pAttachments = &colour;
    pass.subpassCount = 1;
    pass.pSubpasses = &subpass;
    pass.dependencyCount = uint32_t(dependencies.size());
    pass.pDependencies = dependencies.data();
    ZEREL_VK_CHECK("Creating a render pass", vkCreateRenderPass(device, &pass, nullptr, &out));
    return Status();
}

// The view must come from an image with colour attachment usage and at least this width and
// height. The framebuffer refers to the view without owning it, so it has to be destroyed and made
// anew when the image changes.
Status create_colour_framebuffer(VkDevice device, VkRenderPass pass, VkImageView view, uint32_t width,
                                 uint32_t height, VkFramebuffer& out) {
    VkFramebufferCreateInfo framebuffer{VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO};
    framebuffer.renderPass = pass;
    framebuffer.attachmentCount = 1;
    framebuffer.pAttachments = &view;
    framebuffer.width = width;
    framebuffer.height = height;
    framebuffer.layers = 1;
    ZEREL_VK_CHECK("Creating a framebuffer", vkCreateFramebuffer(device, &framebuffer, nullptr, &out));
    return Status();
}

// The image starts in the undefined layout, so it needs a transition before its first use, by a
// barrier or a render pass. Memory is chosen only after creation because the size and the allowed
// types depend on format, extent and usage; the view comes last because it needs an image with
// memory bound.
Status create_image_2d(VkPhysicalDevice physical, VkDevice device, VkFormat format, uint32_t width,
                       uint32_t height, VkImageUsageFlags usage, VkImageParts& out) {
    VkImageCreateInfo image{VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO};
    image.imageType = VK_IMAGE_TYPE_2D;
    image.format = format;
    image.extent = {width, height, 1};
    image.mipLevels = 1;
    image.arrayLayers = 1;
    image.samples = VK_SAMPLE_COUNT_1_BIT;
    image.tiling = VK_IMAGE_TILING_OPTIMAL;
    image.usage = usage;
    image.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    ZEREL_VK_CHECK("Creating an image", vkCreateImage(device, &image, nullptr, &out.image));
    VkMemoryRequirements needs;
    vkGetImageMemoryRequirements(device, out.image, &needs);
    VkMemoryAllocateInfo allocate{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
    allocate.allocationSize = needs.size;
    allocate.memoryTypeIndex =
        ZEREL_TRY(find_memory_type(physical, needs.memoryTypeBits, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT));
    ZEREL_VK_CHECK("Allocating an image", vkAllocateMemory(device, &allocate, nullptr, &out.memory));
    ZEREL_VK_CHECK("Binding an image", vkBindImageMemory(device, out.image, out.memory, 0));
    VkImageViewCreateInfo view{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
    view.image = out.image;
    view.viewType = VK_IMAGE_VIEW_TYPE_2D;
    view.format = format;
    view.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    ZEREL_VK_CHECK("Creating an image view", vkCreateImageView(device, &view, nullptr, &out.view));
    return Status();
}

// The view goes before its image and the image before its memory, so nothing outlives what it
// refers to. Null handles are skipped, which lets this release a half-built image, and the reset
// at the end makes a second call do nothing. The device must have finished using the image.
void destroy_image_2d(VkDevice device, VkImageParts& parts) {
    if (parts.view) vkDestroyImageView(device, parts.view, nullptr);
    if (parts.image) vkDestroyImage(device, parts.image, nullptr);
    if (parts.memory) vkFreeMemory(device, parts.memory, nullptr);
    parts = VkImageParts{};
}

// The buffer stays mapped until destroy_host_buffer, so `mapped` can be read or written between
// submissions without mapping again. Asking for coherent memory is what spares the callers
// explicit flush and invalidate calls; work on the device still has to be waited for. The size
// must not be zero.
Status create_host_buffer(VkPhysicalDevice physical, VkDevice device, VkDeviceSize size,
                          VkBufferUsageFlags usage, VkHostBuffer& out) {
    VkBufferCreateInfo buffer{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
    buffer.size = size;
    buffer.usage = usage;
    buffer.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    ZEREL_VK_CHECK("Creating a buffer", vkCreateBuffer(device, &buffer, nullptr, &out.buffer));
    VkMemoryRequirements needs;
    vkGetBufferMemoryRequirements(device, out.buffer, &needs);
    VkMemoryAllocateInfo allocate{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
    allocate.allocationSize = needs.size;
    allocate.memoryTypeIndex = ZEREL_TRY(
        find_memory_type(physical, needs.memoryTypeBits,
                         VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT));
    ZEREL_VK_CHECK("Allocating a buffer", vkAllocateMemory(device, &allocate, nullptr, &out.memory));
    ZEREL_VK_CHECK("Binding a buffer", vkBindBufferMemory(device, out.buffer, out.memory, 0));
    ZEREL_VK_CHECK("Mapping a buffer", vkMapMemory(device, out.memory, 0, VK_WHOLE_SIZE, 0, &out.mapped));
    return Status();
}

// Unmapping needs the memory still allocated, so it comes first. As with the images, null members
// are skipped and the struct is cleared.
void destroy_host_buffer(VkDevice device, VkHostBuffer& buffer) {
    if (buffer.mapped) vkUnmapMemory(device, buffer.memory);
    if (buffer.buffer) vkDestroyBuffer(device, buffer.buffer, nullptr);
    if (buffer.memory) vkFreeMemory(device, buffer.memory, nullptr);
    buffer = VkHostBuffer{};
}

// Sixteen sets share sixteen image samplers, so sets of one sampler each can use the pool up
// exactly. The flag is what permits returning single sets; without it only a reset of the whole
// pool would give room back.
Status create_ui_descriptor_pool(VkDevice device, VkDescriptorPool& out) {
    VkDescriptorPoolSize pool_size{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 16};
    VkDescriptorPoolCreateInfo pool_info{VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO};
    pool_info.flags = VK_DESCRIPTOR_POOL_CREATE_FREE_DESCRIPTOR_SET_BIT;
    pool_info.maxSets = 16;
    pool_info.poolSizeCount = 1;
    pool_info.pPoolSizes = &pool_size;
    ZEREL_VK_CHECK("Creating the descriptor pool", vkCreateDescriptorPool(device, &pool_info, nullptr, &out));
    return Status();
}

// The pool's reset flag lets the command buffer be reset by itself, as WindowCanvas::record does
// for each paint. The buffer needs no release of its own: destroying the pool frees it.
Status create_command_buffer(VkDevice device, uint32_t queue_family, VkCommandPool& pool,
                             VkCommandBuffer& commands) {
    VkCommandPoolCreateInfo pool_info{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
    pool_info.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
    pool_info.queueFamilyIndex = queue_family;
    ZEREL_VK_CHECK("Creating a command pool", vkCreateCommandPool(device, &pool_info, nullptr, &pool));
    VkCommandBufferAllocateInfo buffer{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
    buffer.commandPool = pool;
    buffer.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    buffer.commandBufferCount = 1;
    ZEREL_VK_CHECK("Allocating a command buffer", vkAllocateCommandBuffers(device, &buffer, &commands));
    return Status();
}

}  // namespace zerel::editor
