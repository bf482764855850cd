// Generator nodes as JSON values (agent commands, object patches) and as the
// pretty text of entity sets, with the override entries and the maps that
// have readers of their own.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "core/json/json_reader.h"
#include "core/json/json_value.h"
#include "core/json/json_writer.h"
#include "core/records/generator.h"
#include "core/result.h"

namespace zerel {

// Seven or eight members: "overrides" only when there are overrides.
JsonValue generator_node_to_json(const Generator& generator);
Result<Generator> generator_node_from_json(JsonValue value);

// One override entry from its variant name and the content given with it
// (none for the bare-name form).
Result<Override> read_override_variant_value(std::string name, std::optional<JsonValue> content);

Result<JsonMap> read_generator_params_value(JsonValue value);
Result<std::map<std::string, Override>> read_generator_overrides_value(JsonValue value);
// A baked record's keys: members named by entity ids in decimal.
Result<std::map<uint32_t, std::string>> read_baked_keys_value(JsonValue value);

// The entity-set text of a node: the scene file's text at the writer's depth,
// and its reader at the reader's position.
void generator_node_to_json_text(JsonWriter& writer, const Generator& generator);
Result<Generator> generator_node_from_json_text(JsonReader& reader);

}  // namespace zerel
