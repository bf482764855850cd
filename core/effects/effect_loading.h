// Loading a scene's effect assets: every effect file its template list names
// and every sprite image their emitters use, confined to the project folder
// and held to fixed budgets, then turned into a fresh effect runtime. Nothing
// is cached between loads.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "core/effects/effect_asset.h"
#include "core/effects/effect_runtime.h"
#include "core/image/image_decoder.h"
#include "core/result.h"

namespace zerel {

struct Scene;

// One decoded sprite sheet: 8-bit RGBA, rows from the top.
using ParticleTexture = RgbaImage;

inline constexpr size_t kMaxSceneEffectTemplates = 256;
inline constexpr uint64_t kEffectFileLimit = 1024 * 1024;
inline constexpr size_t kMaxParticleSprites = 64;
inline constexpr uint64_t kParticleTextureBudget = 64 * 1024 * 1024;
// Sprites decode within these, not within the texture importer's limits.
inline constexpr ImageDecodeLimits kParticleSpriteLimits{8192, 8192, 64 * 1024 * 1024};

// Paths are the texts as written in the scene and the effect files.
struct LoadedSceneEffects {
    std::map<uint32_t, std::shared_ptr<const EffectAsset>> templates;  // same path, same asset
    std::map<std::string, std::shared_ptr<const ParticleTexture>> textures;
    std::set<std::string> dependencies;  // every effect file and sprite image read
};

// Reads, checks and decodes everything the scene's effect templates need;
// the first failure ends the load with nothing kept.
Result<LoadedSceneEffects> load_effect_asset(const std::filesystem::path& project_root, const Scene& scene);

// The canonical path of the regular file that the project-relative `path`
// names inside the project, links resolved; anything else is an error.
Result<std::filesystem::path> resolve_effect_dependency(const std::filesystem::path& project_root,
                                                        std::string_view path);

// A new runtime with `budget` holding the templates, registered in ascending id
// order; the first refused registration is the error.
Result<EffectRuntime> register_effect_templates(
    const std::map<uint32_t, std::shared_ptr<const EffectAsset>>& templates, EffectBudget budget);

}  // namespace zerel
