// Fixed-size integers in files the engine writes for itself: appended to a byte string and taken
// back from the front of one, little-endian, the reader checking that enough bytes are left.
#pragma once

#include <bit>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>

namespace zerel {

// The host's own layout is the file's: only little-endian hosts are built for.
static_assert(std::endian::native == std::endian::little);

template <typename T>
void put_le(std::string& out, T value) {
    static_assert(std::is_integral_v<T>);
    out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

// Takes `value` from the front of `bytes`; false, taking nothing, where fewer bytes are left.
template <typename T>
bool take_le(std::string_view& bytes, T& value) {
    static_assert(std::is_integral_v<T>);
    if (bytes.size() < sizeof value) return false;
    std::memcpy(&value, bytes.data(), sizeof value);
    bytes.remove_prefix(sizeof value);
    return true;
}

}  // namespace zerel
