// Parsing the compact text of the text road.
#include "core/records/value/text_value.h"

#include <cstdio>
#include <cstdlib>

namespace zerel {

JsonValue parse_written_json(std::string_view text) {
    Result<JsonValue> value = parse_json_text(text);
    if (!value) {
        std::fputs("serialized JSON parses\n", stderr);
        std::abort();
    }
    return std::move(value).value();
}

}  // namespace zerel
