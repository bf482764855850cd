// The inspector's edit rules, defaults and mesh information caches.
#include "editor/ui/inspector/inspector_rules.h"

#include <fmt/format.h>

#include <algorithm>
#include <system_error>

#include "core/model/model_asset.h"
#include "core/model/model_files.h"
#include "core/model/rig.h"
#include "editor/command/query_builders.h"

namespace zerel::editor {

namespace {

// Indexed by the numeric value of ComponentKind, so the order must match the enum's, and a new
// kind needs its title at the same position.
constexpr std::array<std::string_view, 6> kTitles{"Gameplay script", "Spatial audio", "Light",
                                                  "Placed effect",   "Physics",       "Animation"};

constexpr uint64_t kFnvOffset = 0xCBF29CE484222325ull;
constexpr uint64_t kFnvPrime = 0x100000001B3ull;

// FNV-1a: the byte is XOR-ed in before the multiplication, which wraps at 64 bits. Empty input
// answers the offset itself.
uint64_t fnv1a(std::span<const uint8_t> bytes) {
    uint64_t hash = kFnvOffset;
    for (uint8_t byte : bytes) {
        hash ^= byte;
        hash *= kFnvPrime;
    }
    return hash;
}

// Writes the lowest byte first on any host, so hashes built from these bytes do not depend on the
// machine: 0x0102 in 4 bytes becomes 02 01 00 00. `bytes` may be at most 8, the width of `value`.
void put_le(std::vector<uint8_t>& out, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

}  // namespace

std::string_view component_title(ComponentKind kind) { return kTitles[static_cast<size_t>(kind)]; }

bool has_component(const Object& object, ComponentKind kind) {
    switch (kind) {
        case ComponentKind::Script:
            return object.script.has_value();
        case ComponentKind::Audio:
            return object.audio.has_value();
        case ComponentKind::Light:
            return object.light.has_value();
        case ComponentKind::Effect:
            return object.effect.has_value();
        case ComponentKind::Physics:
            // Physics is a plain flag on the object, while the other kinds are optionals that are
            // either present or empty.
            return object.dynamic;
        case ComponentKind::Animation:
            return object.animation.has_value();
    }
    return false;
}

void remove_component(Object& object, ComponentKind kind) {
    switch (kind) {
        case ComponentKind::Script:
            object.script.reset();
            break;
        case ComponentKind::Audio:
            object.audio.reset();
            break;
        case ComponentKind::Light:
            object.light.reset();
            break;
        case ComponentKind::Effect:
            object.effect.reset();
            break;
        case ComponentKind::Physics:
            object.dynamic = false;
            // add_component sets only the flag, so a velocity left here would come back when
            // physics is added again.
            object.velocity = Vec3{0.0f, 0.0f, 0.0f};
            break;
        case ComponentKind::Animation:
            object.animation.reset();
            break;
    }
}

std::vector<ComponentKind> offered_components(const Object& object, bool primitive_differs) {
    std::vector<ComponentKind> offered;
    for (ComponentKind kind : kComponentKinds) {
        if (has_component(object, kind)) continue;
        // Animation is offered only for meshes, and not when `primitive_differs` is set.
        if (kind == ComponentKind::Animation &&
            (object.primitive != PrimitiveKind::Mesh || primitive_differs))
            continue;
        offered.push_back(kind);
    }
    return offered;
}

bool component_available(ComponentKind kind, size_t effect_template_count) {
    return kind != ComponentKind::Effect || effect_template_count > 0;
}

// The minimum distance must stay below the maximum, as the two distance ranges further down
// assume; 1 and 50 satisfy that.
AudioSource new_audio_source() {
    AudioSource audio;
    audio.clip.reset();
    audio.volume = 1.0f;
    audio.pitch = 1.0f;
    audio.min_distance = 1.0f;
    audio.max_distance = 50.0f;
    audio.enabled = true;
    audio.play_on_start = true;
    audio.pause_with_world = true;
    audio.looping = false;
    return audio;
}

LightSource new_light_source() {
    LightSource light;
    light.kind = LightKind::Point;
    light.enabled = true;
    light.color = {1.0f, 0.92f, 0.82f};
    light.intensity = 8.0f;
    light.range = 20.0f;
    light.radius = 0.05f;
    light.size = {1.0f, 1.0f};
    // Filled in although the new light is a point light. The inner angle must not exceed the outer
    // one, which is the upper limit in spot_inner_angle_range.
    light.inner_angle = 25.0f;
    light.outer_angle = 35.0f;
    light.two_sided = false;
    light.cast_shadows = true;
    return light;
}

AnimationState new_animation_state() {
    AnimationState animation;
    animation.clip = 0;
    animation.time = 0.0f;
    animation.speed = 1.0f;
    animation.looping = true;
    animation.playing = true;
    return animation;
}

// Adding a kind the object already has replaces its values with the defaults. offered_components
// leaves out the kinds that are present.
void add_component(Object& object, ComponentKind kind, std::span<const std::string> script_names,
                   ScriptBackend backend, std::span<const EffectTemplate> templates) {
    switch (kind) {
        case ComponentKind::Script:
            // The first listed script is taken; only an empty list falls back to a fixed name
            // chosen by the backend.
            if (!script_names.empty())
                object.script = script_names.front();
            else
                object.script = backend == ScriptBackend::Rust ? "Rust.Spin" : "Sandbox.Spin";
            break;
        case ComponentKind::Audio:
            object.audio = new_audio_source();
            break;
        case ComponentKind::Light:
            object.light = new_light_source();
            break;
        case ComponentKind::Effect: {
            ObjectEffect effect;
            effect.template_id = templates.empty() ? 0 : templates.front().id;
            effect.position = Vec3{0.0f, 0.0f, 0.0f};
            effect.rotation = Vec3{0.0f, 0.0f, 0.0f};
            effect.scale = Vec3{1.0f, 1.0f, 1.0f};
            effect.seed = 0;
            effect.enabled = true;
            object.effect = effect;
            break;
        }
        case ComponentKind::Physics:
            object.dynamic = true;
            break;
        case ComponentKind::Animation:
            object.animation = new_animation_state();
            break;
    }
}

ThinGlass new_thin_glass() { return ThinGlass{1.0f, {1.0f, 1.0f, 1.0f}, 1.5f}; }

Decal new_decal() {
    Decal decal;
    decal.uv_rect = {0.0f, 0.0f, 1.0f, 1.0f};
    decal.angle_fade = {60.0f, 85.0f};
    decal.priority = 0;
    decal.depth_fade = 0.1f;
    decal.layers = 255;
    decal.albedo = decal.normal = decal.roughness = true;
    return decal;
}

// Turning a decal on also turns collision off, and resets a decal that is already there to the
// defaults. Turning it off leaves `collidable` as it is.
void set_decal_present(Object& object, bool present) {
    if (present) {
        object.decal = new_decal();
        object.collidable = false;
    } else {
        object.decal.reset();
    }
}

// Stays 0.01 below the maximum distance: with a maximum of 50 the range is 0.01 to 49.99. The
// outer std::max keeps the range from inverting when the maximum distance is tiny.
FloatRange audio_min_distance_range(const AudioSource& audio) {
    return {0.01f, std::max(audio.max_distance - 0.01f, 0.01f)};
}

// The counterpart of the range above: a minimum distance of 1 allows 1.01 and up, so neither field
// can be dragged past the other.
FloatRange audio_max_distance_range(const AudioSource& audio) {
    return {audio.min_distance + 0.01f, 100000.0f};
}

FloatRange spot_inner_angle_range(const LightSource& light) { return {0.0f, light.outer_angle}; }

// Start and end of the fade bound each other and may be equal. With the default 60 and 85, the
// start ranges over 0 to 85 and the end over 60 to 180.
FloatRange decal_fade_start_range(const Decal& decal) { return {0.0f, decal.angle_fade[1]}; }

FloatRange decal_fade_end_range(const Decal& decal) { return {decal.angle_fade[0], 180.0f}; }

float clamp_to(float value, FloatRange range) {
    if (value < range.min) return range.min;
    if (value > range.max) return range.max;
    return value;
}

// Moves and rotations are differences, scale is a ratio. A move row going from 2 to 2.5 gives 0.5;
// a scale row going from 2 to 3 gives 1.5, which would turn a scale of 4 into 6. The scales in
// `before` must not be zero.
TransformDelta relative_transform_change(const RelativeTransformRows& before,
                                         const RelativeTransformRows& after) {
    TransformDelta delta;
    for (int i = 0; i < 3; ++i) {
        delta.translate[i] = after.move[i] - before.move[i];
        delta.rotate[i] = after.rotate[i] - before.rotate[i];
        delta.scale_factor[i] = after.scale[i] / before.scale[i];
    }
    return delta;
}

// Hashes 12 bytes, the seed's 8 and then the node id's 4, and keeps the upper half of the product.
// The same pair gives the same result on every run, so changing the widths, the order or the
// multiplier changes the derived seeds.
uint32_t derived_node_seed(uint64_t seed, uint32_t node_id) {
    std::vector<uint8_t> bytes;
    put_le(bytes, seed, 8);
    put_le(bytes, node_id, 4);
    uint64_t mixed = fnv1a(bytes) * 0x9FFAAC085635BC91ull;
    return static_cast<uint32_t>(mixed >> 32);
}

// Deterministic despite its name: a given seed has one fixed successor. The shift leaves a value
// that fits in 32 bits.
uint64_t next_random_seed(uint64_t seed) {
    std::vector<uint8_t> bytes;
    put_le(bytes, seed, 8);
    return fnv1a(bytes) >> 32;
}

// One node gets its whole state: parameters, seed and inputs. Several nodes get only what was
// edited, and no inputs, so values that differ between them survive. With nodes 3 and 7, only
// "seed" edited to 42 and no `reseed_each`, both patches carry seed 42. No nodes give no patches.
std::vector<GeneratorPatch> generator_node_patches(std::span<const uint32_t> nodes, const NodeEdit& edit) {
    std::vector<GeneratorPatch> patches;
    const bool several = nodes.size() >= 2;
    const bool seed_edited = std::find(edit.edited.begin(), edit.edited.end(), "seed") != edit.edited.end();
    for (uint32_t id : nodes) {
        JsonMap entry;
        if (!several) {
            entry.insert_or_assign("params", JsonValue(edit.params));
            entry.insert_or_assign("seed", JsonValue(edit.seed));
            JsonMap inputs;
            for (const auto& [name, input] : edit.inputs) inputs.insert_or_assign(name, JsonValue(input));
            entry.insert_or_assign("inputs", JsonValue(std::move(inputs)));
        } else {
            JsonMap changed;
            for (auto& [name, value] : generator_param_values(edit.edited, edit.params))
                changed.insert_or_assign(name, std::move(value));
            entry.insert_or_assign("params", JsonValue(std::move(changed)));
            // Reseeding wins over an edited seed: each node then gets its own seed, derived from
            // the common one and its id.
            if (edit.reseed_each)
                entry.insert_or_assign("seed", JsonValue(derived_node_seed(edit.seed, id)));
            else if (seed_edited)
                entry.insert_or_assign("seed", JsonValue(edit.seed));
        }
        patches.push_back({id, JsonValue(std::move(entry))});
    }
    return patches;
}

// A visible shape decides first; only an empty entity is judged by its components, in the order
// tested below. An empty entity with both a light and audio shows the light.
std::string_view entity_kind_glyph(const Object& object) {
    switch (object.primitive) {
        case PrimitiveKind::Cube:
            return "\u25A0";
        case PrimitiveKind::Sphere:
            return "\u25CB";
        case PrimitiveKind::Mesh:
            return "\U0001F4E6";
        case PrimitiveKind::Empty:
            break;
    }
    if (object.generator) return "\u2699";
    if (object.light) return "\U0001F4A1";
    if (object.audio) return "\U0001F3B5";
    if (object.effect) return "\u2728";
    return "\u25CE";
}

std::string_view primitive_label(PrimitiveKind primitive) { return enum_name(primitive); }

// With 1200 triangles and levels of 600 (error 0.012) and 300 (error 0.05) the text is "Levels of
// detail: 1200 > 600 (0.012) > 300 (0.050)".
std::optional<std::string> format_lod_label(uint64_t triangles, std::span<const LodLevel> levels) {
    if (levels.empty()) return std::nullopt;
    std::string text = fmt::format("Levels of detail: {}", triangles);
    for (const LodLevel& level : levels) text += fmt::format(" > {} ({:.3f})", level.triangles, level.error);
    return text;
}

size_t MeshSummaryKeyHash::operator()(const MeshSummaryKey& key) const {
    size_t hash = std::hash<std::string>{}(key.path);
    // The stamp is mixed in only when there is one; otherwise the path alone decides the bucket.
    if (key.stamp) hash ^= (std::hash<uint64_t>{}(key.stamp->modified) ^ key.stamp->size) * 31u + 0x9E3779B9u;
    return hash;
}

std::vector<std::string> inspector_clip_names(MeshInfoCaches& caches, const std::filesystem::path& root,
                                              const Object& object) {
    if (!object.animation || !object.mesh) return {};
    auto found = caches.clip_names.find(object.mesh->path);
    if (found == caches.clip_names.end()) {
        std::vector<std::string> names;
        Result<ModelAsset> model = load_model_asset(root / object.mesh->path);
        if (model.ok() && model->rig)
            for (const AnimationClip& clip : model->rig->clips) names.push_back(clip.name);
        // A failed load or a model without a rig is stored as an empty list too, so the file is
        // not loaded again on every pass.
        found = caches.clip_names.insert_or_assign(object.mesh->path, std::move(names)).first;
    }
    return found->second;
}

std::optional<std::string> inspector_lod_label(MeshInfoCaches& caches, const std::filesystem::path& root,
                                               const Object& object) {
    if (!object.mesh) return std::nullopt;
    std::filesystem::path absolute = root / object.mesh->path;
    // The file's stamp is part of the key, so a changed file misses the cache and is loaded anew.
    // The stamp is read on each call, even when the summary is cached.
    const MeshSummaryKey key{object.mesh->path, read_file_stamp(absolute)};
    auto found = caches.lod_summaries.find(key);
    if (found == caches.lod_summaries.end()) {
        LodSummary summary;
        Result<ModelAsset> model = load_model_asset(absolute);
        if (model.ok()) {
            for (const MeshPart& part : model->parts) {
                std::vector<LodLevel> levels;
                // Three indices make a triangle, so 1800 indices count as 600. A part without
                // levels still adds an empty list, which keeps positions in `summary` equal to
                // part numbers.
                for (const MeshLod& lod : part.lods) levels.push_back({lod.indices.size() / 3, lod.error});
                summary.push_back(std::move(levels));
            }
        }
        found = caches.lod_summaries.insert_or_assign(key, std::move(summary)).first;
    }
    const LodSummary& summary = found->second;
    // Also covers a failed load, whose stored summary is empty, and a part number the file does
    // not have.
    if (object.mesh->part >= summary.size()) return std::nullopt;
    return format_lod_label(object.mesh->triangles, summary[object.mesh->part]);
}

}  // namespace zerel::editor
