// The UI renderer's texture registry: its pipeline, uploads through a staging
// buffer, sets from pools of our own, and releases fenced behind the frames
// that drew them.
#include "editor/ui/texture_registry.h"

#include <shaderc/shaderc.h>

#include <algorithm>
#include <cstring>

#include "editor/app/thumbnail_cache.h"

namespace zerel::editor {

namespace {

// Owns the textures the UI draws and everything needed to draw them: one sampler, set layout and
// pipeline shared by all, and a descriptor set and image for each. A texture is made and filled by
// a blocking upload, then known to callers by the address of its drawing record. Releasing moves
// it from the live map to a waiting list, begin_frame puts that list behind a fence, and a later
// begin_frame destroys it once the fence has signalled. So begin_frame has to run once per frame,
// after the previous frame was submitted. The helpers at the end hand out weak access that
// outlives the registry without keeping it alive.
constexpr uint32_t kSetsPerPool = 64;

// The toolkit's vertices (position, texture coordinate, packed colour) in its projection.
constexpr const char* kVertexShader = R"(#version 450
layout(location = 0) in vec2 position;
layout(location = 1) in vec2 uv;
layout(location = 2) in vec4 colour;
layout(push_constant) uniform Projection { vec2 scale; vec2 translate; } projection;
layout(location = 0) out vec4 vertex_colour;
layout(location = 1) out vec2 vertex_uv;
void main() {
    vertex_colour = colour;
    vertex_uv = uv;
    gl_Position = vec4(position * projection.scale + projection.translate, 0.0, 1.0);
}
)";

// The picture is multiplied by the vertex colour, so a white vertex shows it unchanged and the
// vertex alpha fades it.
constexpr const char* kFragmentShader = R"(#version 450
layout(set = 0, binding = 0) uniform sampler2D picture;
layout(location = 0) in vec4 vertex_colour;
layout(location = 1) in vec2 vertex_uv;
layout(location = 0) out vec4 colour;
void main() { colour = vertex_colour * texture(picture, vertex_uv); }
)";

// SPIR-V for Vulkan 1.0, which every UI device takes.
Result<std::vector<uint32_t>> compile_ui_shader(const char* source, shaderc_shader_kind kind) {
    shaderc_compiler_t compiler = shaderc_compiler_initialize();
    shaderc_compile_options_t options = shaderc_compile_options_initialize();
    shaderc_compile_options_set_target_env(options, shaderc_target_env_vulkan,
                                           shaderc_env_version_vulkan_1_0);
    shaderc_compilation_result_t result =
        shaderc_compile_into_spv(compiler, source, std::strlen(source), kind, "ui_texture", "main", options);
    Result<std::vector<uint32_t>> words = std::vector<uint32_t>();
    if (shaderc_result_get_compilation_status(result) != shaderc_compilation_status_success) {
        words = make_error("Compiling the UI texture shader: {}", shaderc_result_get_error_message(result));
    } else {
        // The length is in bytes and a SPIR-V word is 4 bytes, so 1200 bytes become 300 words. The
        // words and the error text are copied out here because releasing the result frees both.
        words->resize(shaderc_result_get_length(result) / 4);
        std::memcpy(words->data(), shaderc_result_get_bytes(result), words->size() * 4);
    }
    shaderc_result_release(result);
    shaderc_compile_options_release(options);
    shaderc_compiler_release(compiler);
    return words;
}

// Gives the thumbnail cache textures from the registry through a weak pointer, so a cache that
// lives longer cannot hold the registry, and with it the Vulkan objects, past its time.
class RegistryThumbnails final : public ThumbnailTextures {
public:
    explicit RegistryThumbnails(std::weak_ptr<TextureRegistry> registry) : registry_(std::move(registry)) {}
    void* create(const std::string& name, const Image& rgba) override {
        std::shared_ptr<TextureRegistry> registry = registry_.lock();
        if (!registry) return nullptr;
        // The reason for a failure is dropped here; the caller only sees null, the same as when
        // the registry is gone.
        Result<void*> made = registry->create_texture(name, rgba);
        return made.ok() ? *made : nullptr;
    }
    void release(void* texture) override {
        // Without a registry there is nothing left to do: its destructor has already destroyed
        // every texture.
        if (std::shared_ptr<TextureRegistry> registry = registry_.lock()) registry->release(texture);
    }
    bool ready() const override {
        std::shared_ptr<TextureRegistry> registry = registry_.lock();
        // Reports ready once the registry is gone, so a caller does not wait for a queue that will
        // never be let go; create then returns null.
        return !registry || !registry->queue_held();
    }

private:
    std::weak_ptr<TextureRegistry> registry_;
};

}  // namespace

