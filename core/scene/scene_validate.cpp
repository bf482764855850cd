// Scene::validate: the checks of a whole scene in their fixed order; the first
// violation is the answer.
#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "core/json/json_text.h"
#include "core/records/object_checks.h"
#include "core/scene/component_validation.h"
#include "core/scene/project_paths.h"
#include "core/scene/scene.h"
#include "core/scene/transform_math.h"

namespace zerel {

namespace {

// Checks a scene from the outside in and returns at the first failure, changing nothing.
// Scene-wide settings come first, then each object alone, then the relations between objects, and
// last the totals over the scene. Two sets carry results forward: template ids gathered from the
// effects list are needed by the object checks, and object ids gathered there are needed by the
// generator checks. Later steps rely on earlier ones, the parent walk on unique ids above all, so
// reordering the calls changes both the messages and what each step may assume.
constexpr uint32_t kMaxSceneVersion = 3;
constexpr size_t kMaxInstances = 65536;
constexpr size_t kMaxEnabledLights = 65536;
constexpr size_t kMaxMapTextures = 64;
constexpr size_t kMaxLayeredMaterials = 256;
constexpr size_t kMaxGeneratorOutputs = 20000;
constexpr size_t kMaxKeyBytes = 64;

// Serves fixed messages; those with values in them go through make_error.
Status fail(std::string_view message) { return Error(std::string(message)); }

// The component's own message under the context line that names the object.
Status wrap(Status status, std::string context) {
    // An ok status passes through untouched. The context string is an argument, so callers build
    // it even when the check succeeds.
    if (status.ok()) return status;
    return std::move(status).error().context(std::move(context));
}

Status validate_viewmodel(const ViewmodelSettings& v) {
    // Zero is accepted as a special value beside the range 1 to 179, so 0.5 fails while 0 passes.
    const bool fov_ok = v.fov_degrees == 0.0f || in_range(v.fov_degrees, 1.0f, 179.0f);
    // The two bounds together keep both planes within 0.001 to 1000, since near must also lie
    // strictly below far.
    const bool ok = fov_ok && is_finite(v.near) && v.near >= 0.001f && is_finite(v.far) && v.far <= 1000.0f &&
                    v.near < v.far;
    if (!ok) return fail("Invalid viewmodel projection");
    return {};
}

// The extension is compared exactly, so the path must end in lowercase zerelfx as well as stay
// relative to the project.
bool is_effect_file_path(const std::string& path) {
    const auto extension = path_extension(path);
    return is_project_relative_path(path) && extension && *extension == "zerelfx";
}

// Runs through the surface values in a fixed order and names the object in each message, since a
// scene may hold many materials. Most limits are inclusive ranges; layers are checked by their own
// validator, which also receives the base material and the primitive.
Status validate_material(const Object& object) {
    const Material& m = object.material;
    const std::string& name = object.name;
    if (!all_in_range(m.color, 0.0f, 16.0f))
        return make_error("Invalid color on {} (allowed 0..={} per channel)", name, 16);
    // Layers are optional; when present, their error is returned under a line naming the object,
    // before the base material's remaining values are looked at.
    if (m.layers)
        ZEREL_TRY(wrap(validate_material_layers(*m.layers, m, object.primitive),
                       fmt::format("Material layers on {}", name)));
    if (!in_range(m.metallic, 0.0f, 1.0f)) return make_error("Invalid metallic on {}", name);
    // The floor is 0.04, not zero, so a perfectly smooth 0 is refused; the message shows the value
    // it was given.
    if (!in_range(m.roughness, 0.04f, 1.0f))
        return make_error("Invalid roughness {} on {} (allowed 0.04..=1)", message_float_text(m.roughness),
                          name);
    if (!in_range(m.emission, 0.0f, 20.0f)) return make_error("Invalid emission on {}", name);
    const WaterOptics& w = m.water_optics;
    // Checked even when the material is not water, so stale optics on a solid surface still fail.
    // An absent depth is fine, while a given one must lie in 0 to 1000.
    const bool water_ok =
        all_in_range(w.bed_color, 0.0f, 1.0f) && all_in_range(w.absorption, 0.0f, 100.0f) &&
        (!w.depth || in_range(*w.depth, 0.0f, 1000.0f)) && in_range(w.trace_range, 0.1f, 1000.0f) &&
        in_range(w.shore_foam.width, 0.0f, 100.0f) && in_range(w.shore_foam.intensity, 0.0f, 1.0f);
    if (!water_ok) return make_error("Invalid water optics on {}", name);
    if (m.thin_glass) {
        const ThinGlass& g = *m.thin_glass;
        if (!(in_range(g.transmission, 0.0f, 1.0f) && all_in_range(g.tint, 0.0f, 1.0f) &&
              in_range(g.ior, 1.0f, 3.0f)))
            return make_error("Invalid thin glass on {} (transmission and tint 0..=1, ior 1..=3)", name);
        // Thin glass excludes the other ways of treating the surface. An alpha_cutoff of exactly 0
        // counts as unused and passes.
        if (m.water || m.alpha_cutoff > 0.0f || m.stochastic_opacity || m.layers)
            return make_error(
                "Thin glass on {} cannot be combined with water, alpha_cutoff, stochastic_opacity or layers",
                name);
    }
    if (!in_range(m.texture_scale, 0.001f, 100.0f)) return make_error("Invalid texture scale on {}", name);
    if (!all_in_range(m.texture_offset, 0.0f, 1.0f)) return make_error("Invalid texture offset on {}", name);
    if (!in_range(m.texture_variation, 0.0f, 1.0f))
        return make_error("Invalid texture variation on {}", name);
    if (!all_in_range(m.emissive_color, 0.0f, 20.0f)) return make_error("Invalid emissive color on {}", name);
    if (!(in_range(m.occlusion_strength, 0.0f, 1.0f) && in_range(m.opacity, 0.0f, 1.0f) &&
          in_range(m.alpha_cutoff, 0.0f, 1.0f)))
        return make_error("Invalid material opacity/occlusion on {}", name);
    return {};
}

// The mesh reference and the primitive must agree both ways: a Mesh needs one, and any other kind
// must not carry one.
Status validate_mesh_and_textures(const Object& object) {
    if (object.primitive == PrimitiveKind::Mesh) {
        // Yields the reference or returns the helper's error from this function, so the lines
        // below can use mesh directly.
        const MeshRef mesh = ZEREL_TRY(require_model_reference(object.mesh));
        bool ok = is_project_relative_path(mesh.path) && mesh.triangles >= 1 && mesh.triangles <= 250000 &&
                  all_finite(mesh.min) && all_finite(mesh.max);
        // Equal bounds are allowed, so a flat mesh whose min and max share one height passes. The
        // loop stops at the first failed axis or if an earlier check already failed.
        for (int i = 0; ok && i < 3; ++i) ok = mesh.max[i] >= mesh.min[i];
        if (!ok) return fail("Invalid mesh reference/bounds");
    } else if (object.mesh) {
        return fail("Analytic primitive cannot reference a mesh");
    }
    const Material& m = object.material;
    if (!in_range(m.normal_strength, 0.0f, 4.0f)) return fail("Invalid normal strength");
    for (const auto* slot : {&m.base_color_texture, &m.normal_texture, &m.metallic_roughness_texture,
                             &m.emissive_texture, &m.occlusion_texture}) {
        // An empty slot is skipped; only a path that is present has to be relative to the project.
        if (*slot && !is_project_relative_path(**slot))
            return fail("Texture paths must be relative to the project");
    }
    return {};
}

// Checks one object without looking at other objects, apart from the ids seen so far. Components
// come first, then the id, transform and instances, and the material last. The templates set must
// already be complete, and seen_ids grows by one with each object that passes the id check.
Status validate_object(const Object& object, const std::unordered_set<uint32_t>& templates,
                       std::unordered_set<uint32_t>& seen_ids) {
    const std::string& name = object.name;
    if (object.animation) {
        ZEREL_TRY(validate_animation_state(*object.animation));
        if (object.primitive != PrimitiveKind::Mesh) return fail("Only model meshes can animate");
    }
    if (object.audio) ZEREL_TRY(wrap(validate_audio_source(*object.audio), fmt::format("Audio on {}", name)));
    if (object.light) ZEREL_TRY(wrap(validate_light_source(*object.light), fmt::format("Light on {}", name)));
    if (object.decal) {
        ZEREL_TRY(wrap(validate_decal(*object.decal), fmt::format("Decal on {}", name)));
        // A decal has to be a cube, must not be a viewmodel and cannot be instanced, so one object
        // stands for exactly one decal.
        if (object.primitive != PrimitiveKind::Cube || object.viewmodel || !object.instances.empty())
            return make_error("Decal {} must be a non-viewmodel cube without instances", name);
    }
    if (object.effect) {
        ZEREL_TRY(wrap(validate_object_effect(*object.effect), fmt::format("Effect on {}", name)));
        // The effect may be valid in itself and still name an id the scene never registered, hence
        // this second check.
        if (!templates.contains(object.effect->template_id))
            return make_error(
                "Effect on {} uses template {}, which the scene's effects list does not register", name,
                object.effect->template_id);
    }
    if (object.collision_only && (object.decal || object.viewmodel))
        return make_error("{} cannot be collision-only: decals and viewmodels are render-only", name);
    // One insert both tests and records the id: a second object with id 7 finds it taken and
    // fails. Zero is refused first and so never enters the set.
    if (object.id == 0 || !seen_ids.insert(object.id).second)
        return make_error("Invalid or duplicate entity ID {}", object.id);
    const Transform& t = object.transform;
    if (!all_finite(t.position) || !all_finite(t.rotation) || !all_finite(object.velocity))
        return make_error("Nonfinite transform on {}", name);
    // Every axis must reach kMinimumScale, which rules out zero and mirrored scales; testing the
    // smallest of the three covers them all.
    if (!all_finite(t.scale) || !(std::min({t.scale[0], t.scale[1], t.scale[2]}) >= kMinimumScale))
        return make_error("Scale must be positive on {}", name);
    // The count is tested before the loop below, so an oversized list is refused without checking
    // its entries. A viewmodel fails with even one instance.
    if (object.instances.size() > kMaxInstances || (object.viewmodel && !object.instances.empty()))
        return make_error("{} has more than {} instances or is a viewmodel", name, kMaxInstances);
    for (size_t i = 0; i < object.instances.size(); ++i) {
        ZEREL_TRY(wrap(validate_instance(object.instances[i]), fmt::format("Instance {} of {}", i, name)));
    }
    // With the base hidden and no instances, the object would have nothing to draw.
    if (!object.draw_base && object.instances.empty())
        return make_error("{} sets draw_base: false but has no instances", name);
    if (object.primitive == PrimitiveKind::Empty && (!object.instances.empty() || object.viewmodel))
        return make_error("Empty {} cannot have instances or be a viewmodel", name);
    ZEREL_TRY(validate_material(object));
    return validate_mesh_and_textures(object);
}

// Follows the parents of each object up to a root, refusing missing parents and loops. Object ids
// must already be known to be unique, as the map keeps one parent per id.
Status validate_parent_chains(const std::vector<Object>& objects) {
    std::unordered_map<uint32_t, std::optional<uint32_t>> parent_of;
    parent_of.reserve(objects.size());
    for (const Object& object : objects) parent_of[object.id] = object.parent;
    for (const Object& object : objects) {
        if (!object.parent) continue;
        std::optional<uint32_t> next = object.parent;
        size_t steps = 0;
        while (next) {
            const uint32_t id = *next;
            const auto found = parent_of.find(id);
            if (found == parent_of.end())
                return make_error("{} has parent {}, which is not in the scene", object.name, id);
            ++steps;
            // Returning to the start catches a loop the object belongs to. The step count catches
            // one further up: with parents 1 to 2, 2 to 3 and 3 to 2, the walk from 1 never meets
            // 1 again and stops at step 4 of 3 objects.
            if (id == object.id || steps > objects.size())
                return make_error("{} is part of a parent cycle", object.name);
            next = found->second;
        }
    }
    return {};
}

// Checks generators and their outputs in one pass, in any list order, because both the generator
// ids and the object ids are collected beforehand.
Status validate_generators(const std::vector<Object>& objects, const std::unordered_set<uint32_t>& ids) {
    const std::set<uint32_t> generator_ids = collect_generator_ids(objects);
    std::unordered_map<uint32_t, std::unordered_set<std::string>> output_keys;
    for (const Object& object : objects) {
        if (object.generator) {
            // Since a generator cannot itself be generated, outputs hang directly below a
            // generator and never form a chain of generators.
            if (object.primitive != PrimitiveKind::Empty || object.generated || object.baked)
                return make_error("Generator {} must be an Empty that is not itself generated or baked",
                                  object.name);
            if (object.generator->op.empty() || object.generator->op.size() > kMaxKeyBytes)
                return make_error("Generator {} has an invalid op", object.name);
            for (const auto& [input, entity] : object.generator->inputs) {
                // An input must name another object in the scene; pointing at the generator itself
                // is refused under the same message.
                if (!ids.contains(entity) || entity == object.id)
                    return make_error("Generator {} input {} references missing entity {}", object.name,
                                      input, entity);
            }
        }
        if (object.generated) {
            const GeneratedTag& tag = *object.generated;
            // The parent is optional, and an empty one compares unequal to the node, so an output
            // without a parent fails here too.
            if (object.parent != tag.node || !generator_ids.contains(tag.node))
                return make_error("{} is generated by {}, which must be its parent and a generator",
                                  object.name, tag.node);
            if (tag.key.empty() || tag.key.size() > kMaxKeyBytes)
                return make_error("{} has an invalid generated key", object.name);
            auto& keys = output_keys[tag.node];
            // Keys need to be unique within one generator only; two generators may each have an
            // output with the same key.
            if (!keys.insert(tag.key).second)
                return make_error("Generator {} has two outputs keyed {}", tag.node, tag.key);
            if (keys.size() > kMaxGeneratorOutputs)
                return make_error("Generator {} exceeds {} outputs", tag.node, kMaxGeneratorOutputs);
        }
    }
    return {};
}

// Counts what the scene uses in total, after its objects have passed on their own.
Status validate_budgets(const std::vector<Object>& objects) {
    // Lights that are switched off do not count toward the limit.
    const size_t lights = static_cast<size_t>(std::count_if(
        objects.begin(), objects.end(), [](const Object& o) { return o.light && o.light->enabled; }));
    if (lights > kMaxEnabledLights) return make_error("Scene exceeds {} enabled lights", kMaxEnabledLights);
    // Each of the five maps has its own limit of 64, so a scene may use more than 64 textures
    // across them.
    for (int map = 0; map < 5; ++map) {
        if (collect_material_map_textures(objects, map).size() > kMaxMapTextures)
            return make_error("Scene exceeds {} textures for material map {}", kMaxMapTextures, map);
    }
    std::vector<const MaterialLayers*> distinct;
    for (const Object& object : objects) {
        const auto& layers = object.material.layers;
        if (!layers) continue;
        // Layer sets are compared by value, so objects sharing equal layers count once. The search
        // is linear but short, as the list never grows past 257 entries before the error returns.
        const bool known = std::any_of(distinct.begin(), distinct.end(),
                                       [&](const MaterialLayers* seen) { return *seen == *layers; });
        if (known) continue;
        // Keeps pointers into the objects instead of copies; they stay valid because the list is
        // not changed here.
        distinct.push_back(&*layers);
        if (distinct.size() > kMaxLayeredMaterials)
            return make_error("Scene exceeds {} distinct layered materials", kMaxLayeredMaterials);
    }
    return {};
}

}  // namespace

Status Scene::validate() const {
    ZEREL_TRY(validate_viewmodel(viewmodel));
    std::unordered_set<uint32_t> templates;
    for (const EffectTemplate& effect : effects) {
        // The insert also fills the set that the object checks use later to look up effect
        // templates.
        if (effect.id == 0 || !templates.insert(effect.id).second || !is_effect_file_path(effect.path))
            return make_error("Invalid/duplicate effect template {}: {}", effect.id, effect.path);
    }
    if (version < 1 || version > kMaxSceneVersion)
        return make_error("Unsupported scene version {} (this engine reads up to {})", version,
                          kMaxSceneVersion);
    const float length_squared = sun_direction[0] * sun_direction[0] + sun_direction[1] * sun_direction[1] +
                                 sun_direction[2] * sun_direction[2];
    // The squared length must exceed 0.0001, so a vector such as (0.005, 0, 0), at 0.000025, is
    // too short to give a direction. Unit length is not required.
    if (!all_finite(sun_direction) || !(length_squared > 0.0001f)) return fail("Invalid sun direction");
    if (!in_range(sun_intensity, 0.0f, 20.0f)) return fail("Invalid sun intensity");
    if (!in_range(exposure, 0.01f, 10.0f)) return fail("Invalid exposure");
    ZEREL_TRY(validate_atmosphere(atmosphere));
    ZEREL_TRY(validate_post_process(post));
    if (!abs_within(ground.height, 100000.0f)) return fail("Invalid ground plane height");
    if (player_spawn && !(all_finite(player_spawn->position) && is_finite(player_spawn->yaw) &&
                          abs_within(player_spawn->pitch, 1.45f)))
        return fail("Invalid player spawn");
    std::unordered_set<uint32_t> ids;
    ids.reserve(objects.size());
    // Once this loop ends, ids holds every object's id, which the generator checks need because an
    // input may name an object later in the list.
    for (const Object& object : objects) ZEREL_TRY(validate_object(object, templates, ids));
    ZEREL_TRY(validate_parent_chains(objects));
    ZEREL_TRY(validate_generators(objects, ids));
    ZEREL_TRY(validate_light_sampling(lighting));
    return validate_budgets(objects);
}

}  // namespace zerel
