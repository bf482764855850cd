// The enumerations of the scene records, with their JSON names in variant order
// (a variant's number is its position in the name list).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace zerel {

// Each enumeration is tied to a name array only by position: its values count up from 0, and a
// value's number is the index of its JSON name. enum_names picks the array by overload on the
// type, and enum_name indexes that array with the value. A variant that is added, removed or moved
// therefore needs the same change at the same place in its array, and stored names keep their
// meaning only while that match holds.
enum class PrimitiveKind : uint8_t { Cube, Sphere, Mesh, Empty };
enum class UvMode : uint8_t { Auto, Box, World, Spherical };
enum class BackFaceCulling : uint8_t { Camera, AllRays };
enum class LayerWeights : uint8_t { VertexColor, Splat };
enum class LightKind : uint8_t { Point, Spot, Rect, Disc };
enum class Tonemapper : uint8_t { Aces, Neutral, Agx, Reinhard, None };
enum class LightSelection : uint8_t { Power, Tree };
enum class TrackProperty : uint8_t { Translation, Rotation, Scale };
enum class TrackInterpolation : uint8_t { Step, Linear, CubicSpline };

using NameList = std::span<const std::string_view>;

namespace enum_name_tables {
// The length is not checked against the enumeration. One name too few still compiles and leaves an
// empty last name, while one too many does not compile.
inline constexpr std::array<std::string_view, 4> kPrimitive{"Cube", "Sphere", "Mesh", "Empty"};
// The spelling is the stored text and is not derived from the variant: UvMode::Auto is "auto", yet
// PrimitiveKind::Cube is "Cube".
inline constexpr std::array<std::string_view, 4> kUvMode{"auto", "box", "world", "spherical"};
inline constexpr std::array<std::string_view, 2> kBackFaceCulling{"Camera", "AllRays"};
inline constexpr std::array<std::string_view, 2> kLayerWeights{"vertex_color", "splat"};
inline constexpr std::array<std::string_view, 4> kLightKind{"Point", "Spot", "Rect", "Disc"};
inline constexpr std::array<std::string_view, 5> kTonemapper{"aces", "neutral", "agx", "reinhard", "none"};
inline constexpr std::array<std::string_view, 2> kLightSelection{"power", "tree"};
inline constexpr std::array<std::string_view, 3> kTrackProperty{"Translation", "Rotation", "Scale"};
inline constexpr std::array<std::string_view, 3> kTrackInterpolation{"Step", "Linear", "CubicSpline"};
}  // namespace enum_name_tables

// The names of an enumeration, found by overload on the enumeration type.
constexpr NameList enum_names(PrimitiveKind) { return enum_name_tables::kPrimitive; }
constexpr NameList enum_names(UvMode) { return enum_name_tables::kUvMode; }
constexpr NameList enum_names(BackFaceCulling) { return enum_name_tables::kBackFaceCulling; }
constexpr NameList enum_names(LayerWeights) { return enum_name_tables::kLayerWeights; }
constexpr NameList enum_names(LightKind) { return enum_name_tables::kLightKind; }
constexpr NameList enum_names(Tonemapper) { return enum_name_tables::kTonemapper; }
constexpr NameList enum_names(LightSelection) { return enum_name_tables::kLightSelection; }
constexpr NameList enum_names(TrackProperty) { return enum_name_tables::kTrackProperty; }
constexpr NameList enum_names(TrackInterpolation) { return enum_name_tables::kTrackInterpolation; }

template <typename E>
constexpr std::string_view enum_name(E value) {
    // E{} only selects the overload; its value is ignored. The index is not range-checked, so
    // `value` must be a declared variant: TrackInterpolation::CubicSpline is 2 and gives the third
    // name.
    return enum_names(E{})[static_cast<size_t>(value)];
}

}  // namespace zerel
