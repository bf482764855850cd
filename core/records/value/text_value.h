// The text road from records to JSON values: the record written in the compact
// layout and parsed back, so each float is held as its shortest decimal (0.1)
// where the direct road, record_to_value, holds its exact widening
// (0.10000000149011612). Comparisons and hashes of records take this road.
#pragma once

#include <string_view>

#include "core/json/json_value.h"
#include "core/records/record_json.h"

namespace zerel {

// Text this system has just written: it always parses, so a failure stops the
// program instead of returning an error no caller could act on.
JsonValue parse_written_json(std::string_view text);

template <DescribedRecord Record>
JsonValue record_to_text_value(const Record& record) {
    return parse_written_json(record_to_compact_text(record));
}

}  // namespace zerel
