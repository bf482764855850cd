// The table of the generator node record and the codecs of its parameters and
// overrides.
#include "core/records/generator.h"
#include "core/records/record_engine.h"
#include "core/records/record_tables.h"
#include "core/records/special_codecs.h"

namespace zerel {

// Reads and writes the generator record through a table that names a codec for the members needing
// special treatment: JsonParams for the free-form parameters and OverrideCodec for each entry of
// the overrides map. Both readers fill a local value and move it to `out` only at the end, so a
// failed read leaves the target as it was. Reading follows the source's protocol: a key, then
// enter_member_value, then the value.
Status JsonParams::read(RecordSource& source, JsonMap& out) {
    ZEREL_TRY(source.begin_map("a map"));
    JsonMap params;
    std::string_view key;
    for (;;) {
        const bool more = ZEREL_TRY(source.next_key(key));
        if (!more) break;
        // The key is a view lent by the source, so it is copied before the value is read.
        std::string name(key);
        ZEREL_TRY(source.enter_member_value());
        JsonValue value;
        ZEREL_TRY(source.read_json_value(value));
        // A repeated key keeps its last value.
        params.insert_or_assign(std::move(name), std::move(value));
    }
    out = std::move(params);
    return {};
}

void JsonParams::write(RecordSink& sink, const JsonMap& value) {
    sink.begin_object();
    for (const JsonMember& member : value) {
        sink.key(member.key);
        sink.json_value(member.value);
    }
    sink.end_object();
}

namespace {
// In the order of Override::Kind, as both directions convert between index and kind by a cast:
// "deleted" is 1, which is Kind::Deleted.
constexpr std::array<std::string_view, 3> kOverrideNames{"patch", "deleted", "detached"};
}  // namespace

// Takes a bare name or an object with one entry: "deleted" and {"deleted": null} give the same
// result, while a patch needs the form {"patch": ...}.
Status OverrideCodec::read(RecordSource& source, Override& out) {
    const RecordSource::Variant variant = ZEREL_TRY(source.begin_variant());
    const std::optional<size_t> index = find_name(kOverrideNames, variant.name);
    if (!index) return source.error_here(unknown_variant_message(variant.name, kOverrideNames));
    Override result;
    result.kind = static_cast<Override::Kind>(*index);
    if (!variant.has_data) {
        // A patch carries its edits, so it cannot be given as a bare name.
        if (result.kind == Override::Kind::Patch)
            return source.error_in_object(invalid_type_message("unit variant", "newtype variant"));
        out = std::move(result);
        return {};
    }
    ZEREL_TRY(source.enter_member_value());
    if (result.kind == Override::Kind::Patch) {
        ZEREL_TRY(source.read_json_value(result.patch));
    } else {
        // The kinds without edits accept nothing but null as their data.
        ZEREL_TRY(source.read_unit());
    }
    ZEREL_TRY(source.end_variant());
    out = std::move(result);
    return {};
}

// Deleted and detached are written as bare names, never as an object with null, so only a patch
// opens an object.
void OverrideCodec::write(RecordSink& sink, const Override& value) {
    if (value.kind != Override::Kind::Patch) {
        sink.string(kOverrideNames[static_cast<size_t>(value.kind)]);
        return;
    }
    sink.begin_object();
    sink.key("patch");
    sink.json_value(value.patch);
    sink.end_object();
}

// Built on the first call and shared afterwards. op, op_version and seed must be present when
// read; an empty overrides map is left out when written.
const RecordTable<Generator>& record_table(TableOf<Generator>) {
    static const RecordTable<Generator> table{
        "Generator",
        UnlistedKeys::Skip,
        field("op", &Generator::op, kRequired),
        field("op_version", &Generator::op_version, kRequired),
        field("seed", &Generator::seed, kRequired),
        field<JsonParams>("params", &Generator::params),
        field<StringMap<U32>>("inputs", &Generator::inputs),
        field<StringMap<OverrideCodec>>("overrides", &Generator::overrides, Presence::Defaulted,
                                        OmitWhen::EqualsDefault),
        field("stamp", &Generator::stamp),
        field("frozen", &Generator::frozen),
    };
    return table;
}

int match_generator_key(std::string_view key) { return record_table(TableOf<Generator>{}).match(key); }

}  // namespace zerel
