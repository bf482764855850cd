// The compact and pretty JSON layouts.
#include "core/json/json_writer.h"

#include <algorithm>
#include <charconv>
#include <cstring>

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

// What comes before an entry, written at `at`: the comma after the previous
// entry and, when pretty, the line break and indent of the level. Answers the
// end, or null when the indent is deeper than kEntryIndentMax.
char* JsonWriter::entry_start(char* at) {
    const bool pretty = layout_ == JsonLayout::kPretty;
    const size_t width =
        pretty ? static_cast<size_t>(2 * (base_depth_ + static_cast<int>(levels_.size()))) : 0;
    if (width > kEntryIndentMax) return nullptr;
    Level& level = levels_.back();
    *at = ',';
    at += level.empty ? 0 : 1;
    level.empty = false;
    if (!pretty) return at;
    *at++ = '\n';
    // Eight spaces at a time: the scratch has room past the indent.
    for (size_t i = 0; i < width; i += 8) std::memcpy(at + i, "        ", 8);
    return at + width;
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
    // Separator, indent and key in one append where they fit the scratch.
    char scratch[kScratch];
    if (key.size() <= kShortText) {
        if (char* at = entry_start(scratch)) {
            at = write_json_string(at, key);
            *at++ = ':';
            if (layout_ == JsonLayout::kPretty) *at++ = ' ';
            out_.append(scratch, at);
            return;
        }
    }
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

// A scalar of at most kScalarMax bytes, written by `write` at a pointer: with
// its separator in one append.
template <typename Write>
void JsonWriter::scalar(Write&& write) {
    char scratch[kScratch];
    char* at = scratch;
    if (!levels_.empty() && levels_.back().array) {
        at = entry_start(scratch);
        if (at == nullptr) {
            before_value();
            at = scratch;
        }
    }
    out_.append(scratch, write(at));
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
    scalar([](char* at) { return std::copy_n("null", 4, at); });
}

void JsonWriter::bool_value(bool value) {
    scalar([value](char* at) { return value ? std::copy_n("true", 4, at) : std::copy_n("false", 5, at); });
}

void JsonWriter::unsigned_value(uint64_t value) {
    scalar([value](char* at) { return std::to_chars(at, at + 24, value).ptr; });
}

void JsonWriter::signed_value(int64_t value) {
    scalar([value](char* at) { return std::to_chars(at, at + 24, value).ptr; });
}

void JsonWriter::record_float(float value) {
    scalar([value](char* at) { return write_record_float(at, value); });
}

void JsonWriter::value_float(double value) {
    scalar([value](char* at) { return write_value_float(at, value); });
}

void JsonWriter::string_value(std::string_view value) {
    if (value.size() <= kShortText) {
        scalar([value](char* at) { return write_json_string(at, value); });
        return;
    }
    before_value();
    append_json_string(out_, value);
}

namespace {

// Writes a whole tree. Its shape is known, so no levels are kept; the text
// gathers in a local buffer and reaches the output string in large appends.
class TreeText {
public:
    TreeText(std::string& out, bool pretty) : out_(out), pretty_(pretty) {}
    ~TreeText() { flush(); }

    void value(const JsonValue& value, int depth) {
        switch (value.kind()) {
            case JsonValue::Kind::kNull:
                return literal("null", 4);
            case JsonValue::Kind::kBool:
                return value.as_bool() ? literal("true", 4) : literal("false", 5);
            case JsonValue::Kind::kUnsigned:
                at_ = std::to_chars(room(24), end_, value.as_unsigned()).ptr;
                return;
            case JsonValue::Kind::kNegative:
                at_ = std::to_chars(room(24), end_, value.as_negative()).ptr;
                return;
            case JsonValue::Kind::kFloat:
                at_ = write_value_float(room(kFloatTextMax), value.as_float());
                return;
            case JsonValue::Kind::kString:
                return string(value.as_string());
            case JsonValue::Kind::kArray: {
                const JsonArray& array = value.as_array();
                if (array.empty()) return literal("[]", 2);
                put('[');
                for (const JsonValue& element : array) {
                    entry_start(&element != array.data(), depth + 1);
                    this->value(element, depth + 1);
                }
                entry_start(false, depth);
                return put(']');
            }
            case JsonValue::Kind::kObject: {
                const JsonMap& map = value.as_object();
                if (map.empty()) return literal("{}", 2);
                put('{');
                bool comma = false;
                for (const JsonMember& member : map) {
                    entry_start(comma, depth + 1);
                    comma = true;
                    string(member.key);
                    literal(": ", pretty_ ? 2 : 1);
                    this->value(member.value, depth + 1);
                }
                entry_start(false, depth);
                return put('}');
            }
        }
    }

private:
    static constexpr size_t kBuffer = 16384;

    // The write position, with at least `bytes` (below kBuffer) free.
    char* room(size_t bytes) {
        if (static_cast<size_t>(end_ - at_) <= bytes) flush();
        return at_;
    }
    void flush() {
        out_.append(buffer_, static_cast<size_t>(at_ - buffer_));
        at_ = buffer_;
    }
    void literal(const char* text, size_t size) { at_ = std::copy_n(text, size, room(size)); }
    void put(char c) {
        *room(1) = c;
        ++at_;
    }

    // Before an entry or a closing bracket: the comma after the previous
    // entry, then (pretty) a line break and the indent of `depth`, the
    // spaces eight at a time into the room past the end.
    void entry_start(bool comma, int depth) {
        size_t width = pretty_ ? static_cast<size_t>(2 * depth) : 0;
        if (width + 16 < kBuffer) {
            char* at = room(width + 16);
            *at = ',';
            at += comma;
            if (pretty_) {
                *at++ = '\n';
                for (size_t i = 0; i < width; i += 8) std::memcpy(at + i, "        ", 8);
                at += width;
            }
            at_ = at;
            return;
        }
        if (comma) put(',');
        put('\n');
        while (width > 0) {
            const size_t step = std::min(width, kBuffer / 2);
            at_ = std::fill_n(room(step), step, ' ');
            width -= step;
        }
    }

    void string(std::string_view text) {
        // Each byte takes at most six; longer strings go the general way.
        if (text.size() > (kBuffer - 8) / 6) {
            flush();
            append_json_string(out_, text);
            return;
        }
        at_ = write_json_string(room(text.size() * 6 + 2), text);
    }

    std::string& out_;
    const bool pretty_;
    char buffer_[kBuffer];
    char* at_ = buffer_;
    char* const end_ = buffer_ + kBuffer;
};

}  // namespace

void JsonWriter::json_value(const JsonValue& value) {
    before_value();
    TreeText(out_, layout_ == JsonLayout::kPretty)
        .value(value, base_depth_ + static_cast<int>(levels_.size()));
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
