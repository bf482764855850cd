// The accessor reader on one in-memory buffer: tightly packed and interleaved
// views give the same components, for floats and for each unsigned width, and
// sparse values replace the base elements in either case.
#include <gtest/gtest.h>

#include <cstring>

#include "assets/gltf_import/gltf_accessor.h"

namespace zerel {
namespace {

// Appends the bytes of each value, each element followed by `padding` zero bytes.
template <typename T>
void append(std::vector<unsigned char>& bytes, const std::vector<T>& values, int components, int padding) {
    // Values are copied byte for byte in host order, with no conversion, so T has to be exactly
    // the component type the accessor declares.
    for (std::size_t i = 0; i < values.size(); ++i) {
        const auto* p = reinterpret_cast<const unsigned char*>(&values[i]);
        bytes.insert(bytes.end(), p, p + sizeof(T));
        // Padding follows every complete element, the last one included, so the buffer holds count
        // times stride bytes. With two components it goes in after values 1, 3, 5 and 7.
        if ((i + 1) % components == 0) bytes.insert(bytes.end(), padding, 0);
    }
}

// One buffer layout to read back. The paddings keep each stride a multiple of the component size,
// for example 3 * 4 + 4 = 16 for the strided float vec3.
struct Case {
    const char* name;
    int component_type;
    int type;     // TINYGLTF_TYPE_*
    int padding;  // bytes after each element; non-zero gives a byte stride
    bool sparse;  // element 1 replaced by the values 9, 9, ...
};

TEST(GltfAccessor, PackedStridedAndSparseReadAlike) {
    const Case cases[] = {
        {"float vec3 packed", TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC3, 0, false},
        {"float vec3 strided", TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC3, 4, false},
        {"float vec2 packed sparse", TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC2, 0, true},
        {"float vec2 strided sparse", TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC2, 8, true},
        {"u8 scalar packed", TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE, TINYGLTF_TYPE_SCALAR, 0, false},
        {"u8 scalar strided", TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE, TINYGLTF_TYPE_SCALAR, 3, false},
        {"u16 scalar packed", TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT, TINYGLTF_TYPE_SCALAR, 0, false},
        {"u16 vec4 strided sparse", TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT, TINYGLTF_TYPE_VEC4, 8, true},
        {"u32 scalar packed sparse", TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT, TINYGLTF_TYPE_SCALAR, 0, true},
        {"u32 vec2 strided", TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT, TINYGLTF_TYPE_VEC2, 4, false},
    };
    // With four elements the sparse one, element 1, has untouched neighbours on both sides.
    constexpr int kCount = 4;
    for (const Case& c : cases) {
        // Names the row in any failure below, since every row runs through the same assertions.
        SCOPED_TRACE(c.name);
        tinygltf::Model model;
        tinygltf::Accessor accessor;
        accessor.componentType = c.component_type;
        accessor.type = c.type;
        accessor.count = kCount;
        accessor.bufferView = 0;
        const int components = static_cast<int>(accessor_components(accessor));
        // The values run 1, 2, 3, ... up to 16 for a vec4. None is zero, so padding read as data
        // shows up, and all of them fit a byte and are exact as floats.
        std::vector<uint32_t> expected(kCount * components);
        for (std::size_t i = 0; i < expected.size(); ++i) expected[i] = static_cast<uint32_t>(i + 1);

        std::vector<unsigned char> bytes;
        // The component width in bytes. It picks the stored type below and enters the stride.
        const int size = c.component_type == TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE    ? 1
                         : c.component_type == TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT ? 2
                                                                                      : 4;
        // The iterator-range constructors convert each expected value to the stored type before
        // its bytes are appended.
        if (c.component_type == TINYGLTF_COMPONENT_TYPE_FLOAT)
            append(bytes, std::vector<float>(expected.begin(), expected.end()), components, c.padding);
        else if (size == 1)
            append(bytes, std::vector<uint8_t>(expected.begin(), expected.end()), components, c.padding);
        else if (size == 2)
            append(bytes, std::vector<uint16_t>(expected.begin(), expected.end()), components, c.padding);
        else
            append(bytes, expected, components, c.padding);
        tinygltf::BufferView view;
        view.buffer = 0;
        // Taken before the sparse bytes are appended, so view 0 covers only the base elements and
        // their padding.
        view.byteLength = bytes.size();
        // A packed view leaves the stride at its default of zero, which stands for tightly packed
        // elements. The strided u8 scalar gets 1 * 1 + 3 = 4.
        if (c.padding != 0) view.byteStride = static_cast<std::size_t>(components * size + c.padding);
        model.bufferViews.push_back(view);

        if (c.sparse) {
            // One index (u8) in view 1, one element of nines in view 2.
            tinygltf::BufferView indices;
            indices.buffer = 0;
            // The offset must be read before the index byte is pushed, as it marks where that byte
            // will land.
            indices.byteOffset = bytes.size();
            indices.byteLength = 1;
            bytes.push_back(1);
            tinygltf::BufferView values;
            values.buffer = 0;
            // One index byte precedes the values, so they start at an odd offset: 33 for the
            // packed float vec2, after 32 base bytes and the index. The reader has to cope with
            // values that are not aligned.
            values.byteOffset = bytes.size();
            const std::vector<uint32_t> nines(components, 9);
            // Only float, u16 and u32 are handled here. A sparse u8 row would fall through to
            // four-byte nines, so adding one needs its own branch.
            if (c.component_type == TINYGLTF_COMPONENT_TYPE_FLOAT)
                append(bytes, std::vector<float>(nines.begin(), nines.end()), components, 0);
            else if (c.component_type == TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT)
                append(bytes, std::vector<uint16_t>(nines.begin(), nines.end()), components, 0);
            else
                append(bytes, nines, components, 0);
            values.byteLength = bytes.size() - values.byteOffset;
            // The order of these two pushes gives the views numbers 1 and 2, which the sparse
            // record below refers to.
            model.bufferViews.push_back(indices);
            model.bufferViews.push_back(values);
            accessor.sparse.isSparse = true;
            accessor.sparse.count = 1;
            accessor.sparse.indices.bufferView = 1;
            accessor.sparse.indices.byteOffset = 0;
            accessor.sparse.values.byteOffset = 0;
            accessor.sparse.indices.componentType = TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE;
            accessor.sparse.values.bufferView = 2;
            // Element 1 starts at index `components`. For a vec2 the expected list becomes 1, 2,
            // 9, 9, 5, 6, 7, 8.
            for (int k = 0; k < components; ++k) expected[components + k] = 9;
        }
        tinygltf::Buffer buffer;
        // The buffer takes a copy, so this has to come after the last append or the sparse bytes
        // would be missing from the model.
        buffer.data = bytes;
        model.buffers.push_back(buffer);
        model.accessors.push_back(accessor);

        // Floats and unsigned integers have separate readers. All unsigned widths come back
        // widened to uint32_t, so one expected list serves them.
        if (c.component_type == TINYGLTF_COMPONENT_TYPE_FLOAT) {
            const Result<std::vector<float>> read = read_accessor_floats(model, 0);
            // A failed read ends the whole test here, before the result is dereferenced, and the
            // remaining rows do not run.
            ASSERT_TRUE(read.ok()) << read.error().one_line();
            EXPECT_EQ(*read, std::vector<float>(expected.begin(), expected.end()));
        } else {
            const Result<std::vector<uint32_t>> read = read_accessor_unsigned(model, 0);
            ASSERT_TRUE(read.ok()) << read.error().one_line();
            EXPECT_EQ(*read, expected);
        }
    }
}

}  // namespace
}  // namespace zerel
