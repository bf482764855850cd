// The generator side's record writers: the record engine's writers into a JSON
// text writer, and the reply check.
#include "procgen/records/gen_writers.h"

#include "core/records/record_json.h"
#include "core/records/value/generator_conversions.h"

namespace zerel {

JsonValue gen_write_generator_value(const Generator& generator) { return generator_node_to_json(generator); }

void gen_write_generator_text(JsonWriter& writer, const Generator& generator) {
    write_generator_node_json(writer, generator);
}

void gen_write_instance_text(JsonWriter& writer, const Instance& instance) { write_record(writer, instance); }

void gen_write_transform_text(JsonWriter& writer, const Transform& transform) {
    write_record(writer, transform);
}

void gen_write_material_text(JsonWriter& writer, const Material& material) { write_record(writer, material); }

Result<JsonValue> check_generator_json(Result<JsonValue> parsed) {
    return std::move(parsed).context("Generator returned invalid JSON");
}

}  // namespace zerel
