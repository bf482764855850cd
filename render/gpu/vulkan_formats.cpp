// The Vulkan values of the GPU layer's enumerations: one table an enumeration, its rows in the
// enumeration's order (checked when compiled); then the flag sets' bits.
#include "render/gpu/vulkan_formats.h"

#include <utility>

namespace zerel::gpu {

namespace {

// A table's rows stand in the enumeration's order, which each table's static_assert checks.
template <typename E, typename V, size_t N>
constexpr bool in_order(const std::pair<E, V> (&rows)[N]) {
    // The cast assumes enumerators numbered from 0 without gaps. Swapping the Less and Equal rows
    // of kCompareOps, for instance, puts Equal at i = 1, where static_cast gives Less, so the
    // result is false and the build stops.
    for (size_t i = 0; i < N; ++i)
        if (rows[i].first != static_cast<E>(i)) return false;
    return true;
}

// A value past the rows (an enumerator added without its row) maps to `fallback`.
template <typename E, typename V, size_t N>
constexpr V look_up(const std::pair<E, V> (&rows)[N], E value, V fallback) {
    // The enumerator's number is the row index, so there is no search: CompareFunction::Greater is
    // 4 and reads the fifth row. This is only right because in_order holds for the table. A
    // negative value would turn into a huge size_t and so also take the fallback.
    const auto i = static_cast<size_t>(value);
    return i < N ? rows[i].second : fallback;
}

// Vulkan names packed formats from the highest bit down, so E5B9G9R9 is the same layout as Rgb9e5,
// with red in the lowest bits.
constexpr std::pair<TextureFormat, VkFormat> kTextureFormats[] = {
    {TextureFormat::Rgba8Unorm, VK_FORMAT_R8G8B8A8_UNORM},
    {TextureFormat::Rgba8UnormSrgb, VK_FORMAT_R8G8B8A8_SRGB},
    {TextureFormat::Rgba16Float, VK_FORMAT_R16G16B16A16_SFLOAT},
    {TextureFormat::Rgba32Float, VK_FORMAT_R32G32B32A32_SFLOAT},
    {TextureFormat::R32Float, VK_FORMAT_R32_SFLOAT},
    {TextureFormat::Rg32Float, VK_FORMAT_R32G32_SFLOAT},
    {TextureFormat::R32Uint, VK_FORMAT_R32_UINT},
    {TextureFormat::Rgb9e5Ufloat, VK_FORMAT_E5B9G9R9_UFLOAT_PACK32},
    {TextureFormat::Depth32Float, VK_FORMAT_D32_SFLOAT},
};
static_assert(in_order(kTextureFormats));

// Vulkan describes vertex attributes with the same VkFormat type as images, but the two
// enumerations number their values separately, so each needs its own table.
constexpr std::pair<VertexFormat, VkFormat> kVertexFormats[] = {
    {VertexFormat::Float32, VK_FORMAT_R32_SFLOAT},
    {VertexFormat::Float32x2, VK_FORMAT_R32G32_SFLOAT},
    {VertexFormat::Float32x3, VK_FORMAT_R32G32B32_SFLOAT},
    {VertexFormat::Float32x4, VK_FORMAT_R32G32B32A32_SFLOAT},
    {VertexFormat::Uint32, VK_FORMAT_R32_UINT},
};
static_assert(in_order(kVertexFormats));

constexpr std::pair<CompareFunction, VkCompareOp> kCompareOps[] = {
    {CompareFunction::Never, VK_COMPARE_OP_NEVER},
    {CompareFunction::Less, VK_COMPARE_OP_LESS},
    {CompareFunction::Equal, VK_COMPARE_OP_EQUAL},
    {CompareFunction::LessEqual, VK_COMPARE_OP_LESS_OR_EQUAL},
    {CompareFunction::Greater, VK_COMPARE_OP_GREATER},
    {CompareFunction::NotEqual, VK_COMPARE_OP_NOT_EQUAL},
    {CompareFunction::GreaterEqual, VK_COMPARE_OP_GREATER_OR_EQUAL},
    {CompareFunction::Always, VK_COMPARE_OP_ALWAYS},
};
static_assert(in_order(kCompareOps));

constexpr std::pair<AddressMode, VkSamplerAddressMode> kAddressModes[] = {
    {AddressMode::ClampToEdge, VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE},
    {AddressMode::Repeat, VK_SAMPLER_ADDRESS_MODE_REPEAT},
    {AddressMode::MirrorRepeat, VK_SAMPLER_ADDRESS_MODE_MIRRORED_REPEAT},
};
static_assert(in_order(kAddressModes));

// FilterMode has two tables because Vulkan uses one type for filtering within a mip level and
// another for choosing between levels. A new FilterMode needs a row in both.
constexpr std::pair<FilterMode, VkFilter> kFilters[] = {
    {FilterMode::Nearest, VK_FILTER_NEAREST},
    {FilterMode::Linear, VK_FILTER_LINEAR},
};
static_assert(in_order(kFilters));

constexpr std::pair<FilterMode, VkSamplerMipmapMode> kMipmapModes[] = {
    {FilterMode::Nearest, VK_SAMPLER_MIPMAP_MODE_NEAREST},
    {FilterMode::Linear, VK_SAMPLER_MIPMAP_MODE_LINEAR},
};
static_assert(in_order(kMipmapModes));

// The factors without Alpha in their name map to the COLOR values. In the alpha half of a blend
// equation Vulkan takes the alpha component for these, so the same rows serve both colour and
// alpha blending.
constexpr std::pair<BlendFactor, VkBlendFactor> kBlendFactors[] = {
    {BlendFactor::Zero, VK_BLEND_FACTOR_ZERO},
    {BlendFactor::One, VK_BLEND_FACTOR_ONE},
    {BlendFactor::Src, VK_BLEND_FACTOR_SRC_COLOR},
    {BlendFactor::OneMinusSrc, VK_BLEND_FACTOR_ONE_MINUS_SRC_COLOR},
    {BlendFactor::SrcAlpha, VK_BLEND_FACTOR_SRC_ALPHA},
    {BlendFactor::OneMinusSrcAlpha, VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA},
    {BlendFactor::Dst, VK_BLEND_FACTOR_DST_COLOR},
    {BlendFactor::OneMinusDst, VK_BLEND_FACTOR_ONE_MINUS_DST_COLOR},
    {BlendFactor::DstAlpha, VK_BLEND_FACTOR_DST_ALPHA},
    {BlendFactor::OneMinusDstAlpha, VK_BLEND_FACTOR_ONE_MINUS_DST_ALPHA},
    {BlendFactor::Constant, VK_BLEND_FACTOR_CONSTANT_COLOR},
    {BlendFactor::OneMinusConstant, VK_BLEND_FACTOR_ONE_MINUS_CONSTANT_COLOR},
};
static_assert(in_order(kBlendFactors));

constexpr std::pair<BlendOperation, VkBlendOp> kBlendOps[] = {
    {BlendOperation::Add, VK_BLEND_OP_ADD},
    {BlendOperation::Subtract, VK_BLEND_OP_SUBTRACT},
    {BlendOperation::ReverseSubtract, VK_BLEND_OP_REVERSE_SUBTRACT},
    {BlendOperation::Min, VK_BLEND_OP_MIN},
    {BlendOperation::Max, VK_BLEND_OP_MAX},
};
static_assert(in_order(kBlendOps));

constexpr std::pair<Topology, VkPrimitiveTopology> kTopologies[] = {
    {Topology::TriangleList, VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST},
    {Topology::TriangleStrip, VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP},
    {Topology::LineList, VK_PRIMITIVE_TOPOLOGY_LINE_LIST},
    {Topology::PointList, VK_PRIMITIVE_TOPOLOGY_POINT_LIST},
};
static_assert(in_order(kTopologies));

// The value type is the flags type VkCullModeFlags, not the enumeration of its bits, because that
// is what vk_cull_mode returns.
constexpr std::pair<CullMode, VkCullModeFlags> kCullModes[] = {
    {CullMode::None, VK_CULL_MODE_NONE},
    {CullMode::Front, VK_CULL_MODE_FRONT_BIT},
    {CullMode::Back, VK_CULL_MODE_BACK_BIT},
};
static_assert(in_order(kCullModes));

constexpr std::pair<FrontFace, VkFrontFace> kFrontFaces[] = {
    {FrontFace::Ccw, VK_FRONT_FACE_COUNTER_CLOCKWISE},
    {FrontFace::Cw, VK_FRONT_FACE_CLOCKWISE},
};
static_assert(in_order(kFrontFaces));

}  // namespace

// An unmapped format comes out as VK_FORMAT_UNDEFINED, which a caller can test for. The other
// lookups, apart from vk_vertex_format, fall back to a usable value, so a missing row there shows
// up only as different rendering state.
VkFormat vk_format(TextureFormat format) { return look_up(kTextureFormats, format, VK_FORMAT_UNDEFINED); }
VkFormat vk_vertex_format(VertexFormat format) {
    return look_up(kVertexFormats, format, VK_FORMAT_UNDEFINED);
}
VkCompareOp vk_compare(CompareFunction f) { return look_up(kCompareOps, f, VK_COMPARE_OP_ALWAYS); }
VkSamplerAddressMode vk_address(AddressMode mode) {
    return look_up(kAddressModes, mode, VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE);
}
VkFilter vk_filter(FilterMode mode) { return look_up(kFilters, mode, VK_FILTER_NEAREST); }
VkSamplerMipmapMode vk_mipmap_mode(FilterMode mode) {
    return look_up(kMipmapModes, mode, VK_SAMPLER_MIPMAP_MODE_NEAREST);
}
VkBlendFactor vk_blend_factor(BlendFactor f) { return look_up(kBlendFactors, f, VK_BLEND_FACTOR_ONE); }
VkBlendOp vk_blend_op(BlendOperation op) { return look_up(kBlendOps, op, VK_BLEND_OP_ADD); }
VkPrimitiveTopology vk_topology(Topology topology) {
    return look_up(kTopologies, topology, VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST);
}
VkCullModeFlags vk_cull_mode(CullMode mode) {
    // The fallback is wrapped in VkCullModeFlags because look_up deduces V from both the rows and
    // the fallback. The bare enumerator would deduce a different type and the call would not
    // compile.
    return look_up(kCullModes, mode, VkCullModeFlags{VK_CULL_MODE_BACK_BIT});
}
// The fallback here is the last row's value, clockwise, not the first row's.
VkFrontFace vk_front_face(FrontFace face) { return look_up(kFrontFaces, face, VK_FRONT_FACE_CLOCKWISE); }

// Gives exactly one aspect, depth or colour, and never the stencil aspect. A format with stencil
// would need this function changed as well as a table row.
VkImageAspectFlags aspect_of(TextureFormat format) {
    return is_depth_format(format) ? VK_IMAGE_ASPECT_DEPTH_BIT : VK_IMAGE_ASPECT_COLOR_BIT;
}

VkShaderStageFlags vk_stages(uint32_t stages) {
    // Each stage is tested on its own, so Vertex | Fragment yields both Vulkan bits. Bits that
    // match no test are dropped, and 0 gives 0.
    VkShaderStageFlags flags = 0;
    if (stages & Stage::Vertex) flags |= VK_SHADER_STAGE_VERTEX_BIT;
    if (stages & Stage::Fragment) flags |= VK_SHADER_STAGE_FRAGMENT_BIT;
    if (stages & Stage::Compute) flags |= VK_SHADER_STAGE_COMPUTE_BIT;
    return flags;
}

VkBufferUsageFlags vk_buffer_usage(uint32_t usage) {
    // Both transfer bits are set whatever was asked for, so any buffer can be the source or
    // destination of a copy. They also keep the result non-zero when `usage` is 0, as Vulkan
    // requires of a buffer's usage.
    VkBufferUsageFlags flags = VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT;
    if (usage & BufferUsage::Uniform) flags |= VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT;
    // A storage buffer may also be read through texel-buffer views.
    if (usage & BufferUsage::Storage)
        flags |= VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | VK_BUFFER_USAGE_UNIFORM_TEXEL_BUFFER_BIT;
    if (usage & BufferUsage::Vertex) flags |= VK_BUFFER_USAGE_VERTEX_BUFFER_BIT;
    if (usage & BufferUsage::Index) flags |= VK_BUFFER_USAGE_INDEX_BUFFER_BIT;
    if (usage & BufferUsage::Indirect) flags |= VK_BUFFER_USAGE_INDIRECT_BUFFER_BIT;
    // Acceleration structure builds take their input by device address, hence the address bit;
    // Vulkan then also wants the buffer's memory allocated with the matching device-address flag.
    // The storage bit lets shaders bind the same buffer, but without Storage no texel-buffer view
    // is allowed on it.
    if (usage & BufferUsage::AccelerationInput)
        flags |= VK_BUFFER_USAGE_ACCELERATION_STRUCTURE_BUILD_INPUT_READ_ONLY_BIT_KHR |
                 VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT | VK_BUFFER_USAGE_STORAGE_BUFFER_BIT;
    return flags;
}

// Vulkan requires a descriptor write to use the type its set layout declared, so both must be
// derived with the same `uniforms_as_storage`. An entry with a dynamic offset keeps it under
// either setting: a dynamic uniform buffer becomes UNIFORM_BUFFER_DYNAMIC when the flag is false
// and STORAGE_BUFFER_DYNAMIC when it is true.
VkDescriptorType vk_descriptor_type(const BindGroupLayoutEntry& entry, bool uniforms_as_storage) {
    switch (entry.type) {
        case BindingType::UniformBuffer:
            if (!uniforms_as_storage)
                return entry.has_dynamic_offset ? VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC
                                                : VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
            // With `uniforms_as_storage` set, a uniform buffer is handled exactly like the storage
            // buffers below.
            [[fallthrough]];
        case BindingType::StorageBuffer:
        // Vulkan has no separate descriptor type for read-only storage, so both kinds share one
        // result and the distinction is lost here.
        case BindingType::ReadOnlyStorageBuffer:
            return entry.has_dynamic_offset ? VK_DESCRIPTOR_TYPE_STORAGE_BUFFER_DYNAMIC
                                            : VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
        case BindingType::Texture:
            return VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE;
        case BindingType::StorageTexture:
            return VK_DESCRIPTOR_TYPE_STORAGE_IMAGE;
        case BindingType::Sampler:
            return VK_DESCRIPTOR_TYPE_SAMPLER;
        case BindingType::AccelerationStructure:
            return VK_DESCRIPTOR_TYPE_ACCELERATION_STRUCTURE_KHR;
        // A buffer bound this way needs the uniform texel usage bit, which vk_buffer_usage adds
        // only for BufferUsage::Storage.
        case BindingType::TexelBuffer:
            return VK_DESCRIPTOR_TYPE_UNIFORM_TEXEL_BUFFER;
    }
    // Reached only by a value that has no case above. Leaving out a `default` lets compilers warn
    // when a new BindingType is not handled.
    return VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
}

}  // namespace zerel::gpu
