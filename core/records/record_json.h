// Records to and from JSON text: reading from the next value of a JSON reader
// (text or bytes) or from a whole document, and writing in the pretty layout
// (scene files, at the depth the document gives) or the compact layout (model
// assets, stamps).
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/json/json_reader.h"
#include "core/json/json_writer.h"
#include "core/records/json_record_source.h"
#include "core/records/json_text_sink.h"
#include "core/records/material.h"
#include "core/records/object.h"
#include "core/records/record_engine.h"
#include "core/records/record_tables.h"

namespace zerel {

// ---- Reading ---------------------------------------------------------------

// A record from the next value of `reader`; the reader's kind (text or bytes)
// decides whether strings are checked to be UTF-8.
template <DescribedRecord Record>
Result<Record> read_record(JsonReader& reader) {
    JsonRecordSource source(reader);
    Record record;
    ZEREL_TRY(read_record(source, record));
    return record;
}

// As read_record, with null giving nothing.
template <DescribedRecord Record>
Result<std::optional<Record>> read_optional_record(JsonReader& reader) {
    JsonRecordSource source(reader);
    std::optional<Record> record;
    ZEREL_TRY(Optional<Nested<Record>>::read(source, record));
    return record;
}

// A document that holds exactly one record (whitespace around it allowed).
template <DescribedRecord Record>
Result<Record> read_record_document(JsonReader reader) {
    Record record = ZEREL_TRY(read_record<Record>(reader));
    ZEREL_TRY(reader.finish());
    return record;
}

template <DescribedRecord Record>
Result<Record> read_record_text(std::string_view text) {
    return read_record_document<Record>(JsonReader::text(text));
}

template <DescribedRecord Record>
Result<Record> read_record_bytes(std::string_view bytes) {
    return read_record_document<Record>(JsonReader::bytes(bytes));
}

// An enumeration from the next value of `reader`: a name string, or an object
// whose single key is the name and whose value is null.
template <typename E>
Result<E> read_enum(JsonReader& reader) {
    JsonRecordSource source(reader);
    E value{};
    ZEREL_TRY(Enum<E>::read(source, value));
    return value;
}

inline Result<Object> read_object_text(std::string_view text) { return read_record_text<Object>(text); }
inline Result<Object> read_object_bytes(std::string_view bytes) { return read_record_bytes<Object>(bytes); }
inline Result<Material> read_material_text(std::string_view text) { return read_record_text<Material>(text); }
inline Result<Material> read_material_bytes(std::string_view bytes) {
    return read_record_bytes<Material>(bytes);
}
inline Result<Generator> read_generator_node_text(std::string_view text) {
    return read_record_text<Generator>(text);
}
inline Result<Generator> read_generator_node_bytes(std::string_view bytes) {
    return read_record_bytes<Generator>(bytes);
}

// ---- Writing ---------------------------------------------------------------

// A record as the next value of `writer`, in the writer's layout and depth.
template <DescribedRecord Record>
void write_record(JsonWriter& writer, const Record& record) {
    JsonTextSink sink(writer);
    write_record(sink, record);
}

template <DescribedRecord Record>
std::string record_to_compact_text(const Record& record) {
    std::string out;
    JsonWriter writer(out, JsonLayout::kCompact);
    write_record(writer, record);
    return out;
}

// One scene object in the pretty layout; `depth` is the level of the line its
// opening brace stands on (2 inside a scene file's "objects").
void write_object_json(std::string& out, const Object& object, int depth);
// A scene file's "objects" array, opening on a line at `depth`.
void write_object_list_pretty(std::string& out, std::span<const Object> objects, int depth);

// Fields of an enclosing record (model assets), written as key and value into
// the writer: "material", "transform".
void write_material_json(JsonWriter& writer, const Material& material);
void write_transform_json(JsonWriter& writer, const Transform& transform);

// A generator node at the writer's depth (pretty inside scene files, compact
// inside the text that object_to_value reads).
void write_generator_node_json(JsonWriter& writer, const Generator& generator);

}  // namespace zerel
