// Records to and from JSON value trees through the record engine: the same
// tables as the text road, read from a JsonValueSource and written to a
// JsonValueSink. A value read is consumed; nothing partly read is returned.
#pragma once

#include <optional>

#include "core/json/json_value.h"
#include "core/records/record_engine.h"
#include "core/records/value/json_value_sink.h"
#include "core/records/value/json_value_source.h"

namespace zerel {

// Any field type, through its codec: `read_value_with<List<Nested<Object>>>(v)`.
template <typename Codec>
Result<typename Codec::Value> read_value_with(JsonValue value) {
    JsonValueSource source(std::move(value));
    typename Codec::Value out{};
    ZEREL_TRY(Codec::read(source, out));
    return out;
}

template <typename Codec>
JsonValue value_with(const typename Codec::Value& value) {
    JsonValueSink sink;
    Codec::write(sink, value);
    return sink.take();
}

template <DescribedRecord Record>
Result<Record> read_record_value(JsonValue value) {
    return read_value_with<Nested<Record>>(std::move(value));
}

// As read_record_value, with null giving nothing.
template <DescribedRecord Record>
Result<std::optional<Record>> read_optional_record_value(JsonValue value) {
    return read_value_with<Optional<Nested<Record>>>(std::move(value));
}

template <DescribedRecord Record>
JsonValue record_to_value(const Record& record) {
    return value_with<Nested<Record>>(record);
}

// An enumeration without data: a name string, or a map with a single key
// naming the variant whose value is null.
template <typename E>
Result<E> read_enum_value(JsonValue value) {
    return read_value_with<Enum<E>>(std::move(value));
}

template <typename E>
JsonValue enum_value(E value) {
    return JsonValue(enum_name(value));
}

}  // namespace zerel
