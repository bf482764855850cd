// TEMPORARY: stands in for the scene records until the record engine branch
// is merged; deleted then.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace zerel {

struct Transform {
    std::array<float, 3> position{0, 0, 0};
    std::array<float, 3> rotation{0, 0, 0};
    std::array<float, 3> scale{1, 1, 1};
    bool operator==(const Transform&) const = default;
};

struct Material {
    std::array<float, 3> color{0.8f, 0.8f, 0.8f};
    std::optional<std::string> base_color_texture;
    bool operator==(const Material&) const = default;
};

enum class TrackProperty : uint8_t { Translation = 0, Rotation = 1, Scale = 2 };
enum class TrackInterpolation : uint8_t { Step = 0, Linear = 1, CubicSpline = 2 };

}  // namespace zerel

namespace zerel {

struct MeshRef {
    std::string path;
    uint64_t part = 0;
    uint64_t triangles = 0;
    std::array<float, 3> min{0, 0, 0};
    std::array<float, 3> max{0, 0, 0};
    bool operator==(const MeshRef&) const = default;
};

}  // namespace zerel
