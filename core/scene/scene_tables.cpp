// The record tables of the scene document and of its environment records, and
// the readers and writer built on them.
#include <utility>

#include "core/records/record_engine.h"
#include "core/records/record_json.h"
#include "core/scene/scene_json.h"

namespace zerel {

namespace {
// Maps the scene and its environment records to JSON through one table per type, each pairing a
// key with a member pointer. The generic record engine finds a table by overload on TableOf, so
// nested records are handled by their own tables. Key matchers, readers and the pretty writer all
// work from these same tables, which keeps the keys they know in step. This constant is the policy
// the tables share for keys they do not list: such keys are passed over instead of failing the
// read.
constexpr UnlistedKeys kSkip = UnlistedKeys::Skip;
}  // namespace

const RecordTable<ViewmodelSettings>& record_table(TableOf<ViewmodelSettings>) {
    // Built on the first call and kept for the life of the program, so callers may hold the
    // reference. The language makes this first construction happen once even when threads race,
    // and no other file's static initialization order matters. The tables below follow the same
    // pattern.
    static const RecordTable<ViewmodelSettings> table{
        "ViewmodelSettings",
        kSkip,
        field("fov_degrees", &ViewmodelSettings::fov_degrees),
        field("near", &ViewmodelSettings::near),
        field("far", &ViewmodelSettings::far),
    };
    return table;
}

const RecordTable<Sky>& record_table(TableOf<Sky>) {
    static const RecordTable<Sky> table{
        "Sky",
        kSkip,
        field("zenith", &Sky::zenith),
        field("horizon", &Sky::horizon),
        field("ground", &Sky::ground),
        field("intensity", &Sky::intensity),
        field("sun_disc_intensity", &Sky::sun_disc_intensity),
        field("sun_disc_sharpness", &Sky::sun_disc_sharpness),
        field("hdri", &Sky::hdri),
        field("hdri_rotation", &Sky::hdri_rotation),
        field("backdrop", &Sky::backdrop),
        field("backdrop_rotation", &Sky::backdrop_rotation),
        field("backdrop_intensity", &Sky::backdrop_intensity),
    };
    return table;
}

// The key "sky" here names a member of Fog and has nothing to do with the nested record under the
// same key in Atmosphere; a table matches keys of its own level only.
const RecordTable<Fog>& record_table(TableOf<Fog>) {
    static const RecordTable<Fog> table{
        "Fog",
        kSkip,
        field("density", &Fog::density),
        field("color", &Fog::color),
        field("height", &Fog::height),
        field("height_falloff", &Fog::height_falloff),
        field("start", &Fog::start),
        field("max_opacity", &Fog::max_opacity),
        field("sky", &Fog::sky),
        field("sun_scatter", &Fog::sun_scatter),
        field("sun_scatter_exponent", &Fog::sun_scatter_exponent),
    };
    return table;
}

// The sky and fog members are records with tables of their own, so a fog density sits in the
// document under "fog" and then "density".
const RecordTable<Atmosphere>& record_table(TableOf<Atmosphere>) {
    static const RecordTable<Atmosphere> table{
        "Atmosphere",
        kSkip,
        field("sun_color", &Atmosphere::sun_color),
        field("sky", &Atmosphere::sky),
        field("fog", &Atmosphere::fog),
    };
    return table;
}

const RecordTable<Bloom>& record_table(TableOf<Bloom>) {
    static const RecordTable<Bloom> table{
        "Bloom",
        kSkip,
        field("intensity", &Bloom::intensity),
        field("threshold", &Bloom::threshold),
        field("knee", &Bloom::knee),
        field("radius", &Bloom::radius),
    };
    return table;
}

// The order of the fields is also what match_color_grading_key reports: "lift" is the fifth field,
// and inserting one before it would shift its position.
const RecordTable<ColorGrading>& record_table(TableOf<ColorGrading>) {
    static const RecordTable<ColorGrading> table{
        "ColorGrading",
        kSkip,
        field("saturation", &ColorGrading::saturation),
        field("contrast", &ColorGrading::contrast),
        field("temperature", &ColorGrading::temperature),
        field("tint", &ColorGrading::tint),
        field("lift", &ColorGrading::lift),
        field("gamma", &ColorGrading::gamma),
        field("gain", &ColorGrading::gain),
    };
    return table;
}

const RecordTable<Vignette>& record_table(TableOf<Vignette>) {
    static const RecordTable<Vignette> table{
        "Vignette",
        kSkip,
        field("intensity", &Vignette::intensity),
        field("radius", &Vignette::radius),
        field("smoothness", &Vignette::smoothness),
        field("color", &Vignette::color),
    };
    return table;
}

const RecordTable<AutoExposure>& record_table(TableOf<AutoExposure>) {
    static const RecordTable<AutoExposure> table{
        "AutoExposure",
        kSkip,
        field("enabled", &AutoExposure::enabled),
        field("compensation", &AutoExposure::compensation),
        field("min_ev", &AutoExposure::min_ev),
        field("max_ev", &AutoExposure::max_ev),
        field("speed_up", &AutoExposure::speed_up),
        field("speed_down", &AutoExposure::speed_down),
    };
    return table;
}

// The key of the ColorGrading record is "grading", not its type name. Four of the five fields are
// nested records, each read through its own table above.
const RecordTable<PostProcess>& record_table(TableOf<PostProcess>) {
    static const RecordTable<PostProcess> table{
        "PostProcess",
        kSkip,
        field("tonemapper", &PostProcess::tonemapper),
        field("bloom", &PostProcess::bloom),
        field("grading", &PostProcess::grading),
        field("vignette", &PostProcess::vignette),
        field("auto_exposure", &PostProcess::auto_exposure),
    };
    return table;
}

const RecordTable<GroundPlane>& record_table(TableOf<GroundPlane>) {
    static const RecordTable<GroundPlane> table{
        "GroundPlane",
        kSkip,
        field("enabled", &GroundPlane::enabled),
        field("height", &GroundPlane::height),
    };
    return table;
}

// All three fields are required, so a spawn with a position and yaw but no pitch is an error, not
// a spawn looking straight ahead. The position names its codec, Vector3, outright, while the other
// fields leave it to be chosen from the member's type.
const RecordTable<PlayerSpawn>& record_table(TableOf<PlayerSpawn>) {
    static const RecordTable<PlayerSpawn> table{
        "PlayerSpawn",
        kSkip,
        field<Vector3>("position", &PlayerSpawn::position, kRequired),
        field("yaw", &PlayerSpawn::yaw, kRequired),
        field("pitch", &PlayerSpawn::pitch, kRequired),
    };
    return table;
}

const RecordTable<LightSampling>& record_table(TableOf<LightSampling>) {
    static const RecordTable<LightSampling> table{
        "LightSampling",
        kSkip,
        field("emissive_sampling", &LightSampling::emissive_sampling),
        field("sampled_bounces", &LightSampling::sampled_bounces),
        field("candidates", &LightSampling::candidates),
        field("max_bounces", &LightSampling::max_bounces),
        field("trace_distance", &LightSampling::trace_distance),
        field("selection", &LightSampling::selection),
    };
    return table;
}

// Field order matters for the file layout: viewmodel stands first because the written document
// must begin with it. The six fields marked kRequired must be in every scene document, while the
// settings records may be absent. Effects are left out of the written text when they equal their
// default, and reading accepts that absence, so the two flags belong together.
const RecordTable<Scene>& record_table(TableOf<Scene>) {
    static const RecordTable<Scene> table{
        "Scene",
        kSkip,
        field("viewmodel", &Scene::viewmodel),
        field("effects", &Scene::effects, kDefaulted, kOmitDefault),
        field("version", &Scene::version, kRequired),
        field("name", &Scene::name, kRequired),
        field("objects", &Scene::objects, kRequired),
        field("sun_direction", &Scene::sun_direction, kRequired),
        field("sun_intensity", &Scene::sun_intensity, kRequired),
        field("exposure", &Scene::exposure, kRequired),
        field("player_spawn", &Scene::player_spawn),
        field("atmosphere", &Scene::atmosphere),
        field("post", &Scene::post),
        field("ground", &Scene::ground),
        field("lighting", &Scene::lighting),
    };
    return table;
}

// ---- Key and name matchers -----------------------------------------------------

int match_scene_key(std::string_view key) { return record_table(TableOf<Scene>{}).match(key); }
// The matchers ask the table itself instead of keeping a second list of keys, so the position they
// return changes whenever fields are reordered.
int match_sky_key(std::string_view key) { return record_table(TableOf<Sky>{}).match(key); }
int match_fog_key(std::string_view key) { return record_table(TableOf<Fog>{}).match(key); }
int match_post_process_key(std::string_view key) { return record_table(TableOf<PostProcess>{}).match(key); }
int match_color_grading_key(std::string_view key) { return record_table(TableOf<ColorGrading>{}).match(key); }
int match_auto_exposure_key(std::string_view key) { return record_table(TableOf<AutoExposure>{}).match(key); }
int match_light_sampling_key(std::string_view key) {
    return record_table(TableOf<LightSampling>{}).match(key);
}

// Finds the name in the enum's name list and returns its position as the enum value. An unknown
// name becomes an error built from that name and the accepted ones.
Result<LightSelection> match_light_selection_name(std::string_view name) {
    const std::optional<size_t> index = find_name(enum_names(LightSelection{}), name);
    if (!index) return Error(unknown_variant_message(name, enum_names(LightSelection{})));
    // Holds only while the enumerators count up from zero in the same order as their names; a new
    // one must go into both at the same place.
    return static_cast<LightSelection>(*index);
}

// ---- Reading and writing ---------------------------------------------------------

Result<Scene> read_scene(JsonReader& reader) { return read_record<Scene>(reader); }
// The text and bytes forms differ only in the engine entry they call; both use the Scene table and
// read a whole document.
Result<Scene> read_scene_text(std::string_view text) { return read_record_text<Scene>(text); }
Result<Scene> read_scene_bytes(std::string_view bytes) { return read_record_bytes<Scene>(bytes); }

// Reads just the list, for a caller whose reader already stands at the value. The source wraps
// that reader, so the caller's reader moves on past the list.
Result<std::vector<Object>> read_object_list(JsonReader& reader) {
    JsonRecordSource source(reader);
    std::vector<Object> objects;
    // An error in any element returns at once, and the objects read before it are dropped with the
    // local vector.
    ZEREL_TRY(List<Nested<Object>>::read(source, objects));
    return objects;
}

Result<std::optional<PlayerSpawn>> read_player_spawn(JsonReader& reader) {
    return read_optional_record<PlayerSpawn>(reader);
}

// Works as read_object_list does, with the element type choosing the EffectTemplate table.
Result<std::vector<EffectTemplate>> read_effect_templates(JsonReader& reader) {
    JsonRecordSource source(reader);
    std::vector<EffectTemplate> templates;
    ZEREL_TRY(List<Nested<EffectTemplate>>::read(source, templates));
    return templates;
}

std::string write_scene_json(const Scene& scene) {
    // An object with its defaults takes about 1.8 KB of text: room for that, so the text grows
    // without copies (a 10,000-object scene is near 20 MB).
    std::string out;
    // With 10,000 objects this reserves 20,484,096 bytes; the fixed 4096 covers the scene's own
    // settings. It is an estimate, not a limit: a larger scene still writes correctly and just
    // reallocates.
    out.reserve(scene.objects.size() * 2048 + 4096);
    JsonWriter writer(out, JsonLayout::kPretty);
    write_record(writer, scene);
    return out;
}

}  // namespace zerel
