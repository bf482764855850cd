// libFuzzer target for the JSON reader: any input ends in a value or an error,
// never a crash; what the writers write reads back; skipping agrees with reading.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/json/canonical_json.h"
#include "core/json/json_reader.h"
#include "core/json/json_value.h"
#include "core/json/json_writer.h"

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace zerel;
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    Result<JsonValue> text = parse_json_text(input);
    Result<JsonValue> bytes = parse_json_bytes(input);
    // The bytes road refuses only more than the text road.
    if (bytes.ok()) check(text.ok() && *text == *bytes);

    JsonReader skipper = JsonReader::bytes(input);
    Status skipped = skipper.skip_value();
    if (skipped.ok()) skipped = skipper.finish();
    if (bytes.ok()) check(skipped.ok());

    if (bytes.ok()) {
        const std::string compact = json_to_compact_text(*bytes);
        check(parse_json_bytes(compact).ok());
        check(parse_json_bytes(json_to_pretty_text(*bytes)).ok());
        std::string canonical;
        write_canonical_json(*bytes, canonical);
        check(canonical == compact);
        stable_value_hash(*bytes);
    }

    // Typed reads on whatever comes first.
    JsonReader reader = JsonReader::bytes(input);
    (void)reader.read_f32();
    reader = JsonReader::bytes(input);
    (void)reader.read_unsigned(4294967295u, "u32");
    return 0;
}
