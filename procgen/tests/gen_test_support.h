// Helpers of the generator record tests: JSON values from text, and a reader's
// outcome as "ok" or its message, for tables of cases.
#pragma once

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "core/json/json_value.h"

namespace zerel::gen_test {

inline JsonValue parse(std::string_view text) {
    Result<JsonValue> value = parse_json_text(text);
    EXPECT_TRUE(value) << text;
    return value ? std::move(value).value() : JsonValue();
}

// "ok", or the message of reading `text`, parsed into a value, with `Read`.
template <auto Read>
std::string outcome(std::string_view text) {
    auto result = Read(parse(text));
    return result ? "ok" : result.error().message();
}

struct Case {
    std::string (*read)(std::string_view);
    std::string input;
    std::string expected;
};

inline void run(std::span<const Case> cases) {
    for (const Case& c : cases) EXPECT_EQ(c.read(c.input), c.expected) << c.input;
}

// The value a read gives; the test fails when the read fails.
template <auto Read>
auto value_of(std::string_view text) {
    auto result = Read(parse(text));
    EXPECT_TRUE(result) << text << ": " << (result ? "" : result.error().message());
    using T = std::remove_cvref_t<decltype(*result)>;
    return result ? std::move(result).value() : T{};
}

}  // namespace zerel::gen_test
