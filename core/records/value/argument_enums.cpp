// Readers of the enumerated command arguments.
#include "core/records/value/argument_enums.h"

#include "core/records/value/record_value.h"

namespace zerel {

namespace {

// A member kept as the JSON value it holds, for a reader of its own.
struct AnyValue {
    using Value = JsonValue;
    static Status read(RecordSource& source, JsonValue& out) { return source.read_json_value(out); }
    static void write(RecordSink& sink, const JsonValue& value) { sink.json_value(value); }
};

}  // namespace

Result<ArrangeMode> read_arrange_mode_value(JsonValue value) {
    return read_enum_value<ArrangeMode>(std::move(value));
}

Result<PlayAction> read_play_action_value(JsonValue value) {
    return read_enum_value<PlayAction>(std::move(value));
}

// The action stays a plain JSON value here, so the table settles only which keys are present;
// read_play_action_value judges the name later.
const RecordTable<PlayArgs>& record_table(TableOf<PlayArgs>) {
    static const RecordTable<PlayArgs> table{
        "PlayArgs",
        UnlistedKeys::Refuse,
        field<AnyValue>("action", &PlayArgs::action, kRequired),
    };
    return table;
}

Result<PlayAction> read_play_args_action(JsonValue arguments) {
    // The table refuses unlisted keys, so this one must go first: {"action": "stop",
    // "expected_revision": 7} is read as {"action": "stop"}. A value that is not an object passes
    // on unchanged.
    if (arguments.kind() == JsonValue::Kind::kObject) arguments.as_object().erase("expected_revision");
    // ZEREL_TRY returns from the lambda, not the function, so a failure of the record still
    // reaches the context call below.
    Result<PlayAction> action = [&]() -> Result<PlayAction> {
        PlayArgs args = ZEREL_TRY(read_record_value<PlayArgs>(std::move(arguments)));
        return read_play_action_value(std::move(args.action));
    }();
    return std::move(action).context("Arguments do not fit the command");
}

}  // namespace zerel
