// Readers of the enumerated command arguments.
#include "core/records/value/argument_enums.h"

#include "core/records/value/record_value.h"

namespace zerel {

Result<ArrangeMode> read_arrange_mode_value(JsonValue value) {
    return read_enum_value<ArrangeMode>(std::move(value));
}

Result<PlayAction> read_play_action_value(JsonValue value) {
    return read_enum_value<PlayAction>(std::move(value));
}

}  // namespace zerel
