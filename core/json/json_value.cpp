// JsonValue and JsonMap, and reading a value tree from a JsonReader.
#include "core/json/json_value.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <iterator>
#include <unordered_set>
#include <variant>

#include "core/json/json_messages.h"

namespace zerel {

namespace {

// Byte order of keys. Keys mostly differ in their first byte, which is
// compared before memcmp is called.
bool key_less(std::string_view a, std::string_view b) {
    const size_t n = std::min(a.size(), b.size());
    if (n != 0 && a[0] != b[0]) return static_cast<unsigned char>(a[0]) < static_cast<unsigned char>(b[0]);
    const int c = std::memcmp(a.data(), b.data(), n);
    return c < 0 || (c == 0 && a.size() < b.size());
}

// The first eight key bytes as a big-endian number (zeros past the end).
uint64_t key_prefix(std::string_view key) {
    uint64_t prefix = 0;
    if (key.size() >= 8) {
        std::memcpy(&prefix, key.data(), 8);
        return std::endian::native == std::endian::little ? __builtin_bswap64(prefix) : prefix;
    }
    for (size_t k = 0; k < key.size(); ++k)
        prefix |= uint64_t{static_cast<unsigned char>(key[k])} << (56 - 8 * k);
    return prefix;
}

// A key's place in the sort: the first eight key bytes as a big-endian
// number order most keys with one integer comparison; equal prefixes fall
// back to the whole keys.
struct KeyEntry {
    uint64_t prefix;
    uint32_t index;
};

// Sorts `order` (count entries) stably by key, `key_of(index)` giving the
// whole key: an insertion sort for the few keys records have, a stable sort
// beyond that. Equal keys end adjacent, in input order.
template <typename KeyOf>
void sort_keys(KeyEntry* order, size_t count, KeyOf key_of) {
    auto less = [&key_of](const KeyEntry& a, const KeyEntry& b) {
        if (a.prefix != b.prefix) return a.prefix < b.prefix;
        return key_less(key_of(a.index), key_of(b.index));
    };
    if (count <= 32) {
        for (size_t i = 1; i < count; ++i) {
            const KeyEntry moving = order[i];
            size_t j = i;
            for (; j > 0 && less(moving, order[j - 1]); --j) order[j] = order[j - 1];
            order[j] = moving;
        }
    } else {
        std::stable_sort(order, order + count, less);
    }
}

// Of equal keys (adjacent after sort_keys) only the last one stays.
template <typename KeyOf>
bool superseded(const KeyEntry* order, size_t i, size_t count, KeyOf key_of) {
    return i + 1 < count && order[i].prefix == order[i + 1].prefix &&
           key_of(order[i].index) == key_of(order[i + 1].index);
}

}  // namespace

JsonMap JsonMap::from_members(std::vector<JsonMember> members) {
    // Members already in order, each key once, are kept as they are.
    bool ordered = true;
    for (size_t i = 1; i < members.size() && ordered; ++i)
        ordered = key_less(members[i - 1].key, members[i].key);
    if (!ordered) return from_range(members.data(), members.data() + members.size());
    JsonMap map;
    map.members_ = Members(std::make_move_iterator(members.begin()), std::make_move_iterator(members.end()));
    return map;
}

JsonMap JsonMap::from_range(JsonMember* first, JsonMember* last) {
    const size_t count = static_cast<size_t>(last - first);
    KeyEntry few[32];
    std::vector<KeyEntry> many(count > 32 ? count : 0);
    KeyEntry* order = count > 32 ? many.data() : few;
    for (size_t i = 0; i < count; ++i)
        order[i] = KeyEntry{key_prefix(first[i].key), static_cast<uint32_t>(i)};
    auto key_of = [first](uint32_t index) { return std::string_view(first[index].key); };
    sort_keys(order, count, key_of);
    JsonMap map;
    map.members_.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        if (superseded(order, i, count, key_of)) continue;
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

JsonValue& JsonMap::insert_or_assign(JsonKey key, JsonValue value) {
    auto it = std::lower_bound(members_.begin(), members_.end(), key.view(),
                               [](const JsonMember& m, std::string_view k) { return m.key.view() < k; });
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
    // The source's kind, just read: this value's was only now stored.
    switch (other.kind_) {
        case Kind::kString:
            // The string block has one owner: the moved-from value is a null.
            string_ = other.string_;
            other.kind_ = Kind::kNull;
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
            string_ = new_string(*other.string_);
            break;
        case Kind::kArray:
            new (&array_) JsonArray(other.array_);
            break;
        default:
            new (&object_) JsonMap(other.object_);
    }
}

namespace {

// What a value's death reads first: a long string's bytes, or a
// container's last entry (entries die last first).
[[gnu::always_inline]] inline const void* first_read_of(const JsonValue& value) {
    switch (value.kind()) {
        case JsonValue::Kind::kString:
            return &value.as_string();
        case JsonValue::Kind::kArray:
            return value.as_array().empty() ? nullptr : &value.as_array().back();
        case JsonValue::Kind::kObject:
            return value.as_object().empty() ? nullptr : &*(value.as_object().end() - 1);
        default:
            return nullptr;
    }
}

JsonValue& value_of(JsonValue& entry) { return entry; }
JsonValue& value_of(JsonMember& entry) { return entry.value; }

// A container of more entries than this heads a tree larger than the caches.
constexpr size_t kFarEntries = 4096;
constexpr size_t kAhead = 4;  // entries between the one dying and the one fetched

}  // namespace

// A tree larger than the caches is read back from memory as it dies. Each
// step waiting for its own lines would pay every miss in turn; instead the
// entries a few places ahead and what they own are fetched while the one at
// hand dies, so the misses overlap.
template <typename Entries>
void JsonValue::destroy_far_entries(Entries& entries) noexcept {
    auto* data = entries.data();
    size_t count = entries.size();
    for (size_t i = count; i-- > 0 && count - i <= kAhead;)
        if (const void* payload = first_read_of(value_of(data[i]))) __builtin_prefetch(payload, 1);
    for (; count > 0; --count) {
        if (count > 2 * kAhead) __builtin_prefetch(&data[count - 1 - 2 * kAhead]);
        if (count > kAhead)
            if (const void* payload = first_read_of(value_of(data[count - 1 - kAhead])))
                __builtin_prefetch(payload, 1);
        // The entry's payload dies here, fetched ahead as well; the entry is then plain.
        JsonValue& value = value_of(data[count - 1]);
        if (value.owns()) {
            value.destroy_far();
            value.kind_ = Kind::kNull;
        }
        entries.pop_back();
    }
}

// Entries die last first, each container's own block after them: a tree's
// blocks go back to the store's stacks in the reverse of the order they were
// made, so the next tree takes them in that order again.
void JsonValue::destroy_far() noexcept {
    switch (kind_) {
        case Kind::kString:
            delete_string(string_);
            break;
        case Kind::kArray:
            destroy_far_entries(array_);
            array_.~JsonArray();
            break;
        default:
            destroy_far_entries(object_.members_);
            object_.~JsonMap();
    }
}

// As above; a tree in the caches skips the fetches, which would only cost it
// time, up to a container of so many entries that the tree it heads is not.
void JsonValue::destroy_owned() noexcept {
    switch (kind_) {
        case Kind::kString:
            delete_string(string_);
            break;
        case Kind::kArray:
            if (array_.size() > kFarEntries) return destroy_far();
            while (!array_.empty()) array_.pop_back();
            array_.~JsonArray();
            break;
        default:
            if (object_.members_.size() > kFarEntries) return destroy_far();
            while (!object_.members_.empty()) object_.members_.pop_back();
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
            return *string_ == *other.string_;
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
// stack; a waiting member keeps its key as a view of the input (or of the
// builder's copies of keys with escapes) and its sort prefix, so a key is
// copied once, into its place in the finished map. The stacks keep their
// room per thread between documents. The depth limit comes from the reader.
class JsonTreeBuilder {
public:
    explicit JsonTreeBuilder(JsonReader& reader) : reader_(reader) {
        Stacks& kept = kept_stacks();
        if (!kept.busy) {
            stacks_ = std::move(kept);
            kept.busy = true;
            borrowed_ = true;
        }
        stacks_.frames.reserve(JsonReader::kDepthBudget);
    }
    ~JsonTreeBuilder() {
        if (!borrowed_) return;
        Stacks& kept = kept_stacks();
        kept.busy = false;
        std::copy(std::begin(stacks_.shapes), std::end(stacks_.shapes), std::begin(kept.shapes));
        // Stacks grown by a huge document do not stay. Those of a large one
        // do: grown again for every document, they would be mapped afresh each
        // time, their pages faulted in and their contents copied at each doubling.
        const size_t stack_bytes = stacks_.values.capacity() * sizeof(JsonValue) +
                                   stacks_.members.capacity() * sizeof(WaitingMember) +
                                   stacks_.copied_keys.capacity();
        if (stack_bytes > kKeepStackBytes) return;
        stacks_.values.clear();  // after an error, values read so far die here
        stacks_.members.clear();
        stacks_.frames.clear();
        stacks_.copied_keys.clear();
        kept.values = std::move(stacks_.values);
        kept.members = std::move(stacks_.members);
        kept.frames = std::move(stacks_.frames);
        kept.copied_keys = std::move(stacks_.copied_keys);
    }
    JsonTreeBuilder(const JsonTreeBuilder&) = delete;
    JsonTreeBuilder& operator=(const JsonTreeBuilder&) = delete;

    Result<JsonValue> build() {
        JsonValue root;
        JsonValue* slot = &root;
        std::vector<Frame>& frames = stacks_.frames;
        std::vector<JsonValue>& values = stacks_.values;
        std::vector<WaitingMember>& members = stacks_.members;
        for (;;) {
            bool opened = false;
            ZEREL_TRY(read_one(*slot, opened));
            if (opened) {
                // The container's first entry comes next.
                slot = frames.back().object ? &members.back().value : &values.emplace_back();
                continue;
            }
            // Close the containers this value ended, then find the next slot.
            for (;;) {
                if (frames.empty()) return root;
                const Frame frame = frames.back();
                JsonValue closed;
                if (frame.object) {
                    if (ZEREL_TRY(open_member())) {
                        slot = &members.back().value;
                        break;
                    }
                    ZEREL_TRY(reader_.end_object());
                    new (&closed.object_) JsonMap(close_object(frame.start));
                    closed.kind_ = JsonValue::Kind::kObject;
                } else {
                    if (ZEREL_TRY(reader_.next_element())) {
                        slot = &values.emplace_back();
                        break;
                    }
                    ZEREL_TRY(reader_.end_array());
                    new (&closed.array_) JsonArray(close_array(frame.start));
                    closed.kind_ = JsonValue::Kind::kArray;
                }
                frames.pop_back();
                // The container's own slot is the last entry of its parent.
                if (frames.empty()) {
                    root.relocate_from(closed);
                } else if (frames.back().object) {
                    members.back().value.relocate_from(closed);
                } else {
                    values.back().relocate_from(closed);
                }
            }
        }
    }

private:
    static constexpr size_t kKeepStackBytes = size_t{8} << 20;

    // Builds a member's key in its place: no key is moved.
    struct KeyText {
        std::string_view text;
        operator JsonKey() const { return JsonKey(text); }
    };
    struct Frame {
        bool object;
        size_t start;
    };
    struct WaitingMember {
        const char* key;  // in the input, or null: then at `copied_at` in copied_keys
        size_t copied_at;
        size_t size;
        uint64_t prefix;
        JsonValue value;
    };
    // Records repeat their keys: an object whose key prefixes (all distinct)
    // match a shape met before takes that shape's order without sorting.
    static constexpr size_t kShapeKeys = 16;
    static constexpr int kShapeSlotBits = 3;
    struct Shape {
        size_t count = 0;
        uint64_t prefixes[kShapeKeys];
        uint8_t order[kShapeKeys];
    };
    struct Stacks {
        Shape shapes[size_t{1} << kShapeSlotBits];
        std::vector<Frame> frames;
        std::vector<JsonValue> values;
        std::vector<WaitingMember> members;
        std::string copied_keys;
        bool busy = false;  // a builder on this thread holds them
    };
    static Stacks& kept_stacks() {
        thread_local Stacks stacks;
        return stacks;
    }

    // Most names fit the string's own buffer. The library copies them with a
    // call to memcpy, which costs more than the few bytes themselves; a
    // counted iterator makes it copy them in line, byte by byte.
    static std::string* copy_text(std::string_view text) {
        if (text.size() > 15) return JsonValue::new_string(text);
        const auto size = static_cast<std::ptrdiff_t>(text.size());
        return JsonValue::new_string(std::counted_iterator(text.data(), size),
                                     std::counted_iterator(text.data() + size, std::ptrdiff_t{0}));
    }

    std::string_view key_of(const WaitingMember& member) const {
        const char* data = member.key != nullptr ? member.key : stacks_.copied_keys.data() + member.copied_at;
        return std::string_view(data, member.size);
    }

    JsonMap close_object(size_t start) {
        std::vector<WaitingMember>& members = stacks_.members;
        const size_t count = members.size() - start;
        WaitingMember* first = members.data() + start;
        JsonMap map;
        map.members_.reserve(count);
        auto take = [this, &map](WaitingMember& from) {
            map.members_.emplace_back(KeyText{key_of(from)}).value.relocate_from(from.value);
        };
        Shape* shape = nullptr;
        if (count >= 2 && count <= kShapeKeys) {
            shape = &stacks_.shapes[(first[0].prefix * 0x9E3779B97F4A7C15u + count) >> (64 - kShapeSlotBits)];
            if (shape->count == count &&
                std::equal(first, first + count, shape->prefixes,
                           [](const WaitingMember& m, uint64_t p) { return m.prefix == p; })) {
                for (size_t i = 0; i < count; ++i) take(first[shape->order[i]]);
                members.erase(members.begin() + static_cast<std::ptrdiff_t>(start), members.end());
                return map;
            }
        }
        KeyEntry few[32];
        std::vector<KeyEntry> many(count > 32 ? count : 0);
        KeyEntry* order = count > 32 ? many.data() : few;
        for (size_t i = 0; i < count; ++i) order[i] = KeyEntry{first[i].prefix, static_cast<uint32_t>(i)};
        auto key_at = [this, first](uint32_t index) { return key_of(first[index]); };
        sort_keys(order, count, key_at);
        bool distinct = true;
        for (size_t i = 0; i < count; ++i) {
            if (i + 1 < count && order[i].prefix == order[i + 1].prefix) {
                distinct = false;
                if (key_at(order[i].index) == key_at(order[i + 1].index)) continue;
            }
            take(first[order[i].index]);
        }
        if (shape != nullptr && distinct) {
            shape->count = count;
            for (size_t i = 0; i < count; ++i) {
                shape->prefixes[i] = first[i].prefix;
                shape->order[i] = static_cast<uint8_t>(order[i].index);
            }
        }
        // Superseded values still own their memory; the moved ones are nulls.
        members.erase(members.begin() + static_cast<std::ptrdiff_t>(start), members.end());
        return map;
    }

    JsonArray close_array(size_t start) {
        std::vector<JsonValue>& values = stacks_.values;
        JsonArray array;
        array.reserve(values.size() - start);
        for (size_t i = start; i < values.size(); ++i) array.emplace_back().relocate_from(values[i]);
        values.resize(start);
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
                // Fields are read in place: copying the whole number out of
                // the result stalls on the reader's just-made stores.
                Result<JsonNumber> read = reader_.read_number("a number");
                if (!read.ok()) return std::move(read).error();
                switch (read->kind) {
                    case JsonNumber::Kind::kUnsigned:
                        value.set_unsigned(read->unsigned_value);
                        break;
                    case JsonNumber::Kind::kNegative:
                        value.negative_ = read->negative_value;
                        value.kind_ = JsonValue::Kind::kNegative;
                        break;
                    case JsonNumber::Kind::kFloat:
                        value.float_ = read->float_value;
                        value.kind_ = JsonValue::Kind::kFloat;
                        break;
                }
                return {};
            }
            case JsonPeek::kString: {
                const std::string_view text = ZEREL_TRY(reader_.read_string());
                value.string_ = copy_text(text);
                value.kind_ = JsonValue::Kind::kString;
                return {};
            }
            case JsonPeek::kArray:
                ZEREL_TRY(reader_.begin_array("a sequence"));
                if (!ZEREL_TRY(reader_.next_element())) {
                    value = JsonValue(JsonArray{});
                    return reader_.end_array();
                }
                stacks_.frames.push_back(Frame{false, stacks_.values.size()});
                opened = true;
                return {};
            case JsonPeek::kObject: {
                ZEREL_TRY(reader_.begin_object("a map"));
                const size_t start = stacks_.members.size();
                if (!ZEREL_TRY(open_member())) {
                    value = JsonValue(JsonMap{});
                    return reader_.end_object();
                }
                stacks_.frames.push_back(Frame{true, start});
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
        WaitingMember& member = stacks_.members.emplace_back();
        member.size = key.size();
        member.prefix = key_prefix(key);
        if (reader_.in_input(key)) {
            member.key = key.data();
        } else {
            // Unescaped keys live in the reader until its next read.
            member.key = nullptr;
            member.copied_at = stacks_.copied_keys.size();
            stacks_.copied_keys.append(key);
        }
        ZEREL_TRY(reader_.read_colon());
        return true;
    }

    JsonReader& reader_;
    Stacks stacks_;
    bool borrowed_ = false;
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

Result<JsonValue> parse_json_bytes_nearest(std::string_view bytes) {
    JsonReader reader = JsonReader::bytes(bytes);
    reader.read_nearest_floats();
    return parse_document(std::move(reader));
}

Result<JsonValue> parse_json_bytes(std::string_view bytes) {
    return parse_document(JsonReader::bytes(bytes));
}

namespace {

// One value and what it holds; the reader's level budget bounds the recursion.
Status check_value_keys(JsonReader& reader) {
    switch (reader.peek()) {
        case JsonPeek::kObject: {
            ZEREL_TRY(reader.begin_object("a map"));
            // Records have a few dozen keys; a map of many is searched through a set.
            std::vector<std::string> seen;
            std::unordered_set<std::string> many;
            std::string_view key;
            while (ZEREL_TRY(reader.next_key(key))) {
                const bool repeated = many.empty() ? std::find(seen.begin(), seen.end(), key) != seen.end()
                                                   : many.contains(std::string(key));
                if (repeated) return reader.error_here(duplicate_field_message(key));
                if (!many.empty() || seen.size() == 32) {
                    if (many.empty()) many.insert(seen.begin(), seen.end());
                    many.emplace(key);
                } else {
                    seen.emplace_back(key);
                }
                ZEREL_TRY(reader.read_colon());
                ZEREL_TRY(check_value_keys(reader));
            }
            return reader.end_object();
        }
        case JsonPeek::kArray:
            ZEREL_TRY(reader.begin_array("a sequence"));
            while (ZEREL_TRY(reader.next_element())) ZEREL_TRY(check_value_keys(reader));
            return reader.end_array();
        default:
            return reader.skip_value();
    }
}

}  // namespace

Status check_unique_keys(std::string_view bytes) {
    JsonReader reader = JsonReader::bytes(bytes);
    ZEREL_TRY(check_value_keys(reader));
    return reader.finish();
}

std::optional<double> json_number(const JsonValue& value) {
    switch (value.kind()) {
        case JsonValue::Kind::kUnsigned:
            return static_cast<double>(value.as_unsigned());
        case JsonValue::Kind::kNegative:
            return static_cast<double>(value.as_negative());
        case JsonValue::Kind::kFloat:
            return value.as_float();
        default:
            return std::nullopt;
    }
}

}  // namespace zerel
