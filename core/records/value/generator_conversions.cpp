// Generator nodes and their maps as JSON values and entity-set text, through
// the record engine's generator table and codecs.
#include "core/records/value/generator_conversions.h"

#include "core/records/record_json.h"
#include "core/records/record_tables.h"
#include "core/records/special_codecs.h"
#include "core/records/value/record_value.h"

namespace zerel {

JsonValue generator_node_to_json(const Generator& generator) { return record_to_value(generator); }

Result<Generator> generator_node_from_json(JsonValue value) {
    return read_record_value<Generator>(std::move(value));
}

Result<Override> read_override_variant_value(std::string name, std::optional<JsonValue> content) {
    // Put the two parts back together as the value they were split from.
    if (!content) return read_value_with<OverrideCodec>(JsonValue(std::move(name)));
    JsonMap map;
    map.insert_or_assign(std::move(name), std::move(*content));
    return read_value_with<OverrideCodec>(JsonValue(std::move(map)));
}

Result<JsonMap> read_generator_params_value(JsonValue value) {
    return read_value_with<JsonParams>(std::move(value));
}

Result<std::map<std::string, Override>> read_generator_overrides_value(JsonValue value) {
    return read_value_with<StringMap<OverrideCodec>>(std::move(value));
}

Result<std::map<uint32_t, std::string>> read_baked_keys_value(JsonValue value) {
    return read_value_with<IdMap<Text>>(std::move(value));
}

void generator_node_to_json_text(JsonWriter& writer, const Generator& generator) {
    write_generator_node_json(writer, generator);
}

Result<Generator> generator_node_from_json_text(JsonReader& reader) { return read_record<Generator>(reader); }

}  // namespace zerel
