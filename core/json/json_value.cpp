// JsonValue and JsonMap, and reading a value tree from a JsonReader.
#include "core/json/json_value.h"

#include <algorithm>

#include "core/json/json_messages.h"

namespace zerel {

namespace {

bool key_less(const JsonMember& a, const JsonMember& b) {
    return std::string_view(a.key) < std::string_view(b.key);
}

}  // namespace

JsonMap JsonMap::from_members(std::vector<JsonMember> members) {
    JsonMap map;
    map.members_ = std::move(members);
    auto& m = map.members_;
    const bool ordered = std::adjacent_find(m.begin(), m.end(), [](const JsonMember& a, const JsonMember& b) {
                             return !key_less(a, b);
                         }) == m.end();
    if (ordered) return map;
    std::stable_sort(m.begin(), m.end(), key_less);
    // Among equal keys the last given stays: keep the last of each run.
    size_t out = 0;
    for (size_t i = 0; i < m.size(); ++i) {
        if (i + 1 < m.size() && m[i].key == m[i + 1].key) continue;
        if (out != i) m[out] = std::move(m[i]);
        ++out;
    }
    m.resize(out);
    return map;
}

const JsonValue* JsonMap::find(std::string_view key) const {
    auto it =
        std::lower_bound(members_.begin(), members_.end(), key,
                         [](const JsonMember& m, std::string_view k) { return std::string_view(m.key) < k; });
    return it != members_.end() && it->key == key ? &it->value : nullptr;
}

JsonValue* JsonMap::find(std::string_view key) {
    return const_cast<JsonValue*>(static_cast<const JsonMap*>(this)->find(key));
}

JsonValue& JsonMap::insert_or_assign(std::string key, JsonValue value) {
    auto it = std::lower_bound(members_.begin(), members_.end(), key,
                               [](const JsonMember& m, const std::string& k) {
                                   return std::string_view(m.key) < std::string_view(k);
                               });
    if (it != members_.end() && it->key == key) {
        it->value = std::move(value);
        return it->value;
    }
    return members_.insert(it, JsonMember{std::move(key), std::move(value)})->value;
}

bool JsonMap::erase(std::string_view key) {
    auto it =
        std::lower_bound(members_.begin(), members_.end(), key,
                         [](const JsonMember& m, std::string_view k) { return std::string_view(m.key) < k; });
    if (it == members_.end() || it->key != key) return false;
    members_.erase(it);
    return true;
}

JsonValue::JsonValue(const JsonNumber& number) {
    switch (number.kind) {
        case JsonNumber::Kind::kUnsigned:
            data_.emplace<2>(number.unsigned_value);
            break;
        case JsonNumber::Kind::kNegative:
            data_.emplace<3>(number.negative_value);
            break;
        case JsonNumber::Kind::kFloat:
            data_.emplace<4>(number.float_value);
            break;
    }
}

std::string describe_found(const JsonValue& value) {
    switch (value.kind()) {
        case JsonValue::Kind::kNull:
            return "null";
        case JsonValue::Kind::kBool:
            return describe_bool(value.as_bool());
        case JsonValue::Kind::kUnsigned:
            return describe_unsigned(value.as_unsigned());
        case JsonValue::Kind::kNegative:
            return describe_negative(value.as_negative());
        case JsonValue::Kind::kFloat:
            return describe_value_float(value.as_float());
        case JsonValue::Kind::kString:
            return describe_string(value.as_string());
        case JsonValue::Kind::kArray:
            return "sequence";
        case JsonValue::Kind::kObject:
            break;
    }
    return "map";
}

Result<JsonValue> read_json_value(JsonReader& reader) {
    switch (reader.peek()) {
        case JsonPeek::kNull:
            ZEREL_TRY(reader.read_null("null"));
            return JsonValue();
        case JsonPeek::kBool:
            return JsonValue(ZEREL_TRY(reader.read_bool()));
        case JsonPeek::kNumber:
            return JsonValue(ZEREL_TRY(reader.read_number("a number")));
        case JsonPeek::kString:
            return JsonValue(ZEREL_TRY(reader.read_string()));
        case JsonPeek::kArray: {
            ZEREL_TRY(reader.begin_array("a sequence"));
            JsonArray elements;
            while (ZEREL_TRY(reader.next_element())) elements.push_back(ZEREL_TRY(read_json_value(reader)));
            ZEREL_TRY(reader.end_array());
            return JsonValue(std::move(elements));
        }
        case JsonPeek::kObject: {
            ZEREL_TRY(reader.begin_object("a map"));
            std::vector<JsonMember> members;
            std::string_view key;
            while (ZEREL_TRY(reader.next_key(key))) {
                std::string owned_key(key);
                ZEREL_TRY(reader.read_colon());
                members.push_back(JsonMember{std::move(owned_key), ZEREL_TRY(read_json_value(reader))});
            }
            ZEREL_TRY(reader.end_object());
            return JsonValue(JsonMap::from_members(std::move(members)));
        }
        case JsonPeek::kEnd:
        case JsonPeek::kOther:
            break;
    }
    return reader.invalid_type("a value");  // gives the syntax error at the cursor
}

namespace {

Result<JsonValue> parse_document(JsonReader reader) {
    JsonValue value = ZEREL_TRY(read_json_value(reader));
    ZEREL_TRY(reader.finish());
    return value;
}

}  // namespace

Result<JsonValue> parse_json_text(std::string_view text) { return parse_document(JsonReader::text(text)); }

Result<JsonValue> parse_json_bytes(std::string_view bytes) {
    return parse_document(JsonReader::bytes(bytes));
}

}  // namespace zerel
