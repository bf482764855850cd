// Errors as values: report layouts, ZEREL_TRY and move-only results.
#include "core/result.h"

#include <gtest/gtest.h>

namespace zerel {
namespace {

// Takes messages with the outermost first and must get at least one, because back() on an empty
// vector is undefined. For {"outer", "middle", "root"} it starts with "root", wraps it in "middle"
// and then in "outer".
Error chain(std::vector<std::string> messages) {
    // Innermost last: build from the root up.
    Error error(messages.back());
    // Starting at rbegin() + 1 skips the root, which is already in the error.
    for (auto it = messages.rbegin() + 1; it != messages.rend(); ++it) error = std::move(error).context(*it);
    return error;
}

TEST(ErrorReport, Layouts) {
    struct Case {
        std::vector<std::string> chain;
        std::string report;
        std::string one_line;
    };
    // A single cause is printed without a number, while two or more are counted from 0. The
    // one-line form joins messages with ": " and leaves line breaks inside a message alone.
    const Case cases[] = {
        {{"Unknown command: HELP"}, "Error: Unknown command: HELP\n", "Unknown command: HELP"},
        {{"Reading a.zerel", "No such file"},
         "Error: Reading a.zerel\n\nCaused by:\n    No such file\n",
         "Reading a.zerel: No such file"},
        {{"outer", "middle", "root"},
         "Error: outer\n\nCaused by:\n    0: middle\n    1: root\n",
         "outer: middle: root"},
        // Continuation lines: 4 spaces with one cause, 7 with several.
        {{"outer", "line one\nline two"},
         "Error: outer\n\nCaused by:\n    line one\n    line two\n",
         "outer: line one\nline two"},
        {{"outer", "a\nb", "c"},
         "Error: outer\n\nCaused by:\n    0: a\n       b\n    1: c\n",
         "outer: a\nb: c"},
    };
    for (const auto& c : cases) {
        Error error = chain(c.chain);
        EXPECT_EQ(error.report(), c.report) << c.chain.front();
        EXPECT_EQ(error.one_line(), c.one_line) << c.chain.front();
    }
}

TEST(ErrorReport, PositionsRightAlignedInFiveColumns) {
    // "top" is the headline and not a cause, so the twelve causes get the positions 0 to 11 and
    // the width changes between 9 and 10.
    std::vector<std::string> messages{"top"};
    for (int i = 0; i < 12; ++i) messages.push_back(fmt::format("cause {}", i));
    std::string report = chain(messages).report();
    EXPECT_NE(report.find("\n    9: cause 9\n"), std::string::npos);
    EXPECT_NE(report.find("\n   10: cause 10\n"), std::string::npos);
}

Result<int> parse_positive(int v) {
    if (v <= 0) return make_error("{} is not positive", v);
    return v;
}

Result<int> doubled(int v) {
    // On success the macro yields the plain int; on failure it returns from doubled with the
    // context put in front, so -1 gives "Doubling: -1 is not positive".
    int x = ZEREL_TRY_CONTEXT("Doubling", parse_positive(v));
    return 2 * x;
}

Status check(int v) {
    // The error passes from a Result<int> into a Status, so the macro does not need matching value
    // types. The parsed value is dropped.
    ZEREL_TRY(parse_positive(v));
    return {};
}

TEST(Result, TryPropagatesAndAddsContext) {
    EXPECT_EQ(*doubled(4), 8);
    auto failed = doubled(-1);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().one_line(), "Doubling: -1 is not positive");
    EXPECT_TRUE(check(3).ok());
    EXPECT_EQ(check(0).error().message(), "0 is not positive");
}

TEST(Result, MoveOnlyValues) {
    Result<std::unique_ptr<int>> r = std::make_unique<int>(5);
    ASSERT_TRUE(r);
    // The result has to be moved from before value() is called, because a unique_ptr cannot be
    // copied out of it.
    std::unique_ptr<int> taken = std::move(r).value();
    EXPECT_EQ(*taken, 5);
}

}  // namespace
}  // namespace zerel
