// Text-road record values through the record engine's compact writer.
#include "procgen/eval/record_text_values.h"

#include <cstdio>
#include <cstdlib>

#include "core/records/record_json.h"
#include "core/records/value/record_value.h"

namespace zerel {

namespace {

// Turns records into JSON values by writing them as compact text and parsing that text, and turns
// values back into records through the record reader. The public functions only pick the record
// type.
template <typename Record>
JsonValue text_value(const Record& record) {
    Result<JsonValue> value = parse_json_text(record_to_compact_text(record));
    if (!value) {
        // Text this system has just written always parses.
        std::fputs("record text parses\n", stderr);
        // Ends the process instead of returning an error, which lets the writing functions give a
        // plain value.
        std::abort();
    }
    return std::move(value).value();
}

}  // namespace

JsonValue object_text_value(const Object& object) { return text_value(object); }
JsonValue instance_text_value(const Instance& instance) { return text_value(instance); }
JsonValue material_text_value(const Material& material) { return text_value(material); }
JsonValue transform_text_value(const Transform& transform) { return text_value(transform); }

// Unlike writing, reading can fail, since a patched value need not form a valid record.
Result<Object> object_from_text_value(JsonValue value) { return read_record_value<Object>(std::move(value)); }
Result<Instance> instance_from_text_value(JsonValue value) {
    return read_record_value<Instance>(std::move(value));
}

}  // namespace zerel
