// The record source over a JSON value tree.
#include "core/records/value/json_value_source.h"

#include "core/json/json_messages.h"
#include "core/json/json_reader.h"

namespace zerel {

namespace {
// Walks a JSON tree by moving one pointer, current_, through it, while a stack of frames holds
// each open container and the index of its next entry. A begin call checks the kind of the current
// value and pushes a frame; next_key or next_element then hands out the entries and pops that
// frame itself when it answers false. After next_key the value waits in member_ until
// enter_member_value makes it current. Strings and whole values are moved out as they are read, so
// such a value can be read once.
constexpr std::string_view kFewerElements = "fewer elements in array";
constexpr std::string_view kSingleKey = "map with a single key";

// Frames are pushed for objects and arrays alone, so whatever is not an object here is an array.
size_t container_size(const JsonValue& container) {
    return container.kind() == JsonValue::Kind::kObject ? container.as_object().size()
                                                        : container.as_array().size();
}
}  // namespace

// Describes the value at current_, so it has to be built while current_ still points at the
// offending value.
Error JsonValueSource::invalid_type(std::string_view expected) const {
    return Error(invalid_type_message(describe_found(*current_), expected));
}

// A record may be an object, read on with next_key, or an array, read on with next_element; the
// returned form tells the caller which. An empty container is accepted here, and the first request
// for an entry ends it.
Result<RecordSource::Form> JsonValueSource::begin_record(std::string_view expected) {
    switch (current_->kind()) {
        case JsonValue::Kind::kObject:
            frames_.push_back({current_, 0});
            return Form::Object;
        case JsonValue::Kind::kArray:
            frames_.push_back({current_, 0});
            return Form::Array;
        default:
            return invalid_type(expected);
    }
}

Status JsonValueSource::begin_sequence(std::string_view expected) {
    if (current_->kind() != JsonValue::Kind::kArray) return invalid_type(expected);
    frames_.push_back({current_, 0});
    return {};
}

Status JsonValueSource::begin_map(std::string_view expected) {
    if (current_->kind() != JsonValue::Kind::kObject) return invalid_type(expected);
    frames_.push_back({current_, 0});
    return {};
}

Result<bool> JsonValueSource::next_key(std::string_view& key) {
    Frame& frame = frames_.back();
    JsonMap& map = frame.container->as_object();
    if (frame.next == map.size()) {
        frames_.pop_back();
        return false;
    }
    // The index moves on before the value is looked at, so a member counts as passed whether it is
    // entered or skipped. With two members, the third call finds next equal to 2 and closes the
    // frame.
    JsonMember& member = *(map.begin() + static_cast<std::ptrdiff_t>(frame.next++));
    key = member.key;
    member_ = &member.value;
    return true;
}

// Has to run before another key is fetched, at any depth, because next_key overwrites member_.
Status JsonValueSource::enter_member_value() {
    current_ = member_;
    return {};
}

// Nothing is left to do: next_key has already stepped past the member, and its value stays unread
// in the tree.
Status JsonValueSource::skip_member_value() { return {}; }

Result<bool> JsonValueSource::next_integer_key(uint64_t& key, uint64_t max, std::string_view expected) {
    std::string_view text;
    const bool more = ZEREL_TRY(next_key(text));
    if (!more) return false;
    // The key's own text is read as a JSON number, so its number errors carry
    // line 1 and the column within the key.
    const Error not_a_number("invalid value: expected key to be a number in quotes");
    // Empty text, a leading blank or a letter is refused before the reader sees it. A leading '-'
    // is let through, which leaves a negative key for read_unsigned to judge.
    if (text.empty() || !(text[0] == '-' || (text[0] >= '0' && text[0] <= '9'))) return not_a_number;
    JsonReader reader = JsonReader::text(text);
    const uint64_t value = ZEREL_TRY(reader.read_unsigned(max, expected));
    // The number has to fill the whole key: if the reader stops at offset 2 of a 3-character key,
    // the key is refused and the caller's variable stays unchanged.
    if (reader.offset() != text.size()) return not_a_number;
    key = value;
    return true;
}

// Makes the element current at once, so unlike a member it needs no separate step before it is
// read.
Result<bool> JsonValueSource::next_element() {
    Frame& frame = frames_.back();
    JsonArray& array = frame.container->as_array();
    if (frame.next == array.size()) {
        frames_.pop_back();
        return false;
    }
    current_ = &array[frame.next++];
    return true;
}

// Counts the whole innermost container, elements already handed out included.
size_t JsonValueSource::sequence_length() const { return container_size(*frames_.back().container); }

// For a caller that stops without asking past the last element. Once next_element has answered
// false the frame is gone, and calling this would pop the enclosing one. With 3 of 4 elements
// taken, 3 < 4 gives an error that reports the full length, 4.
Status JsonValueSource::end_sequence() {
    const Frame frame = frames_.back();
    frames_.pop_back();
    const size_t size = container_size(*frame.container);
    if (frame.next < size) return Error(invalid_length_message(size, kFewerElements));
    return {};
}

Error JsonValueSource::error_here(std::string message) { return Error(std::move(message)); }

Error JsonValueSource::error_in_object(std::string message) { return Error(std::move(message)); }

// Only tests the value: current_ stays put, so a value that is not null can still be read next.
Result<bool> JsonValueSource::take_null() { return current_->is_null(); }

// Integers are accepted as well as floats, and the narrowing may round: 16777217 becomes 16777216.
Status JsonValueSource::read_f32(float& out) {
    switch (current_->kind()) {
        case JsonValue::Kind::kUnsigned:
            out = static_cast<float>(current_->as_unsigned());
            return {};
        case JsonValue::Kind::kNegative:
            out = static_cast<float>(current_->as_negative());
            return {};
        case JsonValue::Kind::kFloat:
            out = static_cast<float>(current_->as_float());
            return {};
        default:
            return invalid_type("f32");
    }
}

Status JsonValueSource::read_bool(bool& out) {
    if (current_->kind() != JsonValue::Kind::kBool) return invalid_type("a boolean");
    out = current_->as_bool();
    return {};
}

Status JsonValueSource::read_string(std::string& out) {
    if (current_->kind() != JsonValue::Kind::kString) return invalid_type("a string");
    out = std::move(current_->as_string());
    return {};
}

Status JsonValueSource::read_unsigned(uint64_t& out, uint64_t max, std::string_view expected) {
    switch (current_->kind()) {
        case JsonValue::Kind::kUnsigned:
            if (current_->as_unsigned() > max)
                return Error(invalid_value_message(describe_unsigned(current_->as_unsigned()), expected));
            out = current_->as_unsigned();
            return {};
        // A negative number is an integer of the wrong size, so the error is an invalid value, not
        // an invalid type.
        case JsonValue::Kind::kNegative:
            return Error(invalid_value_message(describe_negative(current_->as_negative()), expected));
        default:
            return invalid_type(expected);
    }
}

Status JsonValueSource::read_signed(int64_t& out, int64_t min, int64_t max, std::string_view expected) {
    switch (current_->kind()) {
        case JsonValue::Kind::kUnsigned:
            // Compared as unsigned, so 9223372036854775808, one above the int64_t range, is
            // refused before the cast below could change it. This relies on max not being
            // negative.
            if (current_->as_unsigned() > static_cast<uint64_t>(max))
                return Error(invalid_value_message(describe_unsigned(current_->as_unsigned()), expected));
            out = static_cast<int64_t>(current_->as_unsigned());
            return {};
        case JsonValue::Kind::kNegative:
            if (current_->as_negative() < min)
                return Error(invalid_value_message(describe_negative(current_->as_negative()), expected));
            out = current_->as_negative();
            return {};
        default:
            return invalid_type(expected);
    }
}

Status JsonValueSource::read_json_value(JsonValue& out) {
    out = std::move(*current_);
    return {};
}

Result<RecordSource::Variant> JsonValueSource::begin_variant() {
    switch (current_->kind()) {
        case JsonValue::Kind::kString:
            // The name form pushes no frame, so end_variant must not follow it.
            return Variant{current_->as_string(), false};
        case JsonValue::Kind::kObject: {
            // The number of members is checked before the name.
            if (current_->as_object().size() != 1) return Error(invalid_value_message("map", kSingleKey));
            frames_.push_back({current_, 0});
            std::string_view name;
            // The size test above guarantees a member, so the answer is dropped. The call sets
            // member_ but leaves current_ on the map; the caller still has to enter the value.
            ZEREL_TRY(next_key(name));
            return Variant{name, true};
        }
        default:
            return invalid_type("string or map");
    }
}

Status JsonValueSource::read_unit() {
    if (!current_->is_null()) return invalid_type("unit");
    return {};
}

// Closes the map form, whose frame is still open because next_key was asked just once.
Status JsonValueSource::end_variant() {
    frames_.pop_back();
    return {};
}

}  // namespace zerel
