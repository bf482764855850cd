// JsonValue: the in-memory JSON tree. Numbers keep their kind (unsigned,
// negative, float: 1 is not 1.0); objects are JsonMaps kept in key byte order
// with each key once (inserting a present key replaces its value).
#pragma once

#include <concepts>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/json_entries.h"
#include "core/json/json_key.h"
#include "core/json/json_reader.h"
#include "core/json/json_storage.h"
#include "core/result.h"

namespace zerel {

class JsonValue;
struct JsonMember;
class JsonTreeBuilder;
// Arrays keep their values in the block store, as maps keep their members.
using JsonArray = JsonEntries<JsonValue, json_storage::kArrayStream>;

class JsonMap {
public:
    using Members = JsonEntries<JsonMember, json_storage::kMapStream>;
    using const_iterator = Members::const_iterator;
    using iterator = Members::iterator;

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
    JsonValue& insert_or_assign(JsonKey key, JsonValue value);
    bool erase(std::string_view key);

    const_iterator begin() const;
    const_iterator end() const;
    iterator begin();
    iterator end();

    bool operator==(const JsonMap& other) const;

private:
    friend class JsonTreeBuilder;
    friend class JsonValue;
    Members members_;  // ascending byte order of keys
};

class JsonValue {
public:
    enum class Kind : uint8_t { kNull, kBool, kUnsigned, kNegative, kFloat, kString, kArray, kObject };

    // Constructors are defined below JsonMember, which the containers need whole.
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

    JsonValue(const JsonValue& other);
    JsonValue(JsonValue&& other) noexcept;
    JsonValue& operator=(const JsonValue& other);
    JsonValue& operator=(JsonValue&& other) noexcept;
    ~JsonValue();

    Kind kind() const { return kind_; }
    bool is_null() const { return kind() == Kind::kNull; }
    bool is_number() const { return kind() >= Kind::kUnsigned && kind() <= Kind::kFloat; }

    // Asking for another kind than the value holds throws std::bad_variant_access.
    bool as_bool() const { return check(Kind::kBool).bool_; }
    uint64_t as_unsigned() const { return check(Kind::kUnsigned).unsigned_; }
    int64_t as_negative() const { return check(Kind::kNegative).negative_; }
    double as_float() const { return check(Kind::kFloat).float_; }
    const std::string& as_string() const { return *check(Kind::kString).string_; }
    std::string& as_string() { return *check(Kind::kString).string_; }
    const JsonArray& as_array() const { return check(Kind::kArray).array_; }
    JsonArray& as_array() { return check(Kind::kArray).array_; }
    const JsonMap& as_object() const { return check(Kind::kObject).object_; }
    JsonMap& as_object() { return check(Kind::kObject).object_; }

    // Kinds must match: the unsigned 1 and the float 1.0 differ.
    bool operator==(const JsonValue& other) const;

private:
    void set_signed(int64_t value);
    void set_unsigned(uint64_t value);
    const JsonValue& check(Kind kind) const {
        if (kind_ != kind) throw_wrong_kind();
        return *this;
    }
    JsonValue& check(Kind kind) {
        if (kind_ != kind) throw_wrong_kind();
        return *this;
    }
    [[noreturn]] static void throw_wrong_kind();
    // Moves `from` here and leaves it null: its moved-from payload holds no
    // memory, so the tree builder's stacks shrink without destructor calls.
    void relocate_from(JsonValue& from) noexcept {
        take(std::move(from));
        from.kind_ = Kind::kNull;
    }
    friend class JsonMap;
    friend class JsonTreeBuilder;

    // Strings and containers own memory; the other kinds are plain bits.
    bool owns() const { return kind_ >= Kind::kString; }
    void take(JsonValue&& other) noexcept;
    void take_owned(JsonValue&& other) noexcept;
    void copy_owned(const JsonValue& other);
    void destroy_owned() noexcept;
    // The death of a tree larger than the caches: its lines are fetched ahead.
    void destroy_far() noexcept;
    template <typename Entries>
    static void destroy_far_entries(Entries& entries) noexcept;
    JsonValue& assign_owned(JsonValue&& other) noexcept;

    // A string lives in a block of the store: in the value it would cost
    // every value (and member) of a tree 8 bytes more. Made from its text.
    template <typename... Args>
    static std::string* new_string(Args&&... args) {
        return ::new (json_storage::allocate(sizeof(std::string), json_storage::kTextStream))
            std::string(std::forward<Args>(args)...);
    }
    static void delete_string(std::string* text) noexcept {
        text->~basic_string();
        json_storage::deallocate(text, sizeof(std::string));
    }

