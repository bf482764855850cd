// JsonWriter: writes JSON into a growing byte buffer in the compact layout
// (no whitespace at all) or the pretty layout (every entry and element on its
// own line, two spaces per level, "key": value, empty containers as {} and []).
//
//   std::string out;
//   JsonWriter w(out, JsonLayout::kPretty);
//   w.begin_object();
//   w.key("position"); w.begin_array(); w.record_float(0.1f); ... w.end_array();
//   w.end_object();
//
// A record writer nested inside a document starts at the depth of its key's
// line (`JsonWriter(out, layout, depth)`), so its closing brace lines up.
// Writers never fail and never check values.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zerel {

class JsonValue;

enum class JsonLayout : uint8_t { kCompact, kPretty };

class JsonWriter {
public:
    JsonWriter(std::string& out, JsonLayout layout, int depth = 0);

    void begin_object();
    void end_object();
    void begin_array();
    void end_array();
    void key(std::string_view key);

    void null_value();
    void bool_value(bool value);
    void unsigned_value(uint64_t value);
    void signed_value(int64_t value);
    // A 32-bit float field of a record: shortest f32 text, null when not finite.
    void record_float(float value);
    // A float of a value tree: shortest f64 text, null when not finite.
    void value_float(double value);
    void string_value(std::string_view value);
    // A whole tree; object members in key byte order.
    void json_value(const JsonValue& value);

    std::string& out() { return out_; }

private:
    // The scratch of one append: a separator with up to kEntryIndentMax spaces of indent (plus
    // eight written past them), then a key or scalar of at most kScalarMax bytes.
    static constexpr size_t kEntryIndentMax = 160;
    static constexpr size_t kShortText = 40;  // escaped, a string takes at most 6 bytes a byte, plus quotes
    static constexpr size_t kScalarMax = 6 * kShortText + 4;
    static constexpr size_t kScratch = 2 + kEntryIndentMax + 8 + kScalarMax;

    void before_value();
    void new_line(int depth);
    char* entry_start(char* at);
    template <typename Write>
    void scalar(Write&& write);

    struct Level {
        bool array;
        bool empty;
    };
    std::string& out_;
    JsonLayout layout_;
    int base_depth_;
    std::vector<Level> levels_;
};

std::string json_to_pretty_text(const JsonValue& value);
std::string json_to_compact_text(const JsonValue& value);

}  // namespace zerel
