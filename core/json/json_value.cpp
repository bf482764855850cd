// JsonValue and JsonMap, and reading a value tree from a JsonReader.
#include "core/json/json_value.h"

#include <algorithm>

#include "core/json/json_messages.h"

namespace zerel {

JsonMap JsonMap::from_members(std::vector<JsonMember> members) {
    return from_range(members.data(), members.data() + members.size());
}

JsonMap JsonMap::from_range(JsonMember* first, JsonMember* last) {
    const size_t count = static_cast<size_t>(last - first);
    // Order indices, not members: a stable insertion sort for the few keys
    // records have, a stable sort beyond that.
    uint32_t few[32];
    std::vector<uint32_t> many(count > 32 ? count : 0);
    uint32_t* order = count > 32 ? many.data() : few;
    for (size_t i = 0; i < count; ++i) order[i] = static_cast<uint32_t>(i);
    auto less = [first](uint32_t a, uint32_t b) {
        return std::string_view(first[a].key) < std::string_view(first[b].key);
    };
    if (count <= 32) {
        for (size_t i = 1; i < count; ++i) {
            const uint32_t moving = order[i];
            size_t j = i;
            for (; j > 0 && less(moving, order[j - 1]); --j) order[j] = order[j - 1];
            order[j] = moving;
        }
    } else {
        std::stable_sort(order, order + count, less);
    }
    JsonMap map;
    map.members_.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        // Of equal keys (adjacent, in input order) the last one stays.
        if (i + 1 < count && first[order[i]].key == first[order[i + 1]].key) continue;
        map.members_.push_back(std::move(first[order[i]]));
    }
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

namespace {

// Builds a tree without recursion: finished values of open arrays and members
// of open objects wait on two stacks and move into their container, sized
// once, when it closes. The depth limit comes from the reader.
class TreeBuilder {
public:
    explicit TreeBuilder(JsonReader& reader) : reader_(reader) {}

    Result<JsonValue> build() {
        for (;;) {
            JsonValue value;
            bool opened = false;
            ZEREL_TRY(read_one(value, opened));
            if (opened) continue;  // the container's first entry comes next
            for (;;) {
                if (frames_.empty()) return value;
                const Frame frame = frames_.back();
                if (frame.object) {
                    members_.back().value = std::move(value);
                    if (ZEREL_TRY(open_member())) break;
                    ZEREL_TRY(reader_.end_object());
                    value = JsonValue(JsonMap::from_range(members_.data() + frame.start,
                                                          members_.data() + members_.size()));
                    members_.resize(frame.start);
                } else {
                    values_.push_back(std::move(value));
                    if (ZEREL_TRY(reader_.next_element())) break;
                    ZEREL_TRY(reader_.end_array());
                    value = JsonValue(JsonArray(std::make_move_iterator(values_.begin() + frame.start),
                                                std::make_move_iterator(values_.end())));
                    values_.resize(frame.start);
                }
                frames_.pop_back();
            }
        }
    }

private:
    struct Frame {
        bool object;
        size_t start;
    };

    // Reads a scalar or an empty container into `value`, or opens a
    // non-empty container (`opened`).
    Status read_one(JsonValue& value, bool& opened) {
        switch (reader_.peek()) {
            case JsonPeek::kNull:
                return reader_.read_null("null");
            case JsonPeek::kBool:
                value = JsonValue(ZEREL_TRY(reader_.read_bool()));
                return {};
            case JsonPeek::kNumber:
                value = JsonValue(ZEREL_TRY(reader_.read_number("a number")));
                return {};
            case JsonPeek::kString:
                value = JsonValue(ZEREL_TRY(reader_.read_string()));
                return {};
            case JsonPeek::kArray:
                ZEREL_TRY(reader_.begin_array("a sequence"));
                if (!ZEREL_TRY(reader_.next_element())) {
                    value = JsonValue(JsonArray{});
                    return reader_.end_array();
                }
                frames_.push_back(Frame{false, values_.size()});
                opened = true;
                return {};
            case JsonPeek::kObject: {
                ZEREL_TRY(reader_.begin_object("a map"));
                const size_t start = members_.size();
                if (!ZEREL_TRY(open_member())) {
                    value = JsonValue(JsonMap{});
                    return reader_.end_object();
                }
                frames_.push_back(Frame{true, start});
                opened = true;
                return {};
            }
            case JsonPeek::kEnd:
            case JsonPeek::kOther:
                break;
        }
        return reader_.invalid_type("a value");  // the syntax error at the cursor
    }

    // Reads the next key and its colon; the member waits for its value.
    Result<bool> open_member() {
        std::string_view key;
        if (!ZEREL_TRY(reader_.next_key(key))) return false;
        members_.push_back(JsonMember{std::string(key), JsonValue()});
        ZEREL_TRY(reader_.read_colon());
        return true;
    }

    JsonReader& reader_;
    std::vector<Frame> frames_;
    std::vector<JsonValue> values_;
    std::vector<JsonMember> members_;
};

}  // namespace

Result<JsonValue> read_json_value(JsonReader& reader) { return TreeBuilder(reader).build(); }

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
