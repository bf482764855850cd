// Scene effect loading: resolving each dependency inside the project, reading
// effect files within their size limit, and decoding sprites within the
// sprite count and texture memory budgets (checked on the header first).
#include "core/effects/effect_loading.h"

#include <system_error>

#include "core/effects/effect_asset_text.h"
#include "core/effects/effect_validation.h"
#include "core/fs/contained_path.h"
#include "core/fs/read_file.h"
#include "core/scene/project_paths.h"
#include "core/scene/scene.h"

namespace zerel {

namespace fs = std::filesystem;

namespace {

Error leaves_project(std::string_view path) {
    return make_error("Effect dependency leaves project: {}", path);
}

// A sprite file is a source image: it may be as large as any imported one.
Result<std::string> read_dependency(const fs::path& project_root, const fs::path& file, std::string_view path,
                                    uint64_t limit, Error too_large) {
    // The root is made canonical here as well, so that it is in the same form as the file path,
    // which callers obtain from resolve_effect_dependency.
    const fs::path root = ZEREL_TRY(canonical_path(project_root));
    return read_file_inside(root, file, limit, std::move(too_large), leaves_project(path));
}

// One of these serves a whole load, so the sprite count and byte total run across all effects
// rather than per effect. It holds references to the caller's root and result and must not outlive
// them.
struct SpriteLoad {
    const fs::path& project_root;
    LoadedSceneEffects& loaded;
    uint64_t texture_bytes = 0;

    // Reads and decodes the sprite unless an earlier emitter already did.
    Result<std::shared_ptr<const ParticleTexture>> texture(const std::string& effect_path,
                                                           const std::string& path) {
        // The key is the path text, so two texts that lead to the same file are decoded twice and
        // count twice against both budgets.
        if (auto found = loaded.textures.find(path); found != loaded.textures.end()) return found->second;
        // This comes after the lookup, so a load that already holds 64 sprites can still reuse any
        // of them.
        if (loaded.textures.size() >= kMaxParticleSprites)
            return make_error("Particle sprite budget exceeded ({})", kMaxParticleSprites);
        const fs::path file = ZEREL_TRY_CONTEXT(fmt::format("Effect {}", effect_path),
                                                resolve_effect_dependency(project_root, path));
        Result<ParticleTexture> decoded = decode(file, path);
        if (!decoded)
            return std::move(decoded).error().context(fmt::format("Effect {} sprite {}", effect_path, path));
        auto shared = std::make_shared<const ParticleTexture>(std::move(*decoded));
        // Bytes are added only once decoding has succeeded. The first factor is widened to 64 bits
        // so that the product is not computed in 32. A 1024x1024 sprite counts as 4 MiB, so
        // sixteen of them fill the budget.
        texture_bytes += uint64_t{shared->width} * shared->height * 4;
        loaded.textures.emplace(path, shared);
        return shared;
    }

