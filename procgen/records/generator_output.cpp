// The output entry table and its reader; an instance pair is a fixed tuple of
// a key and an instance, the one field form no other record has.
#include "procgen/records/generator_output.h"

#include "core/records/record_tables.h"
#include "core/records/value/record_value.h"

namespace zerel {

namespace {

struct InstancePair {
    using Value = std::pair<std::string, Instance>;
    static Status read(RecordSource& source, Value& out) {
        constexpr std::string_view kTuple = "a tuple of size 2";
        ZEREL_TRY(source.begin_sequence(kTuple));
        for (size_t i = 0; i < 2; ++i) {
            const bool more = ZEREL_TRY(source.next_element());
            if (!more) return source.error_here(invalid_length_message(i, kTuple));
            if (i == 0) {
                ZEREL_TRY(Text::read(source, out.first));
            } else {
                ZEREL_TRY(Nested<Instance>::read(source, out.second));
            }
        }
        return source.end_sequence();
    }
    static void write(RecordSink& sink, const Value& value) {
        sink.begin_array();
        Text::write(sink, value.first);
        Nested<Instance>::write(sink, value.second);
        sink.end_array();
    }
};

}  // namespace

const RecordTable<Item>& record_table(TableOf<Item>) {
    static const RecordTable<Item> table{
        "Item",
        UnlistedKeys::Skip,
        field("key", &Item::key, Presence::Required),
        field("object", &Item::object, Presence::Required),
        field<List<InstancePair>>("instances", &Item::instances),
    };
    return table;
}

Result<std::vector<Item>> gen_read_generator_output_value(JsonValue value) {
    return read_value_with<List<Nested<Item>>>(std::move(value));
}

}  // namespace zerel