    // The kind tag and one payload: a value costs no more than its largest
    // member, and plain kinds move, copy and die without a call.
    union {
        bool bool_;
        uint64_t unsigned_;
        int64_t negative_;
        double float_;
        std::string* string_;
        JsonArray array_;
        JsonMap object_;
    };
    Kind kind_;
};

struct JsonMember {
    JsonKey key;
    JsonValue value;
    bool operator==(const JsonMember&) const = default;
};
// What a large tree costs in memory, and so in cache misses.
static_assert(sizeof(JsonValue) == 24 && sizeof(JsonMember) == 40);

inline JsonValue::JsonValue() : unsigned_(0), kind_(Kind::kNull) {}
inline JsonValue::JsonValue(std::nullptr_t) : JsonValue() {}
inline JsonValue::JsonValue(bool value) : bool_(value), kind_(Kind::kBool) {}
inline JsonValue::JsonValue(double value) : float_(value), kind_(Kind::kFloat) {}
inline JsonValue::JsonValue(std::string value)
    : string_(new_string(std::move(value))), kind_(Kind::kString) {}
inline JsonValue::JsonValue(std::string_view value) : string_(new_string(value)), kind_(Kind::kString) {}
inline JsonValue::JsonValue(const char* value) : string_(new_string(value)), kind_(Kind::kString) {}
inline JsonValue::JsonValue(JsonArray value) : array_(std::move(value)), kind_(Kind::kArray) {}
inline JsonValue::JsonValue(JsonMap value) : object_(std::move(value)), kind_(Kind::kObject) {}
inline void JsonValue::set_unsigned(uint64_t value) {
    unsigned_ = value;
    kind_ = Kind::kUnsigned;
}
inline void JsonValue::set_signed(int64_t value) {
    if (value < 0) {
        negative_ = value;
        kind_ = Kind::kNegative;
    } else {
        set_unsigned(static_cast<uint64_t>(value));
    }
}

inline void JsonValue::take(JsonValue&& other) noexcept {
    kind_ = other.kind_;
    if (owns()) {
        take_owned(std::move(other));
    } else {
        uint64_t bits;  // through a copy: `other` may be this value
        std::memcpy(&bits, &other.unsigned_, sizeof(bits));
        std::memcpy(&unsigned_, &bits, sizeof(bits));
    }
}
inline JsonValue::JsonValue(JsonValue&& other) noexcept { take(std::move(other)); }
inline JsonValue& JsonValue::operator=(JsonValue&& other) noexcept {
    // A value without children cannot hold `other`: no detour needed.
    if (!owns()) {
        take(std::move(other));
        return *this;
    }
    return assign_owned(std::move(other));
}
inline JsonValue::JsonValue(const JsonValue& other) {
    kind_ = other.kind_;
    if (owns()) {
        copy_owned(other);
    } else {
        std::memcpy(&unsigned_, &other.unsigned_, sizeof(unsigned_));
    }
}
inline JsonValue::~JsonValue() {
    if (owns()) destroy_owned();
}

inline size_t JsonMap::size() const { return members_.size(); }
inline bool JsonMap::empty() const { return members_.empty(); }
inline JsonMap::const_iterator JsonMap::begin() const { return members_.begin(); }
inline JsonMap::const_iterator JsonMap::end() const { return members_.end(); }
inline JsonMap::iterator JsonMap::begin() { return members_.begin(); }
inline JsonMap::iterator JsonMap::end() { return members_.end(); }
inline bool JsonMap::operator==(const JsonMap& other) const { return members_ == other.members_; }

// A number of any kind as a double, or nothing for another kind.
std::optional<double> json_number(const JsonValue& value);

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
// A whole document from another process (its strings must be UTF-8) whose
// floats are read to the f64 nearest their text: what this system's writer
// made of an f64 comes back as that f64, so writing it again gives the same text.
Result<JsonValue> parse_json_bytes_nearest(std::string_view bytes);
// Refuses a document (bytes road) in which an object gives a key twice: "duplicate field `<key>`" at
// the second one, as the record readers refuse it. The value road lets the last one win, so a peer's
// document whose keys matter is checked with this first.
Status check_unique_keys(std::string_view bytes);

}  // namespace zerel
