// Placing a copy of a prefab file into a scene: its pivot at a position,
// several roots grouped under an Empty named after the file, optionally under
// a parent. Instances are independent copies.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "core/math/vec.h"
#include "core/result.h"

namespace zerel {

struct Scene;

// The id of the instance's root, or none for a prefab without entities. The
// scene changes only on success.
Result<std::optional<uint32_t>> instantiate_prefab(const std::filesystem::path& project_root, Scene& scene,
                                                   std::string_view path, Vec3 position,
                                                   std::optional<uint32_t> parent);

}  // namespace zerel
