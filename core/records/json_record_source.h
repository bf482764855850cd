// The record source over the JSON reader: JSON text and JSON bytes (the bytes
// road also checks UTF-8). Errors carry " at line L column C".
#pragma once

#include <string>

#include "core/records/record_source.h"

namespace zerel {

class JsonReader;

class JsonRecordSource final : public RecordSource {
public:
    explicit JsonRecordSource(JsonReader& reader) : reader_(reader) {}

    Result<Form> begin_record(std::string_view expected) override;
    Status begin_sequence(std::string_view expected) override;
    Status begin_map(std::string_view expected) override;
    Result<bool> next_key(std::string_view& key) override;
    Status enter_member_value() override;
    Status skip_member_value() override;
    Result<bool> next_integer_key(uint64_t& key, uint64_t max, std::string_view expected) override;
    Result<bool> next_element() override;
    Status end_sequence() override;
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
    JsonReader& reader_;
    std::string name_;  // the variant name, kept past the next read
};

}  // namespace zerel
