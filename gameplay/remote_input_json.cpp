// Reading remote input arguments and writing the answer.
#include "gameplay/remote_input_json.h"

#include <algorithm>
#include <limits>

#include "core/json/json_messages.h"

namespace zerel {
namespace {

// Shared by the wrong-type and wrong-length messages, so both failures state the same expectation.
constexpr std::string_view kLookExpected = "an array of length 2";

// A value that json_number gives no number for is refused; a number is narrowed, so 0.1 becomes
// the nearest float.
Result<float> read_f32(const JsonValue& value) {
    if (const std::optional<double> number = json_number(value)) return static_cast<float>(*number);
    return Error(invalid_type_message(describe_found(value), "f32"));
}

Result<std::array<float, 2>> read_look(const JsonValue& value) {
    if (value.kind() != JsonValue::Kind::kArray)
        return Error(invalid_type_message(describe_found(value), kLookExpected));
    const JsonArray& items = value.as_array();
    if (items.size() != 2) return Error(invalid_length_message(items.size(), kLookExpected));
    // The braces evaluate left to right, so if both elements are bad the error is about the first.
    return std::array<float, 2>{ZEREL_TRY(read_f32(items[0])), ZEREL_TRY(read_f32(items[1]))};
}

}  // namespace

Result<RemoteInputRequest> read_remote_input_request(const JsonValue& arguments) {
    RemoteInputRequest request;
    // Arguments that are not an object count as no arguments: the default request, not an error.
    if (arguments.kind() != JsonValue::Kind::kObject) return request;
    const JsonMap& members = arguments.as_object();
    if (const JsonValue* keys = members.find("keys")) {
        // Set before the kind is checked, so "keys": 5 gives an empty list, which stays distinct
        // from a missing "keys".
        request.keys.emplace();
        if (keys->kind() == JsonValue::Kind::kArray)
            for (const JsonValue& key : keys->as_array())
                request.keys->push_back(key.kind() == JsonValue::Kind::kString
                                            ? std::optional<std::string>(key.as_string())
                                            : std::nullopt);
    }
    if (const JsonValue* look = members.find("look")) request.look = ZEREL_TRY(read_look(*look));
    if (const JsonValue* jump = members.find("jump"))
        request.jump = jump->kind() == JsonValue::Kind::kBool && jump->as_bool();
    if (const JsonValue* duration = members.find("duration_ms")) {
        // Clamped before the cast: 2^63 becomes 2^63 - 1 instead of turning negative. Other kinds,
        // such as a string, leave the default.
        if (duration->kind() == JsonValue::Kind::kUnsigned)
            request.duration_ms = static_cast<int64_t>(
                std::min<uint64_t>(duration->as_unsigned(), std::numeric_limits<int64_t>::max()));
        else if (duration->kind() == JsonValue::Kind::kNegative)
            request.duration_ms = duration->as_negative();
    }
    return request;
}

// "accepted" is a constant, so this object can only express an accepted input, not a refusal.
JsonValue remote_input_answer_json(const RemoteInputAnswer& answer) {
    JsonMap object;
    object.insert_or_assign("accepted", true);
    object.insert_or_assign("duration_ms", answer.duration_ms);
    object.insert_or_assign("input_id", answer.input_id);
    return object;
}

}  // namespace zerel