// When a step of create_shared fails, the unique_ptr runs the destructor, which skips the handles
// that were not made yet.
Result<std::unique_ptr<TextureRegistry>> TextureRegistry::create(Device device, VkRenderPass render_pass) {
    std::unique_ptr<TextureRegistry> registry(new TextureRegistry(std::move(device)));
    ZEREL_TRY(registry->create_shared(render_pass));
    return registry;
}

TextureRegistry::~TextureRegistry() {
    VkDevice device = device_.device;
    if (!device) return;
    // Frames still running may read these textures, so the device must be idle before anything is
    // destroyed, whatever state the fences are in.
    vkDeviceWaitIdle(device);
    // Live, released and retired textures together are all that exist, since each one sits in
    // exactly one of the three lists. They go before the pools because destroy returns each set to
    // its pool.
    for (auto& [id, texture] : textures_) destroy(*texture);
    for (auto& texture : released_) destroy(*texture);
    for (Retired& batch : retired_) {
        for (auto& texture : batch.textures) destroy(*texture);
        if (batch.fence) vkDestroyFence(device, batch.fence, nullptr);
    }
    for (VkDescriptorPool pool : pools_) vkDestroyDescriptorPool(device, pool, nullptr);
    if (upload_fence_) vkDestroyFence(device, upload_fence_, nullptr);
    // Destroying the pool also frees the upload command buffer, which is why that has no line of
    // its own.
    if (command_pool_) vkDestroyCommandPool(device, command_pool_, nullptr);
    if (pipeline_) vkDestroyPipeline(device, pipeline_, nullptr);
    if (pipeline_layout_) vkDestroyPipelineLayout(device, pipeline_layout_, nullptr);
    if (set_layout_) vkDestroyDescriptorSetLayout(device, set_layout_, nullptr);
    if (sampler_) vkDestroySampler(device, sampler_, nullptr);
}

