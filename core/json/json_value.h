// JsonValue: the in-memory JSON tree. Numbers keep their kind (unsigned,
// negative, float: 1 is not 1.0); objects are JsonMaps kept in key byte order
// with each key once (inserting a present key replaces its value).
#pragma once

#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/json/json_reader.h"
#include "core/result.h"

namespace zerel {

class JsonValue;
struct JsonMember;
using JsonArray = std::vector<JsonValue>;

class JsonMap {
public:
    using const_iterator = std::vector<JsonMember>::const_iterator;
    using iterator = std::vector<JsonMember>::iterator;

    JsonMap() = default;
    // Members in any order; of a repeated key the last one stays.
    static JsonMap from_members(std::vector<JsonMember> members);
    // Moves the members out of [first, last), in any order.
    static JsonMap from_range(JsonMember* first, JsonMember* last);

    size_t size() const;
    bool empty() const;
    const JsonValue* find(std::string_view key) const;
    JsonValue* find(std::string_view key);
    bool contains(std::string_view key) const { return find(key) != nullptr; }
    JsonValue& insert_or_assign(std::string key, JsonValue value);
    bool erase(std::string_view key);

    const_iterator begin() const;
    const_iterator end() const;
    iterator begin();
    iterator end();

    bool operator==(const JsonMap& other) const;

private:
    std::vector<JsonMember> members_;  // ascending byte order of keys
};

class JsonValue {
public:
    enum class Kind : uint8_t { kNull, kBool, kUnsigned, kNegative, kFloat, kString, kArray, kObject };

    // Constructors are defined below JsonMember, which the variant needs whole.
    JsonValue();
    JsonValue(std::nullptr_t);
    JsonValue(bool value);
    // Integers keep their sign: below zero a negative number, else unsigned.
    template <std::integral T>
    requires(!std::same_as<T, bool>) JsonValue(T value) {
        if constexpr (std::is_signed_v<T>) {
            set_signed(static_cast<int64_t>(value));
        } else {
            set_unsigned(static_cast<uint64_t>(value));
        }
    }
    JsonValue(double value);
    JsonValue(std::string value);
    JsonValue(std::string_view value);
    JsonValue(const char* value);
    JsonValue(JsonArray value);
    JsonValue(JsonMap value);
    explicit JsonValue(const JsonNumber& number);

    Kind kind() const { return static_cast<Kind>(data_.index()); }
    bool is_null() const { return kind() == Kind::kNull; }
    bool is_number() const { return kind() >= Kind::kUnsigned && kind() <= Kind::kFloat; }

    bool as_bool() const { return std::get<1>(data_); }
    uint64_t as_unsigned() const { return std::get<2>(data_); }
    int64_t as_negative() const { return std::get<3>(data_); }
    double as_float() const { return std::get<4>(data_); }
    const std::string& as_string() const { return std::get<5>(data_); }
    std::string& as_string() { return std::get<5>(data_); }
    const JsonArray& as_array() const { return std::get<6>(data_); }
    JsonArray& as_array() { return std::get<6>(data_); }
    const JsonMap& as_object() const { return std::get<7>(data_); }
    JsonMap& as_object() { return std::get<7>(data_); }

    // Kinds must match: the unsigned 1 and the float 1.0 differ.
    bool operator==(const JsonValue& other) const;

private:
    void set_signed(int64_t value);
    void set_unsigned(uint64_t value);

    std::variant<std::monostate, bool, uint64_t, int64_t, double, std::string, JsonArray, JsonMap> data_;
};

struct JsonMember {
    std::string key;
    JsonValue value;
    bool operator==(const JsonMember&) const = default;
};

inline JsonValue::JsonValue() = default;
inline JsonValue::JsonValue(std::nullptr_t) {}
inline JsonValue::JsonValue(bool value) : data_(value) {}
inline JsonValue::JsonValue(double value) : data_(value) {}
inline JsonValue::JsonValue(std::string value) : data_(std::move(value)) {}
inline JsonValue::JsonValue(std::string_view value) : data_(std::string(value)) {}
inline JsonValue::JsonValue(const char* value) : data_(std::string(value)) {}
inline JsonValue::JsonValue(JsonArray value) : data_(std::move(value)) {}
inline JsonValue::JsonValue(JsonMap value) : data_(std::move(value)) {}
inline void JsonValue::set_unsigned(uint64_t value) { data_.emplace<2>(value); }
inline void JsonValue::set_signed(int64_t value) {
    if (value < 0) {
        data_.emplace<3>(value);
    } else {
        data_.emplace<2>(static_cast<uint64_t>(value));
    }
}
inline bool JsonValue::operator==(const JsonValue& other) const { return data_ == other.data_; }

inline size_t JsonMap::size() const { return members_.size(); }
inline bool JsonMap::empty() const { return members_.empty(); }
inline JsonMap::const_iterator JsonMap::begin() const { return members_.begin(); }
inline JsonMap::const_iterator JsonMap::end() const { return members_.end(); }
inline JsonMap::iterator JsonMap::begin() { return members_.begin(); }
inline JsonMap::iterator JsonMap::end() { return members_.end(); }
inline bool JsonMap::operator==(const JsonMap& other) const { return members_ == other.members_; }

// What a value is, as the value road's messages name it: "null",
// "boolean `true`", "integer `5`", "floating point `3.0`", "string \"a\"",
// "sequence", "map".
std::string describe_found(const JsonValue& value);

// The value road from text: reads the next value of `reader` into a tree
// (numbers by kind, floats by the two-step parse, repeated keys: last wins).
Result<JsonValue> read_json_value(JsonReader& reader);
// A whole document: one value, then only whitespace.
Result<JsonValue> parse_json_text(std::string_view text);
Result<JsonValue> parse_json_bytes(std::string_view bytes);

}  // namespace zerel
