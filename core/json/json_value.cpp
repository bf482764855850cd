// JsonValue and JsonMap, and reading a value tree from a JsonReader.
#include "core/json/json_value.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <iterator>
#include <variant>

#include "core/json/json_messages.h"

namespace zerel {

namespace {

// Byte order of keys. Keys mostly differ in their first byte, which is
// compared before memcmp is called.
bool key_less(const std::string& a, const std::string& b) {
    const size_t n = std::min(a.size(), b.size());
    if (n != 0 && a[0] != b[0]) return static_cast<unsigned char>(a[0]) < static_cast<unsigned char>(b[0]);
    const int c = std::memcmp(a.data(), b.data(), n);
    return c < 0 || (c == 0 && a.size() < b.size());
}

// The first eight key bytes as a big-endian number (zeros past the end).
uint64_t key_prefix(const std::string& key) {
    uint64_t prefix = 0;
    if (key.size() >= 8) {
        std::memcpy(&prefix, key.data(), 8);
        return std::endian::native == std::endian::little ? __builtin_bswap64(prefix) : prefix;
    }
    for (size_t k = 0; k < key.size(); ++k)
        prefix |= uint64_t{static_cast<unsigned char>(key[k])} << (56 - 8 * k);
    return prefix;
}

}  // namespace

JsonMap JsonMap::from_members(std::vector<JsonMember> members) {
    // Members already in order, each key once, are kept as they are.
    bool ordered = true;
    for (size_t i = 1; i < members.size() && ordered; ++i)
        ordered = key_less(members[i - 1].key, members[i].key);
    if (!ordered) return from_range(members.data(), members.data() + members.size());
    JsonMap map;
    map.members_.assign(std::make_move_iterator(members.begin()), std::make_move_iterator(members.end()));
    return map;
}

JsonMap JsonMap::from_range(JsonMember* first, JsonMember* last) {
    const size_t count = static_cast<size_t>(last - first);
    // Sort (prefix, index) pairs, not members: the first eight key bytes as a
    // big-endian number order most keys with one integer comparison; equal
    // prefixes fall back to the whole keys. A stable insertion sort for the
    // few keys records have, a stable sort beyond that.
    struct Entry {
        uint64_t prefix;
        uint32_t index;
    };
    Entry few[32];
    std::vector<Entry> many(count > 32 ? count : 0);
    Entry* order = count > 32 ? many.data() : few;
    for (size_t i = 0; i < count; ++i) {
        order[i] = Entry{key_prefix(first[i].key), static_cast<uint32_t>(i)};
    }
    auto less = [first](const Entry& a, const Entry& b) {
        if (a.prefix != b.prefix) return a.prefix < b.prefix;
        return key_less(first[a.index].key, first[b.index].key);
    };
    if (count <= 32) {
        for (size_t i = 1; i < count; ++i) {
            const Entry moving = order[i];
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
        if (i + 1 < count && order[i].prefix == order[i + 1].prefix &&
            first[order[i].index].key == first[order[i + 1].index].key)
            continue;
        JsonMember& from = first[order[i].index];
        map.members_.emplace_back(std::move(from.key)).value.relocate_from(from.value);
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

JsonValue::JsonValue(const JsonNumber& number) : kind_(Kind::kNull) {
    switch (number.kind) {
        case JsonNumber::Kind::kUnsigned:
            unsigned_ = number.unsigned_value;
            kind_ = Kind::kUnsigned;
            break;
        case JsonNumber::Kind::kNegative:
            negative_ = number.negative_value;
            kind_ = Kind::kNegative;
            break;
        case JsonNumber::Kind::kFloat:
            float_ = number.float_value;
            kind_ = Kind::kFloat;
            break;
    }
}

void JsonValue::throw_wrong_kind() { throw std::bad_variant_access(); }

void JsonValue::take_owned(JsonValue&& other) noexcept {
    switch (kind_) {
        case Kind::kString:
            new (&string_) std::string(std::move(other.string_));
            break;
        case Kind::kArray:
            new (&array_) JsonArray(std::move(other.array_));
            break;
        default:
            new (&object_) JsonMap(std::move(other.object_));
    }
}

void JsonValue::copy_owned(const JsonValue& other) {
    switch (kind_) {
        case Kind::kString:
            new (&string_) std::string(other.string_);
            break;
        case Kind::kArray:
            new (&array_) JsonArray(other.array_);
            break;
        default:
            new (&object_) JsonMap(other.object_);
    }
}

void JsonValue::destroy_owned() noexcept {
    switch (kind_) {
        case Kind::kString:
            string_.~basic_string();
            break;
        case Kind::kArray:
            array_.~JsonArray();
            break;
        default:
            object_.~JsonMap();
    }
}

JsonValue& JsonValue::assign_owned(JsonValue&& other) noexcept {
    if (this == &other) return *this;
    // `other` may live inside this value (a child moved up): take it out
    // before this value's payload dies.
    JsonValue taken(std::move(other));
    if (owns()) destroy_owned();
    take(std::move(taken));
    return *this;
}

JsonValue& JsonValue::operator=(const JsonValue& other) {
    if (this != &other) *this = JsonValue(other);
    return *this;
}

bool JsonValue::operator==(const JsonValue& other) const {
    if (kind_ != other.kind_) return false;
    switch (kind_) {
        case Kind::kNull:
            return true;
        case Kind::kBool:
            return bool_ == other.bool_;
        case Kind::kUnsigned:
            return unsigned_ == other.unsigned_;
        case Kind::kNegative:
            return negative_ == other.negative_;
        case Kind::kFloat:
            return float_ == other.float_;
        case Kind::kString:
            return string_ == other.string_;
        case Kind::kArray:
            return array_ == other.array_;
        case Kind::kObject:
            break;
    }
    return object_ == other.object_;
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

// Builds a tree without recursion: finished values of open arrays and members
// of open objects wait on two stacks and move into their container, sized
// once, when it closes. Every value is read straight into its place on a
// stack. The depth limit comes from the reader.
class JsonTreeBuilder {
public:
    explicit JsonTreeBuilder(JsonReader& reader) : reader_(reader) {
        frames_.reserve(JsonReader::kDepthBudget);
        values_.reserve(64);
        members_.reserve(64);
    }

    Result<JsonValue> build() {
        JsonValue root;
        JsonValue* slot = &root;
        for (;;) {
            bool opened = false;
            ZEREL_TRY(read_one(*slot, opened));
            if (opened) {
                // The container's first entry comes next.
                slot = frames_.back().object ? &members_.back().value : &values_.emplace_back();
                continue;
            }
            // Close the containers this value ended, then find the next slot.
            for (;;) {
                if (frames_.empty()) return root;
                const Frame frame = frames_.back();
                JsonValue closed;
                if (frame.object) {
                    if (ZEREL_TRY(open_member())) {
                        slot = &members_.back().value;
                        break;
                    }
                    ZEREL_TRY(reader_.end_object());
                    closed = JsonValue(JsonMap::from_range(members_.data() + frame.start,
                                                           members_.data() + members_.size()));
                    members_.resize(frame.start);
                } else {
                    if (ZEREL_TRY(reader_.next_element())) {
                        slot = &values_.emplace_back();
                        break;
                    }
                    ZEREL_TRY(reader_.end_array());
                    closed = JsonValue(close_array(frame.start));
                }
                frames_.pop_back();
                // The container's own slot is the last entry of its parent.
                if (frames_.empty()) {
                    root.relocate_from(closed);
                } else if (frames_.back().object) {
                    members_.back().value.relocate_from(closed);
                } else {
                    values_.back().relocate_from(closed);
                }
            }
        }
    }

private:
    struct Frame {
        bool object;
        size_t start;
    };

    JsonArray close_array(size_t start) {
        JsonArray array;
        array.reserve(values_.size() - start);
        for (size_t i = start; i < values_.size(); ++i) array.emplace_back().relocate_from(values_[i]);
        values_.resize(start);
        return array;
    }

    // Reads a scalar or an empty container into `value` (a null), or opens a
    // non-empty container (`opened`).
    Status read_one(JsonValue& value, bool& opened) {
        switch (reader_.peek()) {
            case JsonPeek::kNull:
                return reader_.read_null("null");
            case JsonPeek::kBool: {
                const bool flag = ZEREL_TRY(reader_.read_bool());
                value = JsonValue(flag);
                return {};
            }
            case JsonPeek::kNumber: {
                const JsonNumber number = ZEREL_TRY(reader_.read_number("a number"));
                value = JsonValue(number);
                return {};
            }
            case JsonPeek::kString: {
                const std::string_view text = ZEREL_TRY(reader_.read_string());
                new (&value.string_) std::string(text);
                value.kind_ = JsonValue::Kind::kString;
                return {};
            }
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
        members_.emplace_back(std::string(key));
        ZEREL_TRY(reader_.read_colon());
        return true;
    }

    JsonReader& reader_;
    std::vector<Frame> frames_;
    std::vector<JsonValue> values_;
    std::vector<JsonMember> members_;
};

Result<JsonValue> read_json_value(JsonReader& reader) { return JsonTreeBuilder(reader).build(); }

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
