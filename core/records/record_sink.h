// Where a record writer puts its values: the pretty and compact JSON text
// layouts now, a JSON value tree in the editor later.
#pragma once

#include <cstdint>
#include <string_view>

namespace zerel {

class JsonValue;

class RecordSink {
public:
    virtual ~RecordSink() = default;

    virtual void begin_object() = 0;
    virtual void key(std::string_view key) = 0;
    virtual void end_object() = 0;
    virtual void begin_array() = 0;
    virtual void end_array() = 0;

    virtual void null() = 0;
    virtual void boolean(bool value) = 0;
    virtual void f32(float value) = 0;
    virtual void unsigned_integer(uint64_t value) = 0;
    virtual void signed_integer(int64_t value) = 0;
    virtual void string(std::string_view value) = 0;
    virtual void json_value(const JsonValue& value) = 0;
};

}  // namespace zerel
