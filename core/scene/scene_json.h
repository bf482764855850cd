// The scene document as JSON: the record tables of the scene and of its
// environment records, the readers over JSON text and bytes, and the pretty
// writer of scene files.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/json_reader.h"
#include "core/records/record_tables.h"
#include "core/result.h"
#include "core/scene/environment.h"
#include "core/scene/scene.h"

namespace zerel {

const RecordTable<ViewmodelSettings>& record_table(TableOf<ViewmodelSettings>);
const RecordTable<Sky>& record_table(TableOf<Sky>);
const RecordTable<Fog>& record_table(TableOf<Fog>);
const RecordTable<Atmosphere>& record_table(TableOf<Atmosphere>);
const RecordTable<Bloom>& record_table(TableOf<Bloom>);
const RecordTable<ColorGrading>& record_table(TableOf<ColorGrading>);
const RecordTable<Vignette>& record_table(TableOf<Vignette>);
const RecordTable<AutoExposure>& record_table(TableOf<AutoExposure>);
const RecordTable<PostProcess>& record_table(TableOf<PostProcess>);
const RecordTable<GroundPlane>& record_table(TableOf<GroundPlane>);
const RecordTable<PlayerSpawn>& record_table(TableOf<PlayerSpawn>);
const RecordTable<LightSampling>& record_table(TableOf<LightSampling>);
const RecordTable<Scene>& record_table(TableOf<Scene>);

// Key matchers: the position of the field a key names, or kKeyNotListed.
int match_scene_key(std::string_view key);
int match_sky_key(std::string_view key);
int match_fog_key(std::string_view key);
int match_post_process_key(std::string_view key);
int match_color_grading_key(std::string_view key);
int match_auto_exposure_key(std::string_view key);
int match_light_sampling_key(std::string_view key);
Result<LightSelection> match_light_selection_name(std::string_view name);

// A scene from the next value of `reader` (text or bytes, by the reader's
// kind); what follows the value is the caller's to test.
Result<Scene> read_scene(JsonReader& reader);
// A whole document: whitespace may surround the scene, nothing else.
Result<Scene> read_scene_text(std::string_view text);
Result<Scene> read_scene_bytes(std::string_view bytes);

// The values of the scene's own keys, from the next value of `reader`.
Result<std::vector<Object>> read_object_list(JsonReader& reader);
Result<std::optional<PlayerSpawn>> read_player_spawn(JsonReader& reader);
Result<std::vector<EffectTemplate>> read_effect_templates(JsonReader& reader);

// The pretty document of a scene file: "viewmodel" first, no line break after
// the closing brace.
std::string write_scene_json(const Scene& scene);

}  // namespace zerel