    Result<ParticleTexture> decode(const fs::path& file, const std::string& path) {
        const std::string bytes =
            ZEREL_TRY(read_dependency(project_root, file, path, kSourceAssetLimit,
                                      make_error("Image file exceeds {} bytes", kSourceAssetLimit)));
        const std::string_view extension = path_extension(path).value_or("");
        const ImageInfo info = ZEREL_TRY(read_image_info(bytes, extension, kParticleSpriteLimits));
        // Comparing against what is left avoids a sum that could overflow. The subtraction cannot
        // wrap as long as the decoded size matches the header, since each sprite counted so far
        // passed this same test. With 60 MiB used, a 1024x1024 sprite still fits exactly and
        // anything larger is refused.
        if (uint64_t{info.width} * info.height * 4 > kParticleTextureBudget - texture_bytes)
            return Error("Particle textures exceed 64 MiB");
        return decode_image_rgba(bytes, extension, kParticleSpriteLimits);
    }
};

// The file is resolved, read, parsed and validated before its sprites are touched, so a bad effect
// file costs no image decoding. Sprites it did load stay in the shared SpriteLoad for later
// effects.
Result<std::shared_ptr<const EffectAsset>> read_effect_file(const fs::path& project_root,
                                                            const std::string& path, SpriteLoad& sprites) {
    const fs::path file = ZEREL_TRY(resolve_effect_dependency(project_root, path));
    const std::string bytes = ZEREL_TRY(read_dependency(project_root, file, path, kEffectFileLimit,
                                                        make_error("Effect {} exceeds 1 MiB", path)));
    Result<EffectAsset> asset = read_effect_asset(bytes);
    if (!asset) return std::move(asset).error().context(fmt::format("Parsing effect {}", path));
    // Validation has to come before the loop, which uses the sprite's columns and rows as
    // divisors.
    ZEREL_TRY_CONTEXT(fmt::format("Effect {}", path), validate_effect_asset(*asset));
    for (const ParticleEmitter& emitter : asset->emitters) {
        if (!emitter.sprite) continue;
        const ParticleSprite& sprite = *emitter.sprite;
        const std::shared_ptr<const ParticleTexture> texture = ZEREL_TRY(sprites.texture(path, sprite.path));
        // Each atlas cell must be a whole number of pixels. A 512x256 texture in 4 columns and 4
        // rows gives 128x64 cells, while 3 columns would leave 2 pixels over and fail. This is
        // checked per emitter, because emitters may cut one shared texture differently.
        if (texture->width % sprite.columns != 0 || texture->height % sprite.rows != 0)
            return make_error("Effect {}: sprite {} dimensions {}x{} do not divide into {}x{} atlas", path,
                              sprite.path, texture->width, texture->height, sprite.columns, sprite.rows);
        // This runs for an already decoded sprite too; the set simply ignores the repeat.
        sprites.loaded.dependencies.insert(sprite.path);
    }
    sprites.loaded.dependencies.insert(path);
    return std::make_shared<const EffectAsset>(std::move(*asset));
}

}  // namespace

Result<fs::path> resolve_effect_dependency(const fs::path& project_root, std::string_view path) {
    // The text of the path is judged first, before the file system is asked about it.
    if (!is_project_relative_path(path)) return make_error("Invalid effect dependency path {}", path);
    const fs::path root = ZEREL_TRY(canonical_path(project_root));
    // Following links before the containment test means that a link inside the project is judged
    // by where it leads.
    const fs::path file = ZEREL_TRY_CONTEXT(fmt::format("Missing effect dependency {}", path),
                                            canonical_path(root / fs::path(path)));
    std::error_code error;
    const fs::file_status status = fs::status(file, error);
    // The error_code form of status does not throw for a file system failure. That failure, a
    // directory and a path outside the root all give the same error.
    if (!is_within(root, file) || error || !fs::is_regular_file(status)) return leaves_project(path);
    return file;
}

Result<LoadedSceneEffects> load_effect_asset(const fs::path& project_root, const Scene& scene) {
    ZEREL_TRY(scene.validate());
    if (scene.effects.size() > kMaxSceneEffectTemplates)
        return make_error("At most {} effect templates are supported", kMaxSceneEffectTemplates);
    LoadedSceneEffects loaded;
    // sprites writes into loaded through a reference. Both are locals, so an early return discards
    // everything gathered so far.
    SpriteLoad sprites{project_root, loaded};
    std::map<std::string, std::shared_ptr<const EffectAsset>> by_path;  // each file is read once
    for (const EffectTemplate& effect : scene.effects) {
        auto found = by_path.find(effect.path);
        if (found == by_path.end()) {
            std::shared_ptr<const EffectAsset> asset =
                ZEREL_TRY(read_effect_file(project_root, effect.path, sprites));
            found = by_path.emplace(effect.path, std::move(asset)).first;
        }
        // Templates 1 and 2 naming the same path get the same shared asset. emplace would keep the
        // first entry if an id came twice.
        loaded.templates.emplace(effect.id, found->second);
    }
    return loaded;
}

Result<EffectRuntime> register_effect_templates(
    const std::map<uint32_t, std::shared_ptr<const EffectAsset>>& templates, EffectBudget budget) {
    EffectRuntime runtime(budget);
    // register_template validates each asset again, so this also works for templates that did not
    // come from load_effect_asset. A refusal drops the partly filled runtime.
    for (const auto& [id, asset] : templates) ZEREL_TRY(runtime.register_template(id, asset));
    return runtime;
}

}  // namespace zerel
