// Where the sweep op's fence posts stand: at the start of the path and then
// every post_spacing along it, across corners, plus the end of an open path.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "core/math/vec.h"
#include "core/records/object.h"
#include "core/result.h"

namespace zerel {

inline constexpr size_t kMaxFencePosts = 65536;

// Each post turned to its segment's yaw; "Too many fence posts; raise post_spacing".
Result<std::vector<Transform>> fence_post_transforms(std::span<const Vec3> path, bool closed, float spacing);

}  // namespace zerel
