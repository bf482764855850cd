// The record source over a JSON value tree: the value road of the record
// engine. Members are met in key byte order, strings and nested values are
// moved out of the consumed tree, and messages carry no position; an array
// longer than its record is "invalid length N, expected fewer elements in
// array", and an enumeration is a name string or a map with a single key.
#pragma once

#include <string>
#include <vector>

#include "core/json/json_value.h"
#include "core/records/record_source.h"

namespace zerel {

class JsonValueSource final : public RecordSource {
public:
    explicit JsonValueSource(JsonValue value) : root_(std::move(value)), current_(&root_) {}

    Result<Form> begin_record(std::string_view expected) override;
    Status begin_sequence(std::string_view expected) override;
    Status begin_map(std::string_view expected) override;
    Result<bool> next_key(std::string_view& key) override;
    Status enter_member_value() override;
    Status skip_member_value() override;
    Result<bool> next_integer_key(uint64_t& key, uint64_t max, std::string_view expected) override;
    Result<bool> next_element() override;
    Status end_sequence() override;
    size_t sequence_length() const override;
    Error error_here(std::string message) override;
    Error error_in_object(std::string message) override;
    Result<bool> take_null() override;
    Status read_f32(float& out) override;
    Status read_bool(bool& out) override;
    Status read_string(std::string& out) override;
    Status read_unsigned(uint64_t& out, uint64_t max, std::string_view expected) override;
    Status read_signed(int64_t& out, int64_t min, int64_t max, std::string_view expected) override;
    Status read_json_value(JsonValue& out) override;
    Result<Variant> begin_variant() override;
    Status read_unit() override;
    Status end_variant() override;

private:
    // An open object or array and the position of its next member or element.
    struct Frame {
        JsonValue* container;
        size_t next;
    };

    Error invalid_type(std::string_view expected) const;

    JsonValue root_;
    JsonValue* current_;           // the value the next read takes
    JsonValue* member_ = nullptr;  // the value of the key met last
    std::vector<Frame> frames_;
};

}  // namespace zerel
