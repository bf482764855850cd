// The inspector's edit rules without any drawing: components and the values a
// new one starts with, the optional parts of a material and a decal, the
// ranges that couple two fields, relative transforms of a multi-selection,
// generator seeds, and the mesh information lines with their caches.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/fs/file_stamp.h"
#include "core/records/object.h"
#include "core/scene/project_manifest.h"
#include "editor/app/generator_state.h"
#include "editor/edit/shared_edit.h"

namespace zerel::editor {

// ---- Components ---------------------------------------------------------------
enum class ComponentKind : uint8_t {
    Script = 0,
    Audio = 1,
    Light = 2,
    Effect = 3,
    Physics = 4,
    Animation = 5
};
inline constexpr std::array<ComponentKind, 6> kComponentKinds{
    ComponentKind::Script, ComponentKind::Audio,   ComponentKind::Light,
    ComponentKind::Effect, ComponentKind::Physics, ComponentKind::Animation};
std::string_view component_title(ComponentKind kind);
bool has_component(const Object& object, ComponentKind kind);
// Clears the component; Physics makes the entity still and zeroes its velocity.
void remove_component(Object& object, ComponentKind kind);
// The kinds the add-component menu offers, in kind order. Animation needs a
// Mesh whose primitive agrees across the selection.
std::vector<ComponentKind> offered_components(const Object& object, bool primitive_differs);
// Only a placed effect can be unavailable: it needs an effect template.
bool component_available(ComponentKind kind, size_t effect_template_count);
// Writes the component's starting values. A placed effect refers to the
// first template, which the caller guarantees.
void add_component(Object& object, ComponentKind kind, std::span<const std::string> script_names,
                   ScriptBackend backend, std::span<const EffectTemplate> templates);

AudioSource new_audio_source();
LightSource new_light_source();
AnimationState new_animation_state();

// ---- Optional material and decal parts --------------------------------------------
inline constexpr float kFixedWaterDepth = 0.04f;
ThinGlass new_thin_glass();
Decal new_decal();
// Switching the decal on also takes the entity out of player collision;
// switching it off leaves collision as it is.
void set_decal_present(Object& object, bool present);

// ---- Coupled ranges ---------------------------------------------------------------
struct FloatRange {
    float min = 0.0f;
    float max = 0.0f;
};
// "Full volume": 0.01 up to the larger of (max distance - 0.01) and 0.01.
FloatRange audio_min_distance_range(const AudioSource& audio);
// "Audible range": min distance + 0.01 up to 100000.
FloatRange audio_max_distance_range(const AudioSource& audio);
// A spot light's inner angle: 0 up to the outer angle.
FloatRange spot_inner_angle_range(const LightSource& light);
// The decal's two fade angles, bounded by each other and by 0 and 180.
FloatRange decal_fade_start_range(const Decal& decal);
FloatRange decal_fade_end_range(const Decal& decal);
float clamp_to(float value, FloatRange range);

// ---- Multi-selection transforms ------------------------------------------------------
// The relative fields' values before and after this pass.
struct RelativeTransformRows {
    Vec3 move{0.0f, 0.0f, 0.0f};
    Vec3 rotate{0.0f, 0.0f, 0.0f};
    Vec3 scale{1.0f, 1.0f, 1.0f};
};
// Differences of move and rotate, quotient of scale, per component.
TransformDelta relative_transform_change(const RelativeTransformRows& before,
                                         const RelativeTransformRows& after);

// ---- Generator seeds ------------------------------------------------------------------
// Each node's own seed when "New random seed" reseeds several nodes.
uint32_t derived_node_seed(uint64_t seed, uint32_t node_id);
// The seed the dice button gives: FNV-1a of the old seed's eight bytes, >> 32.
uint64_t next_random_seed(uint64_t seed);

// A generator section's working values after its rows ran.
struct NodeEdit {
    JsonMap params;
    uint64_t seed = 0;
    std::map<std::string, uint32_t> inputs;
    std::vector<std::string> edited;  // parameter names edited this pass, "seed" included
    bool reseed_each = false;
};
// One node gets its whole parameters, seed and inputs; several nodes get
// only the edited parameters, and a seed when it was edited (each its own
// derived seed after "New random seed").
std::vector<GeneratorPatch> generator_node_patches(std::span<const uint32_t> nodes, const NodeEdit& edit);

// ---- Texts of the component inspector -----------------------------------------------------
// The lavender glyph before the name field.
std::string_view entity_kind_glyph(const Object& object);
std::string_view primitive_label(PrimitiveKind primitive);

// ---- Mesh information ------------------------------------------------------------------------
struct LodLevel {
    uint64_t triangles = 0;
    float error = 0.0f;
};
// Every part's levels, finest first.
using LodSummary = std::vector<std::vector<LodLevel>>;

// "Levels of detail: 12000 > 6000 (0.004) > 3000 (0.011)"; none without levels.
std::optional<std::string> format_lod_label(uint64_t triangles, std::span<const LodLevel> levels);

struct MeshSummaryKey {
    std::string path;
    std::optional<FileChangeStamp> stamp;
    bool operator==(const MeshSummaryKey&) const = default;
};
struct MeshSummaryKeyHash {
    size_t operator()(const MeshSummaryKey& key) const;
};

// Model files read at most once per key: clip names by model path, level
// summaries by path and the file's size and time.
struct MeshInfoCaches {
    std::unordered_map<std::string, std::vector<std::string>> clip_names;
    std::unordered_map<MeshSummaryKey, LodSummary, MeshSummaryKeyHash> lod_summaries;
};

// The model's clip names for an entity with both a mesh and an animation.
std::vector<std::string> inspector_clip_names(MeshInfoCaches& caches, const std::filesystem::path& root,
                                              const Object& object);
// The level-of-detail line of the entity's mesh part.
std::optional<std::string> inspector_lod_label(MeshInfoCaches& caches, const std::filesystem::path& root,
                                               const Object& object);

}  // namespace zerel::editor
