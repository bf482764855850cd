// The compact and pretty JSON layouts.
#include "core/json/json_writer.h"

#include "core/json/json_text.h"
#include "core/json/json_value.h"

namespace zerel {

JsonWriter::JsonWriter(std::string& out, JsonLayout layout, int depth)
    : out_(out), layout_(layout), base_depth_(depth) {
    levels_.reserve(16);
}

void JsonWriter::new_line(int depth) {
    // A line feed and up to 63 levels of indent in one append.
    static constexpr char kIndent[] =
        "\n                                                                "
        "                                                              ";
    const size_t width = static_cast<size_t>(2 * depth);
    if (width < sizeof(kIndent) - 1) {
        out_.append(kIndent, width + 1);
    } else {
        out_.push_back('\n');
        out_.append(width, ' ');
    }
}

// Array elements are separated and, when pretty, put on their own lines;
// a value after a key follows the key directly.
void JsonWriter::before_value() {
    if (levels_.empty() || !levels_.back().array) return;
    Level& level = levels_.back();
    if (!level.empty) out_.push_back(',');
    level.empty = false;
    if (layout_ == JsonLayout::kPretty) new_line(base_depth_ + static_cast<int>(levels_.size()));
}

void JsonWriter::key(std::string_view key) {
    Level& level = levels_.back();
    if (!level.empty) out_.push_back(',');
    level.empty = false;
    if (layout_ == JsonLayout::kPretty) new_line(base_depth_ + static_cast<int>(levels_.size()));
    append_json_string(out_, key);
    if (layout_ == JsonLayout::kPretty) {
        out_.append(": ", 2);
    } else {
        out_.push_back(':');
    }
}

void JsonWriter::begin_object() {
    before_value();
    out_.push_back('{');
    levels_.push_back(Level{false, true});
}

void JsonWriter::begin_array() {
    before_value();
    out_.push_back('[');
    levels_.push_back(Level{true, true});
}

void JsonWriter::end_object() {
    const bool empty = levels_.back().empty;
    levels_.pop_back();
    if (!empty && layout_ == JsonLayout::kPretty) new_line(base_depth_ + static_cast<int>(levels_.size()));
    out_.push_back('}');
}

void JsonWriter::end_array() {
    const bool empty = levels_.back().empty;
    levels_.pop_back();
    if (!empty && layout_ == JsonLayout::kPretty) new_line(base_depth_ + static_cast<int>(levels_.size()));
    out_.push_back(']');
}

void JsonWriter::null_value() {
    before_value();
    out_.append("null");
}

void JsonWriter::bool_value(bool value) {
    before_value();
    out_.append(value ? "true" : "false");
}

void JsonWriter::unsigned_value(uint64_t value) {
    before_value();
    append_unsigned(out_, value);
}

void JsonWriter::signed_value(int64_t value) {
    before_value();
    append_signed(out_, value);
}

void JsonWriter::record_float(float value) {
    before_value();
    append_record_float(out_, value);
}

void JsonWriter::value_float(double value) {
    before_value();
    append_value_float(out_, value);
}

void JsonWriter::string_value(std::string_view value) {
    before_value();
    append_json_string(out_, value);
}

void JsonWriter::json_value(const JsonValue& value) {
    switch (value.kind()) {
        case JsonValue::Kind::kNull:
            null_value();
            return;
        case JsonValue::Kind::kBool:
            bool_value(value.as_bool());
            return;
        case JsonValue::Kind::kUnsigned:
            unsigned_value(value.as_unsigned());
            return;
        case JsonValue::Kind::kNegative:
            signed_value(value.as_negative());
            return;
        case JsonValue::Kind::kFloat:
            value_float(value.as_float());
            return;
        case JsonValue::Kind::kString:
            string_value(value.as_string());
            return;
        case JsonValue::Kind::kArray:
            begin_array();
            for (const JsonValue& element : value.as_array()) json_value(element);
            end_array();
            return;
        case JsonValue::Kind::kObject:
            begin_object();
            for (const JsonMember& member : value.as_object()) {
                key(member.key);
                json_value(member.value);
            }
            end_object();
            return;
    }
}

std::string json_to_pretty_text(const JsonValue& value) {
    std::string out;
    JsonWriter(out, JsonLayout::kPretty).json_value(value);
    return out;
}

std::string json_to_compact_text(const JsonValue& value) {
    std::string out;
    JsonWriter(out, JsonLayout::kCompact).json_value(value);
    return out;
}

}  // namespace zerel