// Our pictures are clamped to their edges with linear filtering and no mipmaps.
Status TextureRegistry::create_shared(VkRenderPass render_pass) {
    VkDevice device = device_.device;
    VkSamplerCreateInfo sampler{VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO};
    sampler.magFilter = VK_FILTER_LINEAR;
    sampler.minFilter = VK_FILTER_LINEAR;
    sampler.mipmapMode = VK_SAMPLER_MIPMAP_MODE_NEAREST;
    sampler.addressModeU = sampler.addressModeV = sampler.addressModeW =
        VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    sampler.maxAnisotropy = 1.0f;
    // The other sampler fields stay zero, which leaves anisotropy and comparison off and limits
    // sampling to the first mip level, the only one the images have.
    ZEREL_VK_CHECK("Creating the UI texture sampler", vkCreateSampler(device, &sampler, nullptr, &sampler_));
    VkDescriptorSetLayoutBinding binding{};
    binding.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
    binding.descriptorCount = 1;
    binding.stageFlags = VK_SHADER_STAGE_FRAGMENT_BIT;
    // The sampler is baked into the layout, so descriptor writes need only an image view. In
    // return it must live as long as the layout and is destroyed after it.
    binding.pImmutableSamplers = &sampler_;
    VkDescriptorSetLayoutCreateInfo layout{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
    layout.bindingCount = 1;
    layout.pBindings = &binding;
    ZEREL_VK_CHECK("Creating the UI texture set layout",
                   vkCreateDescriptorSetLayout(device, &layout, nullptr, &set_layout_));
    // Four floats, 16 bytes, match the two vec2 of the vertex shader's push constant block. Scale
    // sits at offset 0 and translate at 8.
    VkPushConstantRange push{VK_SHADER_STAGE_VERTEX_BIT, 0, sizeof(float) * 4};
    VkPipelineLayoutCreateInfo pipeline{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
    pipeline.setLayoutCount = 1;
    pipeline.pSetLayouts = &set_layout_;
    pipeline.pushConstantRangeCount = 1;
    pipeline.pPushConstantRanges = &push;
    ZEREL_VK_CHECK("Creating the UI texture pipeline layout",
                   vkCreatePipelineLayout(device, &pipeline, nullptr, &pipeline_layout_));
    // Needs the pipeline layout made just above, and stores the pipeline that every texture's
    // drawing record will point to.
    ZEREL_TRY(create_pipeline(render_pass));
    ZEREL_TRY(create_command_buffer(device, device_.queue_family, command_pool_, commands_));
    VkFenceCreateInfo fence{VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
    ZEREL_VK_CHECK("Creating the UI texture upload fence",
                   vkCreateFence(device, &fence, nullptr, &upload_fence_));
    return Status();
}

// The toolkit's own drawing state: triangles without culling, straight-alpha blending, dynamic
// viewport and scissor (which the toolkit sets and we keep).
Status TextureRegistry::create_pipeline(VkRenderPass render_pass) {
    VkDevice device = device_.device;
    // Both shaders are compiled before any Vulkan object is made, so an early return here leaves
    // nothing to clean up.
    const std::vector<uint32_t> vertex = ZEREL_TRY(compile_ui_shader(kVertexShader, shaderc_vertex_shader));
    const std::vector<uint32_t> fragment =
        ZEREL_TRY(compile_ui_shader(kFragmentShader, shaderc_fragment_shader));
    VkShaderModule modules[2] = {VK_NULL_HANDLE, VK_NULL_HANDLE};
    const std::vector<uint32_t>* code[2] = {&vertex, &fragment};
    VkResult result = VK_SUCCESS;
    // Stops at the first failure; a module that was not made stays null and is skipped by the
    // clean-up below.
    for (int i = 0; i < 2 && result == VK_SUCCESS; ++i) {
        VkShaderModuleCreateInfo info{VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO};
        info.codeSize = code[i]->size() * 4;
        info.pCode = code[i]->data();
        result = vkCreateShaderModule(device, &info, nullptr, &modules[i]);
    }
    VkPipelineShaderStageCreateInfo stages[2] = {{VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO},
                                                 {VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO}};
    stages[0].stage = VK_SHADER_STAGE_VERTEX_BIT;
    stages[0].module = modules[0];
    stages[0].pName = "main";
    stages[1].stage = VK_SHADER_STAGE_FRAGMENT_BIT;
    stages[1].module = modules[1];
    stages[1].pName = "main";
    VkVertexInputBindingDescription binding{0, sizeof(ImDrawVert), VK_VERTEX_INPUT_RATE_VERTEX};
    // Locations 0 to 2 match the vertex shader's inputs. Offsets come from the toolkit's own
    // struct so a changed layout is followed. The packed colour is read as four normalised bytes,
    // so 255 arrives as 1.0 and 128 as about 0.5.
    const VkVertexInputAttributeDescription attributes[3] = {
        {0, 0, VK_FORMAT_R32G32_SFLOAT, uint32_t(offsetof(ImDrawVert, pos))},
        {1, 0, VK_FORMAT_R32G32_SFLOAT, uint32_t(offsetof(ImDrawVert, uv))},
        {2, 0, VK_FORMAT_R8G8B8A8_UNORM, uint32_t(offsetof(ImDrawVert, col))}};
    VkPipelineVertexInputStateCreateInfo input{VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO};
    input.vertexBindingDescriptionCount = 1;
    input.pVertexBindingDescriptions = &binding;
    input.vertexAttributeDescriptionCount = 3;
    input.pVertexAttributeDescriptions = attributes;
    VkPipelineInputAssemblyStateCreateInfo assembly{
        VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO};
    assembly.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
    VkPipelineViewportStateCreateInfo viewport{VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO};
    // The counts are still required with dynamic state; only the rectangles themselves are left to
    // the command buffer.
    viewport.viewportCount = 1;
    viewport.scissorCount = 1;
    VkPipelineRasterizationStateCreateInfo raster{VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO};
    raster.polygonMode = VK_POLYGON_MODE_FILL;
    raster.cullMode = VK_CULL_MODE_NONE;
    raster.frontFace = VK_FRONT_FACE_COUNTER_CLOCKWISE;
    raster.lineWidth = 1.0f;
    VkPipelineMultisampleStateCreateInfo multisample{
        VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO};
    // Has to agree with the sample count of the render pass's colour attachment.
    multisample.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT;
    VkPipelineColorBlendAttachmentState blend{};
    blend.blendEnable = VK_TRUE;
    blend.srcColorBlendFactor = VK_BLEND_FACTOR_SRC_ALPHA;
    blend.dstColorBlendFactor = VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
    blend.colorBlendOp = VK_BLEND_OP_ADD;
    // Alpha uses a factor of one where colour uses the source alpha, so that coverage adds up
    // properly: 0.5 drawn over 0.5 gives 0.5 + 0.5 * 0.5 = 0.75, where a source alpha factor would
    // give 0.5.
    blend.srcAlphaBlendFactor = VK_BLEND_FACTOR_ONE;
    blend.dstAlphaBlendFactor = VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
    blend.alphaBlendOp = VK_BLEND_OP_ADD;
    blend.colorWriteMask = VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT | VK_COLOR_COMPONENT_B_BIT |
                           VK_COLOR_COMPONENT_A_BIT;
    VkPipelineColorBlendStateCreateInfo blending{VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO};
    blending.attachmentCount = 1;
    blending.pAttachments = &blend;
    // All tests stay off in the zeroed struct, so what is drawn later lies on top.
    VkPipelineDepthStencilStateCreateInfo depth{VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO};
    const VkDynamicState dynamic_states[2] = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR};
    VkPipelineDynamicStateCreateInfo dynamic{VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO};
    dynamic.dynamicStateCount = 2;
    dynamic.pDynamicStates = dynamic_states;
    VkGraphicsPipelineCreateInfo info{VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO};
    info.stageCount = 2;
    info.pStages = stages;
    info.pVertexInputState = &input;
    info.pInputAssemblyState = &assembly;
    info.pViewportState = &viewport;
    info.pRasterizationState = &raster;
    info.pMultisampleState = &multisample;
    info.pDepthStencilState = &depth;
    info.pColorBlendState = &blending;
    info.pDynamicState = &dynamic;
    info.layout = pipeline_layout_;
    // The pipeline can only be used in this render pass or one compatible with it, and in its
    // first subpass, as the index stays zero.
    info.renderPass = render_pass;
    if (result == VK_SUCCESS)
        result = vkCreateGraphicsPipelines(device, VK_NULL_HANDLE, 1, &info, nullptr, &pipeline_);
    // Vulkan lets the modules go once the pipeline is built, so they are destroyed here on success
    // and failure alike, before the result is looked at.
    for (VkShaderModule module : modules)
        if (module) vkDestroyShaderModule(device, module, nullptr);
    if (result != VK_SUCCESS) return vk_failure("Creating the UI texture pipeline", result);
    return Status();
}

// Both uploads and the fences of begin_frame go through here, so a submit function supplied with
// the device sees every submission the registry makes. Without one the queue is used directly.
VkResult TextureRegistry::submit(uint32_t count, const VkSubmitInfo* submits, VkFence fence) {
    if (device_.submit) return device_.submit(count, submits, fence);
    return vkQueueSubmit(device_.queue, count, submits, fence);
}

// Sets freed by destroyed textures are used again, because the existing pools are asked first. The
// pool that served is returned through `from`, since a set can only be freed to the pool it came
// from.
Result<VkDescriptorSet> TextureRegistry::allocate_set(VkDescriptorPool& from) {
    VkDescriptorSetAllocateInfo allocate{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
    allocate.descriptorSetCount = 1;
    allocate.pSetLayouts = &set_layout_;
    VkDescriptorSet set = VK_NULL_HANDLE;
    for (VkDescriptorPool pool : pools_) {
        allocate.descriptorPool = pool;
        // Any failure just moves on to the next pool; a new pool is made when none of them gives a
        // set.
        if (vkAllocateDescriptorSets(device_.device, &allocate, &set) == VK_SUCCESS) {
            from = pool;
            return set;
        }
    }
    VkDescriptorPoolSize size{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, kSetsPerPool};
    VkDescriptorPoolCreateInfo info{VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO};
    // Without this flag single sets could not be freed, and destroy does that for each texture.
    info.flags = VK_DESCRIPTOR_POOL_CREATE_FREE_DESCRIPTOR_SET_BIT;
    info.maxSets = kSetsPerPool;
    info.poolSizeCount = 1;
    info.pPoolSizes = &size;
    VkDescriptorPool pool = VK_NULL_HANDLE;
    ZEREL_VK_CHECK("Creating a UI texture set pool",
                   vkCreateDescriptorPool(device_.device, &info, nullptr, &pool));
    // Stored before the allocation, so the destructor frees the pool even if the allocation fails.
    pools_.push_back(pool);
    allocate.descriptorPool = pool;
    ZEREL_VK_CHECK("Allocating a UI texture set", vkAllocateDescriptorSets(device_.device, &allocate, &set));
    from = pool;
    return set;
}

// Destroys at once, without waiting, so the caller must know that the GPU has finished with the
// texture. The null check lets it also clear up a texture that never got its set.
void TextureRegistry::destroy(Texture& texture) {
    if (texture.set) vkFreeDescriptorSets(device_.device, texture.pool, 1, &texture.set);
    texture.set = VK_NULL_HANDLE;
    destroy_image_2d(device_.device, texture.image);
}

Result<void*> TextureRegistry::create_texture(const std::string& name, const Image& image) {
    // The pixel count must match exactly, because the upload copies the whole vector and the GPU
    // reads width * height * 4 bytes of it. The cast widens the product: 65536 by 65536 needs
    // 17179869184 bytes, which does not fit in 32 bits.
    if (image.format != PixelFormat::R8G8B8A8 || image.width == 0 || image.height == 0 ||
        image.pixels.size() != size_t(image.width) * image.height * 4)
        return make_error("The UI texture {} is not an RGBA8 image", name);
    auto texture = std::make_unique<Texture>();
    texture->name = name;
    texture->width = image.width;
    texture->height = image.height;
    // One counter serves all textures. An id is an address and may come back after a texture is
    // destroyed, but the new texture then has another version, so a caller comparing versions
    // still notices the change.
    texture->version = ++last_version_;
    Status made =
        create_image_2d(device_.physical, device_.device, VK_FORMAT_R8G8B8A8_UNORM, image.width, image.height,
                        VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT, texture->image);
    // Skipped when the image failed, with that error carried on, so the one failure path below
    // serves all three steps.
    Result<VkDescriptorSet> set =
        made.ok() ? allocate_set(texture->pool) : Result<VkDescriptorSet>(made.error());
    if (set.ok()) {
        texture->set = *set;
        made = upload(*texture, 0, 0, image, true);
    } else {
        made = set.error();
    }
    if (!made.ok()) {
        destroy(*texture);
        return made.error().context(fmt::format("Creating the UI texture {}", name));
    }
    // The sampler is left null because the set layout has its own. The layout named here is the
    // one upload leaves the image in.
    VkDescriptorImageInfo described{VK_NULL_HANDLE, texture->image.view,
                                    VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
    VkWriteDescriptorSet write{VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
    write.dstSet = texture->set;
    write.descriptorCount = 1;
    write.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
    write.pImageInfo = &described;
    // A set must not be written while submitted work uses it; this one is new and its id has not
    // been handed out yet.
    vkUpdateDescriptorSets(device_.device, 1, &write, 0, nullptr);
    texture->ui.descriptor_set = texture->set;
    texture->ui.pipeline_layout = pipeline_layout_;
    texture->ui.pipeline = pipeline_;
    // The id is the address of a member inside the heap object, so it stays the same when the
    // owning pointer moves into the map and later into the released list. It is taken before that
    // move.
    void* id = &texture->ui;
    textures_.emplace(id, std::move(texture));
    return id;
}

// Replaces a rectangle of a live texture in place and keeps its id and descriptor set, so nothing
// that refers to it has to change. A released id is refused, as it has left the map.
Status TextureRegistry::update(void* id, uint32_t x, uint32_t y, const Image& pixels) {
    auto found = textures_.find(id);
    if (found == textures_.end()) return Error("Updating a UI texture the registry does not hold");
    Texture& texture = *found->second;
    if (pixels.format != PixelFormat::R8G8B8A8 || pixels.width == 0 || pixels.height == 0 ||
        pixels.pixels.size() != size_t(pixels.width) * pixels.height * 4 ||
        x + pixels.width > texture.width || y + pixels.height > texture.height)
        return make_error("The update of the UI texture {} does not fit it", texture.name);
    // Advanced before the copy, so a failed upload changes the version as well.
    texture.version = ++last_version_;
    return upload(texture, x, y, pixels, false);
}

// The copy waits behind every frame submitted before it (its barrier's first scope is all earlier work on
// the queue), and the wait for its fence keeps the staging buffer alive until it is done.
Status TextureRegistry::upload(Texture& texture, uint32_t x, uint32_t y, const Image& pixels, bool first) {
    VkDevice device = device_.device;
    VkHostBuffer staging;
    ZEREL_TRY(create_host_buffer(device_.physical, device, pixels.pixels.size(),
                                 VK_BUFFER_USAGE_TRANSFER_SRC_BIT, staging));
    std::memcpy(staging.mapped, pixels.pixels.data(), pixels.pixels.size());
    // Every exit after this point goes through here, so the staging buffer is destroyed on success
    // and failure alike.
    auto done = [&](VkResult result, const char* what) -> Status {
        destroy_host_buffer(device, staging);
        if (result != VK_SUCCESS) return vk_failure(what, result);
        return Status();
    };
    // One command buffer and one fence serve all uploads. That works because each upload waits for
    // its own end before returning, so neither is in use when the next one starts.
    VkResult result = vkResetCommandBuffer(commands_, 0);
    VkCommandBufferBeginInfo begin{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    if (result == VK_SUCCESS) result = vkBeginCommandBuffer(commands_, &begin);
    if (result != VK_SUCCESS) return done(result, "Recording a UI texture upload");
    VkImageMemoryBarrier barrier{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
    // Earlier work only read the image, so there are no writes to make available; the stage order
    // alone keeps the copy behind those reads.
    barrier.srcAccessMask = 0;
    barrier.dstAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    // An undefined old layout lets the driver discard the contents, which suits a new image. An
    // update has to name the real layout, or the pixels outside its rectangle could be lost.
    barrier.oldLayout = first ? VK_IMAGE_LAYOUT_UNDEFINED : VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
    barrier.newLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
    barrier.srcQueueFamilyIndex = barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.image = texture.image.image;
    barrier.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    vkCmdPipelineBarrier(commands_,
                         first ? VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT : VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT,
                         VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0, nullptr, 0, nullptr, 1, &barrier);
    // Zero row length and image height mean tightly packed rows, which is what the size checks of
    // the callers ensure.
    VkBufferImageCopy region{};
    region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.imageOffset = {int32_t(x), int32_t(y), 0};
    region.imageExtent = {pixels.width, pixels.height, 1};
    vkCmdCopyBufferToImage(commands_, staging.buffer, texture.image.image,
                           VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
    // The same barrier struct is turned round: the copy's writes become visible to fragment
    // shaders, and the image returns to the layout its descriptor set names and the next update
    // expects.
    barrier.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    barrier.dstAccessMask = VK_ACCESS_SHADER_READ_BIT;
    barrier.oldLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
    barrier.newLayout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
    vkCmdPipelineBarrier(commands_, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, 0,
                         0, nullptr, 0, nullptr, 1, &barrier);
    result = vkEndCommandBuffer(commands_);
    if (result != VK_SUCCESS) return done(result, "Recording a UI texture upload");
    VkSubmitInfo info{VK_STRUCTURE_TYPE_SUBMIT_INFO};
    info.commandBufferCount = 1;
    info.pCommandBuffers = &commands_;
    result = submit(1, &info, upload_fence_);
    if (result != VK_SUCCESS) return done(result, "Uploading a UI texture");
    // Blocks the calling thread without a time limit until the copy is done, so an upload also
    // waits for the frames queued ahead of it.
    result = vkWaitForFences(device, 1, &upload_fence_, VK_TRUE, UINT64_MAX);
    // The fence must be unsignalled again before the next upload can submit with it.
    vkResetFences(device, 1, &upload_fence_);
    return done(result, "Uploading a UI texture");
}

// The id stops being known at once, but the texture itself lives on for frames that already drew
// it. Unknown ids, null and a second release do nothing.
void TextureRegistry::release(void* id) {
    auto found = textures_.find(id);
    if (found == textures_.end()) return;
    released_.push_back(std::move(found->second));
    textures_.erase(found);
}

void TextureRegistry::begin_frame() {
    VkDevice device = device_.device;
    // Batches are fenced in submission order, so the done ones form a prefix.
    size_t done = 0;
    // A status other than success stops the walk, be it not ready or an error, and the batch stays
    // for a later frame. With three batches of which the first two are done, `done` ends at 2 and
    // only the third is kept.
    while (done < retired_.size() && vkGetFenceStatus(device, retired_[done].fence) == VK_SUCCESS) {
        for (auto& texture : retired_[done].textures) destroy(*texture);
        vkDestroyFence(device, retired_[done].fence, nullptr);
        ++done;
    }
    retired_.erase(retired_.begin(), retired_.begin() + std::ptrdiff_t(done));
    if (released_.empty()) return;
    // Every frame that could draw them was submitted before this point: an empty submission's fence
    // signals once all of them are done.
    VkFenceCreateInfo info{VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
    VkFence fence = VK_NULL_HANDLE;
    if (vkCreateFence(device, &info, nullptr, &fence) != VK_SUCCESS) return;  // tried again next frame
    // When the submission fails, the textures stay in the released list and the next frame tries
    // again, so only the unused fence is destroyed.
    if (submit(0, nullptr, fence) != VK_SUCCESS) {
        vkDestroyFence(device, fence, nullptr);
        return;
    }
    // The exchange leaves the released list empty, so releases from now on form the next batch
    // with its own fence.
    retired_.push_back(Retired{std::exchange(released_, {}), fence});
}

// Counts every texture released but not yet destroyed, with or without a fence: 2 waiting and
// batches of 3 and 1 give 6.
size_t TextureRegistry::retired_count() const {
    size_t count = released_.size();
    for (const Retired& batch : retired_) count += batch.textures.size();
    return count;
}

// Empty for an id that is not live, which includes a texture that was released but not yet
// destroyed.
std::optional<std::array<uint32_t, 2>> TextureRegistry::size(const void* id) const {
    auto found = textures_.find(id);
    if (found == textures_.end()) return std::nullopt;
    return std::array<uint32_t, 2>{found->second->width, found->second->height};
}

std::string TextureRegistry::name(const void* id) const {
    auto found = textures_.find(id);
    return found == textures_.end() ? std::string() : found->second->name;
}

// Zero stands for an id that is not live; the counter is advanced before each use.
uint64_t TextureRegistry::version(const void* id) const {
    auto found = textures_.find(id);
    return found == textures_.end() ? 0 : found->second->version;
}

std::shared_ptr<ThumbnailTextures> thumbnail_textures(const std::shared_ptr<TextureRegistry>& registry) {
    return std::make_shared<RegistryThumbnails>(registry);
}

// Meant to outlive the registry as well: the lambda holds it weakly and answers 0 once it is gone,
// the same as for an unknown texture.
std::function<uint64_t(const void*)> texture_versions(const std::shared_ptr<TextureRegistry>& registry) {
    return [held = std::weak_ptr<TextureRegistry>(registry)](const void* texture) -> uint64_t {
        const auto registry = held.lock();
        return registry ? registry->version(texture) : 0;
    };
}

}  // namespace zerel::editor
