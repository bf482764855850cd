// Reading glTF accessors: buffer views, byte strides, sparse substitution and
// the conversion of integer components, with every byte range checked
// against the buffer it lies in.
#pragma once

#include <cstdint>
#include <vector>

#include <tiny_gltf.h>

#include "core/result.h"

namespace zerel {

enum class IntegerRule : uint8_t {
    AccessorFlag,  // normalised when the accessor says so, else the integer value
    Normalized,    // always normalised (rotation keys, skin weights)
};

// Components per element: 1 (SCALAR) to 16 (MAT4); 0 for an unknown type.
uint32_t accessor_components(const tinygltf::Accessor& accessor);

// All elements' components in order, as floats. Normalised integers follow
// glTF: unsigned c / max, signed max(c / max, -1).
Result<std::vector<float>> read_accessor_floats(const tinygltf::Model& model, int index,
                                                IntegerRule rule = IntegerRule::AccessorFlag);

// All elements' components of an unsigned byte, short or int accessor.
Result<std::vector<uint32_t>> read_accessor_unsigned(const tinygltf::Model& model, int index);

}  // namespace zerel
