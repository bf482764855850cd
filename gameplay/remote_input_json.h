// The JSON side of remote gameplay input: a request's arguments read into a
// RemoteInputRequest, and the answer written as a JSON object.
#pragma once

#include "core/json/json_value.h"
#include "core/result.h"
#include "gameplay/input_mailbox.h"

namespace zerel {

// Reads arguments already checked against the request schema: "keys"
// (names, other elements kept as none), "look" (two numbers narrowed to f32),
// "jump" (true counts) and "duration_ms" (an integer). A "look" that is not an
// array of two numbers fails with the JSON reader's message.
Result<RemoteInputRequest> read_remote_input_request(const JsonValue& arguments);

// {"accepted": true, "duration_ms": ..., "input_id": ...}
JsonValue remote_input_answer_json(const RemoteInputAnswer& answer);

}  // namespace zerel
