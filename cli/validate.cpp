// zerel_cli validate: the files a scene names, its effects, its generator
// graph, freshness and (on request) determinism, its mesh references and its
// unique geometry, and the scripts it uses.
#include <filesystem>
#include <limits>
#include <map>
#include <set>

#include "cli/commands.h"
#include "cli/project_generators.h"
#include "cli/project_scene.h"
#include "core/effects/effect_loading.h"
#include "core/json/canonical_json.h"
#include "core/model/model_files.h"
#include "core/model/model_validation.h"
#include "core/model/traced_geometry.h"
#include "core/records/object_value.h"
#include "core/scene/project_paths.h"
#include "core/scene/scene.h"
#include "core/scene/scene_file.h"
#include "procgen/eval/evaluate_node.h"
#include "procgen/eval/generator_graph.h"
#include "procgen/eval/mesh_content_hash.h"
#include "procgen/ops/generator_op.h"
#include "procgen/project/project_generators.h"
#include "procgen/records/gen_writers.h"
#include "script/script_names.h"

namespace zerel::cli {

namespace {

namespace fs = std::filesystem;

// Path-traced triangle data: 192 bytes a triangle; the budgets are fixed counts.
constexpr uint64_t kTriangleBytes = kTracedTriangleBytes;
// At 192 bytes each, this many triangles take 2139095040 bytes, or 2040 MiB, a little under the
// 2048 MiB named in the messages. The count is not computed from kTriangleBytes, so a change of
// the triangle size needs a new count here.
constexpr uint64_t kEngineTriangleBudget = 11141120;
constexpr double kEngineBudgetMiB = 2048.0;
// 655360 triangles of 192 bytes are exactly 120 MiB, again just below the binding's 128.
constexpr uint64_t kDefaultBindingTriangles = 655360;
// The storage binding every Vulkan device holds: `maxStorageBufferRange` is at least 2^27 bytes.
constexpr double kDefaultBindingMiB = 128.0;
// 134217728 bytes, the same size as kDefaultBindingMiB: this one is compared against, the other is
// printed, so they have to change together.
constexpr uint64_t kDefaultBindingBytes = 128ull << 20;

// What validation keeps of a mesh part once its asset has been dropped: the bounds and triangle
// counts to compare with a scene's stored references.
struct PartSummary {
    Vec3 min;
    Vec3 max;
    PartTriangles triangles;
};

// The summaries keep the order of asset.parts, so a mesh reference's part number indexes them
// directly.
std::vector<PartSummary> mesh_part_summaries(const ModelAsset& asset) {
    std::vector<PartSummary> summaries;
    const float inf = std::numeric_limits<float>::infinity();
    for (std::size_t i = 0; i < asset.parts.size(); ++i) {
        const MeshPart& part = asset.parts[i];
        // The box starts inside out, so the first vertex sets both corners. A part without
        // vertices keeps min at +infinity and max at -infinity.
        PartSummary summary{{inf, inf, inf}, {-inf, -inf, -inf}, part_triangles(asset, i)};
        for (const MeshVertex& v : part.vertices) {
            const Vec3 p{v.position[0], v.position[1], v.position[2]};
            summary.min = component_min(summary.min, p);
            summary.max = component_max(summary.max, p);
        }
        summaries.push_back(summary);
    }
    return summaries;
}

// Whether the project-relative path names an existing regular file; a path
// that leads out of the project through a link is refused as such.
Result<bool> project_file_exists(const fs::path& project, std::string_view path) {
    const fs::path full = ZEREL_TRY(project_file_path(project, path));
    std::error_code ec;
    // The error_code overload does not throw: a path that cannot be examined, like one that names
    // a folder, gives false and is reported as missing. Errors from resolving the path have
    // already been passed on above.
    return fs::is_regular_file(full, ec);
}

// Appends to refs without clearing it. The pointers lead into the material, so they hold only
// while it lives unchanged.
void material_texture_refs(const Material& material, std::vector<const std::string*>& refs) {
    for (const auto* texture :
         {&material.base_color_texture, &material.normal_texture, &material.metallic_roughness_texture,
          &material.emissive_texture, &material.occlusion_texture}) {
        // Of the two stars, the first follows the loop's pointer and the second opens the
        // optional, so the address taken is that of the stored string and nothing is copied.
        if (*texture) refs.push_back(&**texture);
    }
    if (!material.layers) return;
    if (material.layers->splat_texture) refs.push_back(&*material.layers->splat_texture);
    for (const MaterialLayer& layer : material.layers->layers) {
        for (const auto* texture : {&layer.base_color_texture, &layer.normal_texture,
                                    &layer.metallic_roughness_texture, &layer.height_texture}) {
            if (*texture) refs.push_back(&**texture);
        }
    }
}

JsonValue vec3_value(Vec3 v) { return JsonValue(JsonArray{JsonValue(v.x), JsonValue(v.y), JsonValue(v.z)}); }

// A hash of everything an evaluation produced, equal for equal outputs.
uint64_t output_hash(const OpOutput& output) {
    // Builds one JSON value from the output and hashes that, so a field that is not written here
    // cannot make two evaluations differ.
    JsonArray items;
    for (const Item& item : output.items) {
        JsonArray instances;
        for (const auto& [key, instance] : item.instances) {
            JsonMap fields = JsonMap::from_members({{"position", vec3_value(instance.position)},
                                                    {"rotation", vec3_value(instance.rotation)},
                                                    {"scale", vec3_value(instance.scale)}});
            // Tint and roughness offset are written only when they differ from their neutral
            // values, (1, 1, 1) and 0, so a neutral instance hashes by its position, rotation and
            // scale alone.
            if (instance.tint != Float3{1.0f, 1.0f, 1.0f}) {
                fields.insert_or_assign("tint",
                                        vec3_value({instance.tint[0], instance.tint[1], instance.tint[2]}));
            }
            if (instance.roughness_offset != 0.0f) {
                fields.insert_or_assign("roughness_offset", JsonValue(instance.roughness_offset));
            }
            instances.emplace_back(JsonArray{JsonValue(key), JsonValue(std::move(fields))});
        }
        items.emplace_back(
            JsonArray{JsonValue(item.key), object_to_value(item.object), JsonValue(std::move(instances))});
    }
    JsonArray meshes;
    // A mesh enters by its name and the hash of its content, which keeps its vertices out of the
    // JSON value.
    for (const GeneratedMesh& mesh : output.meshes) {
        meshes.emplace_back(
            JsonArray{JsonValue(mesh.asset->name), JsonValue(mesh_content_hash(*mesh.asset))});
    }
    return stable_value_hash(JsonValue(JsonArray{JsonValue(std::move(items)), JsonValue(std::move(meshes))}));
}

// Two independent evaluations: both hashes, or the first error.
Result<std::pair<uint64_t, uint64_t>> check_generator_determinism(const Scene& scene,
                                                                  const GenerationContext& context,
                                                                  const Object& node) {
    // The node must have a generator, which the caller checks first. Both runs get the same scene,
    // context and parameters, so a difference in the hashes can only come from the evaluation.
    const OpOutput first = ZEREL_TRY(evaluate_generator_node(scene, context, node.id, *node.generator));
    const OpOutput second = ZEREL_TRY(evaluate_generator_node(scene, context, node.id, *node.generator));
    return std::pair{output_hash(first), output_hash(second)};
}

// Nothing when the node is fresh, else why it is not.
Result<std::optional<std::string>> generator_freshness(const Scene& scene, uint32_t id) {
    const Generator* generator = ZEREL_TRY(find_generator_node(scene, id));
    const GeneratorOp* op = ZEREL_TRY(find_generator_op(generator->op));
    // Compared before the stamp, so a node whose op has a new version gets this message even when
    // its inputs have changed as well.
    if (generator->op_version != op->version()) return std::optional<std::string>("Op updated, regenerate?");
    Result<uint64_t> stamp = generator_stamp(scene, *generator);
    // A stamp that cannot be computed counts as changed instead of being passed on as an error.
    // The order of the two tests matters, as value() may be read only when ok() holds.
    if (!stamp.ok() || stamp.value() != generator->stamp) {
        return std::optional<std::string>("Inputs, upstream nodes or parameters changed since the last run");
    }
    return std::optional<std::string>();
}

// Totals over distinct mesh parts, not over the objects that draw them.
struct GeometryTally {
    uint64_t parts = 0;
    uint64_t triangles = 0;
};

// Takes triangle counts from the scene's stored references without opening an asset, so it has to
// run after cmd_validate has compared them with the assets.
GeometryTally count_unique_geometry(const Scene& scene) {
    GeometryTally tally;
    std::set<std::tuple<std::string, uint64_t, std::optional<uint32_t>>> seen;
    for (const Object& object : scene.objects) {
        if (!object.mesh) continue;
        // An animated object counts its mesh separately, as its id becomes part of the key; other
        // objects share one entry. A part of 100 triangles used by three still objects and two
        // animated ones gives 3 parts and 300 triangles.
        std::optional<uint32_t> own;
        if (object.animation) own = object.id;
        if (seen.emplace(object.mesh->path, object.mesh->part, own).second) {
            ++tally.parts;
            tally.triangles += object.mesh->triangles;
        }
    }
    return tally;
}

}  // namespace

// Stops at the first error, with the report lines printed so far left in the output. Stale
// generators and the lines that start with "Warning:" do not fail the command.
Status cmd_validate(CommandContext& context) {
    const fs::path project = context.project;
    bool determinism = false;
    std::optional<std::string_view> scene_argument;
    for (const std::string& arg : context.rest) {
        if (arg == "--determinism") determinism = true;
        // Flags may stand on either side of the scene. The first argument without `--` is taken
        // and later ones are passed over.
        if (!arg.starts_with("--") && !scene_argument) scene_argument = arg;
    }
    const fs::path scene_path = ZEREL_TRY(checked_project_scene_path(project, scene_argument));
    const Scene scene = ZEREL_TRY(load_named_scene_file(scene_path));
    Output& out = context.output;

    for (const Object& object : scene.objects) {
        std::vector<const std::string*> textures;
        material_texture_refs(object.material, textures);
        for (const std::string* texture : textures) {
            // Two ways to fail: an error in the path itself is returned as it is, while a false
            // result becomes the message that names the object using the texture.
            if (!ZEREL_TRY(project_file_exists(project, *texture))) {
                return make_error("Missing texture {} (used by {})", *texture, object.name);
            }
        }
    }
    const Sky& sky = scene.atmosphere.sky;
    if (sky.hdri && !ZEREL_TRY(project_file_exists(project, *sky.hdri)))
        return make_error("Missing sky image {}", *sky.hdri);
    if (sky.backdrop && !ZEREL_TRY(project_file_exists(project, *sky.backdrop))) {
        return make_error("Missing sky backdrop {}", *sky.backdrop);
    }
    for (const Object& object : scene.objects) {
        if (object.audio && object.audio->clip &&
            !ZEREL_TRY(project_file_exists(project, *object.audio->clip))) {
            return make_error("Missing audio clip {}", *object.audio->clip);
        }
    }

    // An effect that does not load ends the command here; the loaded result serves only for the
    // counts in the line below.
    const LoadedSceneEffects effects = ZEREL_TRY(load_effect_asset(project, scene));
    out.line(fmt::format("Validated {} effect templates and {} sprites", effects.templates.size(),
                         effects.textures.size()));

    // Built-in nodes check and evaluate without the scripts library, which may export no generators.
    if (std::any_of(scene.objects.begin(), scene.objects.end(), is_project_generator_entity))
        ZEREL_TRY(register_project_generators(project, out));
    // Called for its error alone, the order itself is dropped. It comes before the nodes are
    // evaluated or checked for freshness, so a cycle such as node 2 reading 4 and 4 reading 2 ends
    // the command first.
    ZEREL_TRY(generator_order(scene));

    if (determinism) {
        const GenerationContext generation = generation_context(project, scene_path);
        // Failures are counted, not returned at once, so a single run reports on every generator
        // node before the command fails.
        size_t failures = 0;
        for (const Object& object : scene.objects) {
            if (!object.generator) continue;
            const std::string& op = object.generator->op;
            Result<std::pair<uint64_t, uint64_t>> hashes =
                check_generator_determinism(scene, generation, object);
            if (!hashes.ok()) {
                out.line(fmt::format("Could not evaluate {} ({}): {}", object.name, op,
                                     hashes.error().one_line()));
                ++failures;
            } else if (hashes.value().first != hashes.value().second) {
                out.line(fmt::format("NOT deterministic: {} ({}) produced different outputs on two runs",
                                     object.name, op));
                ++failures;
            } else {
                out.line(fmt::format("Deterministic: {} ({})", object.name, op));
            }
        }
        if (failures > 0) return make_error("{} generator nodes failed the determinism check", failures);
    }

    for (const Object& object : scene.objects) {
        if (!object.generator) continue;
        // An error here, such as an op that is not registered, is printed like a stale node and
        // does not end the command.
        Result<std::optional<std::string>> fresh = generator_freshness(scene, object.id);
        if (!fresh.ok()) {
            out.line(fmt::format("Generator {} ({}): {}", object.name, object.id, fresh.error().one_line()));
        } else if (fresh.value()) {
            out.line(fmt::format("Generator {} ({}): {}", object.name, object.id, *fresh.value()));
        }
    }

    // Keyed by path, so a model used by many objects is loaded once. The summaries are used again
    // by the lookup further down.
    std::map<std::string, std::vector<PartSummary>> models;
    for (const Object& object : scene.objects) {
        if (!object.mesh) continue;
        const MeshRef& ref = *object.mesh;
        auto cached = models.find(ref.path);
        if (cached == models.end()) {
            const fs::path full = ZEREL_TRY(project_file_path(project, ref.path));
            const ModelAsset asset = ZEREL_TRY(load_model_asset(full));
            cached = models.emplace(ref.path, mesh_part_summaries(asset)).first;
        }
        // Has to come before the indexing below. Parts count from 0, so part 1 of a one-part model
        // is already invalid.
        if (ref.part >= cached->second.size()) return Error("Invalid mesh part reference");
        const PartSummary& summary = cached->second[ref.part];
        // The bounds are compared with a tolerance, the triangle count below exactly and for the
        // finest level only.
        if (!bounds_approx_eq(ref.min, ref.max, summary.min, summary.max)) {
            return make_error(
                "Stored bounds for {} part {} no longer match the asset; run `zerel_cli fix-bounds <project> "
                "[scene-file]`",
                ref.path, ref.part);
        }
        if (ref.triangles != summary.triangles.finest) {
            return make_error(
                "Triangle count of {} part {} no longer matches the asset; run `zerel_cli fix-bounds "
                "<project> "
                "[scene-file]`",
                ref.path, ref.part);
        }
    }

    const GeometryTally geometry = count_unique_geometry(scene);
    // Multiplied as 64-bit integers and then divided. A million triangles are 192000000 bytes, or
    // 183.1 MiB: over the default binding, so the scene gets the warning below, but well within
    // the engine budget.
    const double mib = static_cast<double>(geometry.triangles * kTriangleBytes) / 1048576.0;
    out.line(
        fmt::format("Geometry: {} unique triangles in {} mesh parts, {:.1f} MiB of path-traced triangle data "
                    "(budget {:.0f} MiB, about {} triangles)",
                    geometry.triangles, geometry.parts, mib, kEngineBudgetMiB, kEngineTriangleBudget));
    // A scene with exactly the budgeted number still passes. The line above is printed first, so
    // the totals are shown for a failing scene too.
    if (geometry.triangles > kEngineTriangleBudget) {
        return make_error(
            "Scene geometry exceeds the engine budget: {} unique triangles ({:.1f} MiB) but at most {} fit "
            "one {:.0f} "
            "MiB storage binding. Instance repeated meshes or reduce unique geometry (docs/performance.md, "
            "\"Geometry "
            "budget\")",
            geometry.triangles, mib, kEngineTriangleBudget, kEngineBudgetMiB);
    }
    if (geometry.triangles > kDefaultBindingTriangles) {
        out.line(
            fmt::format("Warning: geometry exceeds Vulkan's default {:.0f} MiB storage binding (about {} "
                        "triangles). Custom tools "
                        "must create their device with `zerel_render::configure_device`, and GPUs whose "
                        "`maxStorageBufferRange` is smaller cannot load this scene",
                        kDefaultBindingMiB, kDefaultBindingTriangles));
    }

    // What the editor's upload will gather, levels of detail included, against the smallest binding
    // a device offers: the editor refuses the scene there with this same message.
    const PartTriangleLookup lookup = [&](const MeshRef& ref) -> std::optional<PartTriangles> {
        const auto found = models.find(ref.path);
        if (found == models.end() || ref.part >= found->second.size()) return std::nullopt;
        return found->second[ref.part].triangles;
    };
    // The tally above counts the finest level only, while this sum takes in the other levels too,
    // so this warning can appear for a scene below the limit of the previous one. The returned
    // text is the reason, printed at the end of the line.
    if (const auto overflow = scene_geometry_overflow(scene.objects, lookup, true, kDefaultBindingBytes)) {
        out.line(fmt::format(
            "Warning: on a device whose storage binding holds {:.0f} MiB the editor refuses "
            "this scene's {} meshes: {}",
            kDefaultBindingMiB, scene_traced_geometry(scene.objects, lookup, true).meshes, *overflow));
    }

    for (const std::string& warning : script_name_warnings(project, scene.objects)) out.line(warning);
    for (const std::string& warning : grouped_script_warnings(scene.objects)) out.line(warning);
    // Files are only listed, not removed, so validating leaves the project folder as it was. A
    // save still under way is too recent to count as stale.
    for (const fs::path& left : find_stale_scene_saves(project)) {
        out.line(
            fmt::format("Warning: {} was left by an interrupted scene save; it is removed when the "
                        "project is next opened or a scene saved there",
                        project_relative_string(project, left)));
    }
    // Reached only when no check has failed, so this line marks success. The count covers every
    // entity, generator nodes included.
    out.line(fmt::format("Valid scene: {} · {} objects", scene.name, scene.objects.size()));
    return {};
}

}  // namespace zerel::cli
