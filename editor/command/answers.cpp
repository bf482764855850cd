// The shared answers.
#include "editor/command/answers.h"

#include <cmath>

#include "core/records/value/generator_conversions.h"
#include "core/records/value/object_conversions.h"
#include "core/scene/scene_settings_values.h"
#include "editor/app/editor_app.h"
#include "editor/command/query_builders.h"
#include "procgen/ops/generator_op.h"

namespace zerel {

// Turns scene, camera and generator state into JSON maps that commands return as they are.
// Floating-point settings read directly here pass through one filter, because JSON has no notation
// for infinity or NaN, so such a value becomes null and the rest of the answer survives. The
// functions only read the scene and the application. The generator answer is the one that can
// fail, and it looks the object up before it builds anything.
JsonValue finite_or_null(double value) { return std::isfinite(value) ? JsonValue(value) : JsonValue(); }

uint32_t summary_version(const Scene& scene) {
    uint32_t required = 1;
    // A parent asks for 2 but the search goes on, since a later object may still ask for 3;
    // generator data ends it at once, as nothing asks for more. A version 1 scene with a parented
    // first object and a baked sixth one reports 3, and a scene already at version 4 stays at 4.
    for (const Object& object : scene.objects) {
        if (object.generator || object.generated || object.baked) {
            required = 3;
            break;
        }
        if (object.parent) required = 2;
    }
    return std::max(scene.version, required);
}

JsonValue scene_summary_json(const EditorApp& app) {
    const Scene& scene = app.scene;
    JsonArray sun;
    for (int axis = 0; axis < 3; ++axis) sun.push_back(finite_or_null(scene.sun_direction[axis]));
    JsonMap summary;
    summary.insert_or_assign("atmosphere", write_atmosphere_value(scene.atmosphere));
    // During play the document is the scene kept for Stop.
    const Scene& document = app.play_restore_scene ? *app.play_restore_scene : scene;
    // Compares the whole document with the saved copy by value, so an edit that is undone by hand
    // reads as clean again. During play only this entry looks at the kept scene; the other
    // settings and the object count describe the running one.
    summary.insert_or_assign("dirty", !(document == app.saved_scene));
    summary.insert_or_assign("effects", write_effect_templates_value(scene.effects));
    summary.insert_or_assign("exposure", finite_or_null(scene.exposure));
    summary.insert_or_assign("ground", write_ground_plane_value(scene.ground));
    summary.insert_or_assign("lighting", write_light_sampling_value(scene.lighting));
    summary.insert_or_assign("name", scene.name);
    summary.insert_or_assign("object_count", static_cast<uint64_t>(scene.objects.size()));
    summary.insert_or_assign("path", app.scene_path.string());
    summary.insert_or_assign("player_spawn", write_player_spawn_value(scene.player_spawn));
    summary.insert_or_assign("post", write_post_process_value(scene.post));
    summary.insert_or_assign("revision", app.revision);
    summary.insert_or_assign("sun_direction", std::move(sun));
    summary.insert_or_assign("sun_intensity", finite_or_null(scene.sun_intensity));
    summary.insert_or_assign("version", summary_version(scene));
    summary.insert_or_assign("viewmodel", write_viewmodel_settings_value(scene.viewmodel));
    return summary;
}

JsonValue camera_json(const OrbitCamera& camera) {
    const float reach = camera.distance;
    // Yaw turns about the y axis and pitch lifts the eye above the target, both in radians. With
    // yaw and pitch 0 and a distance of 5, the eye sits at the target plus (0, 0, 5).
    const float x = camera.target.x + reach * std::sin(camera.yaw) * std::cos(camera.pitch);
    const float y = camera.target.y + reach * std::sin(camera.pitch);
    const float z = camera.target.z + reach * std::cos(camera.yaw) * std::cos(camera.pitch);
    JsonMap answer;
    answer.insert_or_assign("distance", finite_or_null(camera.distance));
    answer.insert_or_assign("fov_degrees", finite_or_null(camera.fov_degrees));
    answer.insert_or_assign("pitch", finite_or_null(camera.pitch));
    answer.insert_or_assign("position", JsonArray{finite_or_null(x), finite_or_null(y), finite_or_null(z)});
    answer.insert_or_assign("target",
                            JsonArray{finite_or_null(camera.target.x), finite_or_null(camera.target.y),
                                      finite_or_null(camera.target.z)});
    answer.insert_or_assign("yaw", finite_or_null(camera.yaw));
    return answer;
}

Result<JsonValue> generator_node_json(const Scene& scene, uint32_t id) {
    const Object* object = nullptr;
    for (const Object& candidate : scene.objects) {
        if (candidate.id == id) {
            object = &candidate;
            break;
        }
    }
    if (object == nullptr) return make_error("Entity {} not found", id);
    if (!object->generator) return make_error("Entity {} is not a generator", id);
    JsonArray outputs = generator_override_entries(scene, id);
    // Counted before the list is cut, so a caller can tell that entries are missing: 620 outputs
    // give an output_count of 620 and 500 entries.
    const uint64_t count = outputs.size();
    if (outputs.size() > 500) outputs.resize(500);
    JsonValue schema;
    // An op that cannot be found leaves the schema null instead of failing the answer, so the
    // recipe and outputs of such a node can still be read.
    if (Result<const GeneratorOp*> op = find_generator_op(object->generator->op)) {
        std::vector<ParamSpec> specs = (*op)->params();
        schema = param_list_schema(specs);
    }
    JsonMap answer;
    answer.insert_or_assign("id", id);
    answer.insert_or_assign("name", object->name);
    answer.insert_or_assign("output_count", count);
    answer.insert_or_assign("outputs", std::move(outputs));
    answer.insert_or_assign("recipe", generator_node_to_json(*object->generator));
    answer.insert_or_assign("schema", std::move(schema));
    answer.insert_or_assign("stale", generator_node_freshness(scene, id));
    return JsonValue(std::move(answer));
}

}  // namespace zerel
