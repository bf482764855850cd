// The record sink over the JSON writer: the pretty layout for scene files and
// entity texts, the compact layout for model assets and stamps.
#pragma once

#include "core/json/json_writer.h"
#include "core/records/record_sink.h"

namespace zerel {

class JsonTextSink final : public RecordSink {
public:
    explicit JsonTextSink(JsonWriter& writer) : writer_(writer) {}

    void begin_object() override { writer_.begin_object(); }
    void key(std::string_view key) override { writer_.key(key); }
    void end_object() override { writer_.end_object(); }
    void begin_array() override { writer_.begin_array(); }
    void end_array() override { writer_.end_array(); }
    void null() override { writer_.null_value(); }
    void boolean(bool value) override { writer_.bool_value(value); }
    void f32(float value) override { writer_.record_float(value); }
    void unsigned_integer(uint64_t value) override { writer_.unsigned_value(value); }
    void signed_integer(int64_t value) override { writer_.signed_value(value); }
    void string(std::string_view value) override { writer_.string_value(value); }
    void json_value(const JsonValue& value) override { writer_.json_value(value); }

private:
    JsonWriter& writer_;
};

}  // namespace zerel
