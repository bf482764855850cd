// The JSON test suite (test_parsing): every y_ file is accepted, every n_ file
// refused with an error; what each i_ file does is pinned below.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "core/fs/read_file.h"
#include "core/json/json_reader.h"
#include "core/json/json_value.h"

namespace zerel {
namespace {

namespace fs = std::filesystem;

fs::path suite_folder() {
    return fs::path(ZEREL_SOURCE_DIR) / ".." / "shared" / "testdata" / "json-test-suite" / "test_parsing";
}

// Outcome of reading a whole file on the bytes road: "ok" or the error.
std::string suite_outcome(const std::string& bytes) {
    Result<JsonValue> value = parse_json_bytes(bytes);
    return value.ok() ? "ok" : value.error().message();
}

TEST(JsonTestSuite, AcceptsRefusesAndPinsTheRest) {
    const fs::path folder = suite_folder();
    if (!fs::is_directory(folder)) GTEST_SKIP() << "no test suite at " << folder;

    // Implementation-defined files: huge exponents are out of range (tiny ones
    // are zero), integers beyond 64 bits become floats, surrogate and UTF-8
    // faults are refused, byte order marks are not whitespace, and the depth
    // limit stops 500 nested arrays.
    const std::map<std::string, std::string> implementation_defined = {
        {"i_number_double_huge_neg_exp.json", "ok"},
        {"i_number_huge_exp.json", "number out of range at line 1 column 17"},
        {"i_number_neg_int_huge_exp.json", "number out of range at line 1 column 9"},
        {"i_number_pos_double_huge_exp.json", "number out of range at line 1 column 10"},
        {"i_number_real_neg_overflow.json", "number out of range at line 1 column 15"},
        {"i_number_real_pos_overflow.json", "number out of range at line 1 column 14"},
        {"i_number_real_underflow.json", "ok"},
        {"i_number_too_big_neg_int.json", "ok"},
        {"i_number_too_big_pos_int.json", "ok"},
        {"i_number_very_big_negative_int.json", "ok"},
        {"i_object_key_lone_2nd_surrogate.json", "invalid unicode code point at line 1 column 8"},
        {"i_string_1st_surrogate_but_2nd_missing.json",
         "lone leading surrogate in hex escape at line 1 column 9"},
        {"i_string_1st_valid_surrogate_2nd_invalid.json",
         "lone leading surrogate in hex escape at line 1 column 14"},
        {"i_string_UTF-16LE_with_BOM.json", "expected value at line 1 column 1"},
        {"i_string_UTF-8_invalid_sequence.json", "invalid unicode code point at line 1 column 8"},
        {"i_string_UTF8_surrogate_U+D800.json", "invalid unicode code point at line 1 column 4"},
        {"i_string_incomplete_surrogate_and_escape_valid.json",
         "lone leading surrogate in hex escape at line 1 column 10"},
        {"i_string_incomplete_surrogate_pair.json", "invalid unicode code point at line 1 column 8"},
        {"i_string_incomplete_surrogates_escape_valid.json",
         "lone leading surrogate in hex escape at line 1 column 14"},
        {"i_string_invalid_lonely_surrogate.json", "lone leading surrogate in hex escape at line 1 column 9"},
        {"i_string_invalid_surrogate.json", "lone leading surrogate in hex escape at line 1 column 9"},
        {"i_string_invalid_utf-8.json", "invalid unicode code point at line 1 column 3"},
        {"i_string_inverted_surrogates_U+1D11E.json", "invalid unicode code point at line 1 column 8"},
        {"i_string_iso_latin_1.json", "invalid unicode code point at line 1 column 4"},
        {"i_string_lone_second_surrogate.json", "invalid unicode code point at line 1 column 8"},
        {"i_string_lone_utf8_continuation_byte.json", "invalid unicode code point at line 1 column 3"},
        {"i_string_not_in_unicode_range.json", "invalid unicode code point at line 1 column 4"},
        {"i_string_overlong_sequence_2_bytes.json", "invalid unicode code point at line 1 column 3"},
        {"i_string_overlong_sequence_6_bytes.json", "invalid unicode code point at line 1 column 3"},
        {"i_string_overlong_sequence_6_bytes_null.json", "invalid unicode code point at line 1 column 3"},
        {"i_string_truncated-utf-8.json", "invalid unicode code point at line 1 column 4"},
        {"i_string_utf16BE_no_BOM.json", "expected value at line 1 column 1"},
        {"i_string_utf16LE_no_BOM.json", "expected value at line 1 column 2"},
        {"i_structure_500_nested_arrays.json", "recursion limit exceeded at line 1 column 128"},
        {"i_structure_UTF-8_BOM_empty_object.json", "expected value at line 1 column 1"},
    };

    int accepted = 0, refused = 0, pinned = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        const std::string bytes = read_file_limited(entry.path(), kMiB).value_or("");
        const std::string result = suite_outcome(bytes);
        // Skipping must agree with reading on whether the input is valid.
        JsonReader skipper = JsonReader::bytes(bytes);
        Status skipped = skipper.skip_value();
        if (skipped.ok()) skipped = skipper.finish();
        if (name.starts_with("y_")) {
            EXPECT_EQ(result, "ok") << name;
            EXPECT_TRUE(skipped.ok()) << name;
            ++accepted;
        } else if (name.starts_with("n_")) {
            EXPECT_NE(result, "ok") << name;
            EXPECT_FALSE(skipped.ok()) << name;
            ++refused;
        } else if (name.starts_with("i_")) {
            auto it = implementation_defined.find(name);
            ASSERT_NE(it, implementation_defined.end()) << name << " gives " << result;
            EXPECT_EQ(result, it->second) << name;
            ++pinned;
        }
    }
    EXPECT_EQ(pinned, static_cast<int>(implementation_defined.size()));
    EXPECT_GT(accepted, 0);
    EXPECT_GT(refused, 0);
}

}  // namespace
}  // namespace zerel
