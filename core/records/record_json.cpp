// Named writers of the object, material, transform and generator records.
#include "core/records/record_json.h"

namespace zerel {

// Hands records to write_record over a JsonWriter. The object functions build their own pretty
// writer on the caller's string, while the others continue in a writer the caller holds, so its
// layout and depth apply.
void write_object_json(std::string& out, const Object& object, int depth) {
    JsonWriter writer(out, JsonLayout::kPretty, depth);
    write_record(writer, object);
}

void write_object_list_pretty(std::string& out, std::span<const Object> objects, int depth) {
    JsonWriter writer(out, JsonLayout::kPretty, depth);
    // One sink spans the array, so an empty span still writes its opening and closing.
    JsonTextSink sink(writer);
    sink.begin_array();
    for (const Object& object : objects) write_record(sink, object);
    sink.end_array();
}

void write_material_json(JsonWriter& writer, const Material& material) {
    writer.key("material");
    write_record(writer, material);
}

void write_transform_json(JsonWriter& writer, const Transform& transform) {
    writer.key("transform");
    write_record(writer, transform);
}

void write_generator_node_json(JsonWriter& writer, const Generator& generator) {
    write_record(writer, generator);
}

}  // namespace zerel
