// The project files a scene refers to by path: the rewrite after a file or
// folder moved, the folder test, the collectors of referenced paths, and an
// entity's JSON value without its instance list.
#pragma once

#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/json_value.h"
#include "core/records/object.h"

namespace zerel {

struct Scene;

// True when `path` is `target` or, for a folder target, lies inside it.
bool path_in_folder(std::string_view path, std::string_view target, bool folder);

// Rewrites every reference (sky images, effect templates, material and layer
// textures, meshes, audio clips) that lies at or under `old_path` to lie at or
// under `new_path`; gives how many were rewritten. Trailing "/" of folder
// paths are ignored, so the rest of a rewritten reference is empty or starts
// with "/".
size_t rewrite_asset_references(Scene& scene, std::string_view old_path, std::string_view new_path,
                                bool folder);

// Adds the layered material's present texture paths: the splat texture, then
// each layer's textures.
void collect_item_asset_paths(std::set<std::string>& paths, const std::optional<std::string>& splat_texture,
                              std::span<const MaterialLayer> layers);

// Adds the mesh paths of the objects that begin with `prefix`; the views
// point into the objects. Generated-mesh clean-up must collect over every
// scene of the project: a duplicated scene shares the original's meshes.
void collect_prefixed_paths(std::set<std::string_view>& paths, std::string_view prefix,
                            std::span<const Object> objects);

// The entity's JSON value without "instances"; the list is set aside while the
// rest converts, so it is never copied.
JsonValue entities_to_json(Object& object);

}  // namespace zerel
