// The accessor reader.
#include "assets/gltf_import/gltf_accessor.h"

#include <algorithm>
#include <cstring>
#include <span>
#include <type_traits>

namespace zerel {

namespace {

// Elements held without a buffer view (zeros) are capped like source files.
constexpr uint64_t kMaxAccessorBytes = 256ull * 1024 * 1024;

// Zero marks a type the readers can't handle, such as double; usable_accessor turns it into an
// error before anything divides by the size.
uint32_t component_size(int type) {
    switch (type) {
        case TINYGLTF_COMPONENT_TYPE_BYTE:
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
            return 1;
        case TINYGLTF_COMPONENT_TYPE_SHORT:
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT:
            return 2;
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT:
        case TINYGLTF_COMPONENT_TYPE_FLOAT:
            return 4;
        default:
            return 0;
    }
}

// Copies through memcpy because a view's offset and stride may leave p unaligned for T, where a
// direct dereference would be undefined. The bytes are taken in host order, which matches glTF's
// little-endian data on little-endian machines.
template <typename T>
T load(const uint8_t* p) {
    T value;
    std::memcpy(&value, p, sizeof value);
    return value;
}

// A packed run of n unsigned components, widened to 32 bits.
template <typename T>
void widen(const uint8_t* p, uint64_t n, uint32_t* out) {
    // The caller must have sized out for n values and checked n * sizeof(T) bytes at p.
    for (uint64_t i = 0; i < n; ++i) out[i] = load<T>(p + i * sizeof(T));
}

// The bytes of a view's range [offset, offset + length), checked.
Result<std::span<const uint8_t>> view_bytes(const tinygltf::Model& model, int view_index, uint64_t offset,
                                            uint64_t length, int accessor) {
    // Both indices are used unchecked here, so check_gltf_indices must have accepted the model
    // first.
    const tinygltf::BufferView& view = model.bufferViews[static_cast<std::size_t>(view_index)];
    const std::vector<unsigned char>& buffer = model.buffers[static_cast<std::size_t>(view.buffer)].data;
    // Each length is compared with what remains after its offset, so no sum can wrap around. With
    // a 100-byte buffer and a view at 40 of length 50, a range at 30 of length 24 fails, since 24
    // exceeds the remaining 20.
    if (view.byteOffset > buffer.size() || view.byteLength > buffer.size() - view.byteOffset ||
        offset > view.byteLength || length > view.byteLength - offset)
        return make_error("glTF accessor {} reads past the end of its buffer", accessor);
    return std::span<const uint8_t>(buffer.data() + view.byteOffset + offset, length);
}

// The accessor, once its index, types and size are known to be usable.
Result<const tinygltf::Accessor*> usable_accessor(const tinygltf::Model& model, int index) {
    // The sign is tested first, because a negative index cast to size_t would become a huge
    // number.
    if (index < 0 || static_cast<std::size_t>(index) >= model.accessors.size())
        return make_error("glTF accessor {} does not exist", index);
    const tinygltf::Accessor& accessor = model.accessors[static_cast<std::size_t>(index)];
    const uint32_t components = accessor_components(accessor);
    const uint32_t size = component_size(accessor.componentType);
    // Also keeps the division below from dividing by zero.
    if (components == 0 || size == 0) return make_error("glTF accessor {} has an unsupported type", index);
    // Dividing the limit avoids overflow in count * element size. A float VEC3 takes 12 bytes, so
    // up to 22369621 elements pass. Without a buffer view no file size bounds the count, and the
    // readers allocate from it.
    if (accessor.count > kMaxAccessorBytes / (uint64_t(components) * size))
        return make_error("glTF accessor {} is too large", index);
    // Points into the model, so it stays valid only while the model's accessors are not changed.
    return &accessor;
}

// Visits every component of every element: visit(element, component, pointer).
// When `packed` is given and the elements lie tightly packed in their view, it
// takes them all at once instead: packed(first byte, number of components).
template <typename Visit, typename Packed = std::nullptr_t>
Status for_each_component(const tinygltf::Model& model, int index, Visit&& visit, Packed packed = nullptr) {
    // An error can come after some visits have been made, so callers must drop their partial
    // output when this fails.
    const tinygltf::Accessor& accessor = *ZEREL_TRY(usable_accessor(model, index));
    const uint32_t components = accessor_components(accessor);
    const uint32_t size = component_size(accessor.componentType);
    const uint64_t element_size = uint64_t(components) * size;
    const uint64_t count = accessor.count;

    // With no elements, count - 1 below would wrap around, so an empty accessor takes the other
    // branch, which then visits nothing.
    if (accessor.bufferView >= 0 && count > 0) {
        const tinygltf::BufferView& view = model.bufferViews[static_cast<std::size_t>(accessor.bufferView)];
        // A stride of 0 means tightly packed elements.
        const uint64_t stride = view.byteStride != 0 ? view.byteStride : element_size;
        if (stride < element_size)
            return make_error("glTF accessor {} has a stride below its element size", index);
        // The last element needs its own bytes but no padding after it: ten 12-byte elements at
        // stride 32 need 32 * 9 + 12 = 300 bytes, not 320.
        const std::span<const uint8_t> bytes = ZEREL_TRY(view_bytes(
            model, accessor.bufferView, accessor.byteOffset, stride * (count - 1) + element_size, index));
        const auto visit_elements = [&] {
            for (uint64_t e = 0; e < count; ++e) {
                const uint8_t* element = bytes.data() + e * stride;
                for (uint32_t c = 0; c < components; ++c) visit(e, c, element + c * size);
            }
        };
        // Decided at compile time, since a null pointer can't be called and the packed call would
        // not compile without a callback.
        if constexpr (std::is_null_pointer_v<Packed>)
            visit_elements();
        else if (stride == element_size)
            packed(bytes.data(), count * components);
        else
            visit_elements();
    } else {
        // Four bytes cover the largest component size, so a visitor can load any supported type
        // from here.
        static constexpr uint8_t kZeros[4] = {0, 0, 0, 0};
        for (uint64_t e = 0; e < count; ++e)
            for (uint32_t c = 0; c < components; ++c) visit(e, c, kZeros);
    }

    // Sparse values come after the base values, so a replaced element is visited twice and the
    // later visit must overwrite the earlier one. This holds after a packed copy too.
    if (!accessor.sparse.isSparse) return {};
    const auto& sparse = accessor.sparse;
    // The count and offsets are signed in tinygltf; negatives are refused before the casts to
    // unsigned below.
    if (sparse.count < 0 || static_cast<uint64_t>(sparse.count) > count || sparse.indices.byteOffset < 0 ||
        sparse.values.byteOffset < 0)
        return make_error("glTF accessor {} has invalid sparse data", index);
    // Indices may be unsigned bytes, shorts or ints; the signed and float types have a usable
    // size, so they need refusing by name.
    const uint32_t index_size = component_size(sparse.indices.componentType);
    if (index_size == 0 || sparse.indices.componentType == TINYGLTF_COMPONENT_TYPE_FLOAT ||
        sparse.indices.componentType == TINYGLTF_COMPONENT_TYPE_BYTE ||
        sparse.indices.componentType == TINYGLTF_COMPONENT_TYPE_SHORT)
        return make_error("glTF accessor {} has invalid sparse indices", index);
    const uint64_t n = static_cast<uint64_t>(sparse.count);
    const std::span<const uint8_t> indices = ZEREL_TRY(
        view_bytes(model, sparse.indices.bufferView, sparse.indices.byteOffset, n * index_size, index));
    // Replacement values are read tightly packed, using the element size and not the stride of the
    // base view.
    const std::span<const uint8_t> values = ZEREL_TRY(
        view_bytes(model, sparse.values.bufferView, sparse.values.byteOffset, n * element_size, index));
    for (uint64_t i = 0; i < n; ++i) {
        const uint8_t* p = indices.data() + i * index_size;
        const uint64_t target = index_size == 1   ? *p
                                : index_size == 2 ? load<uint16_t>(p)
                                                  : load<uint32_t>(p);
        // The visitors write at the target without a check of their own, so an index equal to
        // count would already land past their output.
        if (target >= count) return make_error("glTF accessor {} has a sparse index out of range", index);
        for (uint32_t c = 0; c < components; ++c)
            visit(target, c, values.data() + i * element_size + c * size);
    }
    return {};
}

}  // namespace

// Matrices count all their cells, so MAT2 gives 4 like VEC4. The 0 for other types makes
// usable_accessor refuse the accessor.
uint32_t accessor_components(const tinygltf::Accessor& accessor) {
    switch (accessor.type) {
        case TINYGLTF_TYPE_SCALAR:
            return 1;
        case TINYGLTF_TYPE_VEC2:
            return 2;
        case TINYGLTF_TYPE_VEC3:
            return 3;
        case TINYGLTF_TYPE_VEC4:
        case TINYGLTF_TYPE_MAT2:
            return 4;
        case TINYGLTF_TYPE_MAT3:
            return 9;
        case TINYGLTF_TYPE_MAT4:
            return 16;
        default:
            return 0;
    }
}

// Checks the accessor before allocating, then lets for_each_component fill the output, either in
// one copy or value by value through the conversion below.
Result<std::vector<float>> read_accessor_floats(const tinygltf::Model& model, int index, IntegerRule rule) {
    const tinygltf::Accessor& accessor = *ZEREL_TRY(usable_accessor(model, index));
    const int type = accessor.componentType;
    // The caller's rule can force normalisation but can't switch off the accessor's own flag.
    // Float components ignore both.
    const bool normalized = rule == IntegerRule::Normalized || accessor.normalized;
    const uint32_t components = accessor_components(accessor);
    // Flat layout: component c of element e lies at e * components + c, so component 1 of VEC3
    // element 2 is at 7.
    std::vector<float> out(accessor.count * components);
    if (type == TINYGLTF_COMPONENT_TYPE_FLOAT) {
        // The common case: each component copied as it is stored.
        ZEREL_TRY(for_each_component(
            model, index,
            [&](uint64_t e, uint32_t c, const uint8_t* p) { std::memcpy(&out[e * components + c], p, 4); },
            [&](const uint8_t* p, uint64_t n) { std::memcpy(out.data(), p, n * 4); }));
        return out;
    }
    ZEREL_TRY(for_each_component(model, index, [&](uint64_t e, uint32_t c, const uint8_t* p) {
        float value = 0;
        switch (type) {
            case TINYGLTF_COMPONENT_TYPE_FLOAT:
                value = load<float>(p);
                break;
            case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
                // For example, 51 becomes 0.2 when normalised and 51.0 otherwise.
                value = normalized ? *p / 255.0f : *p;
                break;
            case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: {
                const uint16_t v = load<uint16_t>(p);
                value = normalized ? v / 65535.0f : v;
                break;
            }
            case TINYGLTF_COMPONENT_TYPE_BYTE: {
                const int8_t v = static_cast<int8_t>(*p);
                // Signed types have one more negative value than positive ones: -128 / 127 is
                // about -1.008, which the clamp brings back to -1.
                value = normalized ? std::max(v / 127.0f, -1.0f) : v;
                break;
            }
            case TINYGLTF_COMPONENT_TYPE_SHORT: {
                const int16_t v = load<int16_t>(p);
                value = normalized ? std::max(v / 32767.0f, -1.0f) : v;
                break;
            }
            case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT: {
                const uint32_t v = load<uint32_t>(p);
                // Divides in double because a float can't hold 4294967295 exactly. Unnormalised
                // values above 16777216 may be rounded to the nearest float.
                value = normalized ? static_cast<float>(v / 4294967295.0) : static_cast<float>(v);
                break;
            }
        }
        out[e * components + c] = value;
    }));
    return out;
}

// Signed and float accessors are refused, not converted. The accessor's normalised flag has no
// effect here.
Result<std::vector<uint32_t>> read_accessor_unsigned(const tinygltf::Model& model, int index) {
    const tinygltf::Accessor& accessor = *ZEREL_TRY(usable_accessor(model, index));
    const int type = accessor.componentType;
    if (type != TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE && type != TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT &&
        type != TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT)
        return make_error("glTF accessor {} does not hold unsigned integers", index);
    const uint32_t components = accessor_components(accessor);
    std::vector<uint32_t> out(accessor.count * components);
    // The type is chosen once, outside the loops, so each visitor loads a fixed width. The packed
    // callback widens a tight run at once, and the first one serves strided, zero-filled and
    // sparse elements.
    if (type == TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE)
        ZEREL_TRY(for_each_component(
            model, index, [&](uint64_t e, uint32_t c, const uint8_t* p) { out[e * components + c] = *p; },
            [&](const uint8_t* p, uint64_t n) { widen<uint8_t>(p, n, out.data()); }));
    else if (type == TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT)
        ZEREL_TRY(for_each_component(
            model, index,
            [&](uint64_t e, uint32_t c, const uint8_t* p) { out[e * components + c] = load<uint16_t>(p); },
            [&](const uint8_t* p, uint64_t n) { widen<uint16_t>(p, n, out.data()); }));
    else
        ZEREL_TRY(for_each_component(
            model, index,
            [&](uint64_t e, uint32_t c, const uint8_t* p) { out[e * components + c] = load<uint32_t>(p); },
            [&](const uint8_t* p, uint64_t n) { widen<uint32_t>(p, n, out.data()); }));
    return out;
}

}  // namespace zerel
