// The record sink that builds a JSON value tree: objects keep their keys in
// byte order, 32-bit floats are widened exactly to 64 bits and non-finite
// floats become null.
#pragma once

#include <string>
#include <vector>

#include "core/json/json_value.h"
#include "core/records/record_sink.h"

namespace zerel {

// A record float as a value: its exact widening, or null when not finite.
JsonValue f32_value(float value);

class JsonValueSink final : public RecordSink {
public:
    void begin_object() override;
    void key(std::string_view key) override;
    void end_object() override;
    void begin_array() override;
    void end_array() override;
    void null() override { put(JsonValue()); }
    void boolean(bool value) override { put(JsonValue(value)); }
    void f32(float value) override { put(f32_value(value)); }
    void unsigned_integer(uint64_t value) override { put(JsonValue(value)); }
    void signed_integer(int64_t value) override { put(JsonValue(value)); }
    void string(std::string_view value) override { put(JsonValue(value)); }
    void json_value(const JsonValue& value) override { put(value); }

    // The finished value (null before anything was written).
    JsonValue take() { return std::move(root_); }

private:
    struct Open {
        JsonValue value;
        std::string key;  // the key of this container in its parent object
    };
    void put(JsonValue value);

    std::vector<Open> open_;
    std::string key_;  // the key given last, for the next value
    JsonValue root_;
};

}  // namespace zerel
