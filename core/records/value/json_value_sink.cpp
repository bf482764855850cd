// The record sink that builds a JSON value tree.
#include "core/records/value/json_value_sink.h"

#include <cmath>

namespace zerel {

// Builds a value tree on a stack of open containers: a begin call pushes one, and its end call
// pops it and puts it into its parent, or into the root when none is open.
JsonValue f32_value(float value) {
    if (!std::isfinite(value)) return JsonValue();
    return JsonValue(static_cast<double>(value));
}

void JsonValueSink::put(JsonValue value) {
    if (open_.empty()) {
        root_ = std::move(value);
        return;
    }
    JsonValue& parent = open_.back().value;
    if (parent.kind() == JsonValue::Kind::kObject) {
        parent.as_object().insert_or_assign(std::move(key_), std::move(value));
        key_.clear();
    } else {
        parent.as_array().push_back(std::move(value));
    }
}

// The container keeps its own key, because its members' keys overwrite key_; end_object restores
// it before put.
void JsonValueSink::begin_object() { open_.push_back({JsonValue(JsonMap()), std::move(key_)}); }

void JsonValueSink::begin_array() { open_.push_back({JsonValue(JsonArray()), std::move(key_)}); }

void JsonValueSink::key(std::string_view key) { key_ = key; }

void JsonValueSink::end_object() {
    // Needs an open container; the entry is moved out before pop_back destroys it.
    Open done = std::move(open_.back());
    open_.pop_back();
    key_ = std::move(done.key);
    put(std::move(done.value));
}

void JsonValueSink::end_array() { end_object(); }

}  // namespace zerel
