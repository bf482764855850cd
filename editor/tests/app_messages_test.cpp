// Console entries, toasts and the status line.
#include <gtest/gtest.h>

#include "editor/app/messages.h"
#include "editor/command/query_builders.h"
#include "editor/tests/app_test_support.h"

namespace zerel::editor {
namespace {

// The count is in pieces, so with a multi-byte character it gives characters and not bytes.
std::string repeat(std::string_view piece, size_t count) {
    std::string text;
    for (size_t i = 0; i < count; ++i) text += piece;
    return text;
}

TEST(ToastText, FirstLineCutTo140Characters) {
    struct Case {
        std::string text;
        std::string shown;
    };
    const std::string emoji = "\U0001F600";
    // The limit counts code points: 140 emoji take 560 bytes in UTF-8 and are still shown whole.
    // The ellipsis comes on top of the 140 characters. Leading lines that hold only white space
    // are skipped, including the ideographic space U+3000, and the line that is shown loses its
    // indent and its carriage return.
    const Case cases[] = {
        {repeat("a", 141), repeat("a", 140) + "\u2026"},
        {repeat("a", 140), repeat("a", 140)},
        {repeat(emoji, 140), repeat(emoji, 140)},
        {repeat("\u00e9", 141), repeat("\u00e9", 140) + "\u2026"},
        {"\n\n  Build failed\nsecond line", "Build failed"},
        {"\r\n \t\r\nfirst\r\nsecond", "first"},
        {"  \n \u3000\n", ""},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(toast_text(c.text), c.shown) << c.text;
}

TEST(Toasts, RepeatsAreCountedAndTheOldestIsEvicted) {
    std::deque<Toast> toasts;
    MonotonicInstant t0{};
    // Kind and text together identify a repeat. Three equal errors become one toast with count 3
    // and the time of the last call, t0 + 2 s.
    for (int i = 0; i < 3; ++i)
        show_message(toasts, ToastKind::Error, "Same", t0 + std::chrono::seconds(i));
    // The same text with another kind is a toast of its own. The call returns the text as shown.
    EXPECT_EQ(show_message(toasts, ToastKind::Success, "Same", t0), "Same");
    ASSERT_EQ(toasts.size(), 2u);
    EXPECT_EQ(toasts[0].count, 3u);
    EXPECT_EQ(toasts[0].time, t0 + std::chrono::seconds(2));
    EXPECT_EQ(toasts[1].kind, ToastKind::Success);

    // These two fill the list to its limit of four: error, success, c, d.
    show_message(toasts, ToastKind::Information, "c", t0);
    show_message(toasts, ToastKind::Information, "d", t0);
    // A repeat of the oldest refreshes it in place and evicts nothing.
    show_message(toasts, ToastKind::Error, "Same", t0);
    ASSERT_EQ(toasts.size(), 4u);
    EXPECT_EQ(toasts[0].message, "Same");
    EXPECT_EQ(toasts[0].count, 4u);
    // A fifth distinct toast removes the one at the front. That is the error, although it was
    // repeated last, because a repeat does not move a toast back in the queue.
    show_message(toasts, ToastKind::Information, "e", t0);
    ASSERT_EQ(toasts.size(), 4u);
    EXPECT_EQ(toasts[0].kind, ToastKind::Success);
    EXPECT_EQ(toasts[3].message, "e");
}

TEST(Toasts, LifetimeByKind) {
    MonotonicInstant t0 = MonotonicInstant{} + std::chrono::hours(1);
    std::deque<Toast> toasts = {
        {"info", t0, 1, ToastKind::Information},
        {"success", t0, 1, ToastKind::Success},
        {"error", t0, 1, ToastKind::Error},
        {"future", t0 + std::chrono::seconds(30), 1, ToastKind::Information},
    };
    // Information and success last 4 s and errors 8 s, with the end excluded: at 3999 ms all four
    // remain, and at exactly 4 s the first two go.
    expire_toasts(toasts, t0 + std::chrono::milliseconds(3999));
    EXPECT_EQ(toasts.size(), 4u);
    expire_toasts(toasts, t0 + std::chrono::seconds(4));
    ASSERT_EQ(toasts.size(), 2u);
    EXPECT_EQ(toasts[0].message, "error");
    // The error goes at exactly 8 s. The last toast is dated t0 + 30 s, so its age is still
    // negative, and that must not count as old.
    expire_toasts(toasts, t0 + std::chrono::seconds(8));
    ASSERT_EQ(toasts.size(), 1u);
    EXPECT_EQ(toasts[0].message, "future");
}

TEST(ConsoleLog, RingOf300WithSequenceNumbers) {
    std::deque<ConsoleEntry> log;
    uint64_t sequence = 0;
    // The sequence is passed by reference and counts what was appended, 301, while the log keeps
    // the last 300.
    for (int i = 1; i <= 301; ++i)
        append_console_entry(log, sequence, {std::to_string(i), std::nullopt, false});
    EXPECT_EQ(log.size(), 300u);
    EXPECT_EQ(sequence, 301u);
    EXPECT_EQ(log.front().message, "2");
    // The listing numbers the oldest entry held after the one that fell out.
    const JsonArray listed = log_entries_json(log, sequence, 0, false, 1000);
    ASSERT_EQ(listed.size(), 300u);
    // The first id follows from the two counts: 301 - 300 + 1 = 2.
    EXPECT_EQ(listed.front().as_object().find("id")->as_unsigned(), 2u);
    EXPECT_EQ(listed.back().as_object().find("id")->as_unsigned(), 301u);
}

TEST_F(AppFixture, ReportErrorGoesToToastAndConsole) {
    auto app = make_app();
    ASSERT_TRUE(app);
    // Start-up may already have logged something, so the test compares with this number instead of
    // zero.
    uint64_t before = app->console_sequence;
    EXPECT_EQ(app->bottom_tab, kAssetsTab);
    app->report_error("first line\nsecond line\nthird line");
    ASSERT_EQ(app->toasts.size(), 1u);
    // The toast and the status line show the first line only; the console keeps the whole text as
    // a single entry.
    EXPECT_EQ(app->toasts[0].message, "first line");
    EXPECT_EQ(app->toasts[0].kind, ToastKind::Error);
    EXPECT_EQ(app->last_activity->text, "first line");
    EXPECT_EQ(app->console_log.back().message, "first line\nsecond line\nthird line");
    EXPECT_TRUE(app->console_log.back().is_error);
    EXPECT_EQ(app->console_sequence, before + 1);
    EXPECT_EQ(app->bottom_tab, kConsoleTab);

    // Back to the assets tab, so that the next two calls can show that a plain notification and a
    // success message leave the tab alone. Only the error above switched it.
    app->bottom_tab = kAssetsTab;
    app->push_notification("plain", false);
    app->set_status_message_with_kind(ToastKind::Success, "Saved scene a");
    EXPECT_EQ(app->bottom_tab, kAssetsTab);
    EXPECT_EQ(app->last_activity->kind, ToastKind::Success);
}

}  // namespace
}  // namespace zerel::editor
