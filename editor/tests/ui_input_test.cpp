// The key table and synthetic UI input: passes per call, frame counts, the
// refusals and the order of answers.
#include <gtest/gtest.h>

#include <SDL2/SDL_scancode.h>

#include "editor/ui/key_table.h"
#include "ui_test_harness.h"

namespace zerel::editor {
namespace {

// Checks the key name tables and then drives a UI harness with JSON input calls. A call's events
// expand into passes, the harness plays one pass per frame, and eight settling passes follow the
// events of each call, so the expected counts are the event passes plus eight. A refused call is
// answered at once and queues nothing, while an accepted one is answered in a frame after its
// passes have played. Each test, or each case of a table, uses its own harness, so queues and
// frame numbers start afresh.
TEST(UiKeyTable, GameplayKeysInIndexOrder) {
    struct Case {
        const char* name;
        size_t index;
    };
    // The cases pin the edges of the runs: letters take 0 to 25, digits 26 to 35 and F1 to F12 36
    // to 47. Both directions are checked, so an inserted or moved key shows up as a shifted index.
    const Case cases[] = {{"A", 0},        {"Z", 25},           {"0", 26},         {"9", 35},
                          {"F1", 36},      {"F12", 47},         {"Escape", 48},    {"Space", 51},
                          {"Right", 62},   {"CtrlLeft", 65},    {"Slash", 82},     {"Numpad0", 83},
                          {"Numpad4", 87}, {"NumpadEnter", 98}, {"MouseLeft", 99}, {"MouseForward", 103}};
    for (const Case& c : cases) {
        EXPECT_EQ(key_index_by_name(c.name), c.index) << c.name;
        EXPECT_EQ(gameplay_key_name(c.index), c.name);
    }
    for (size_t i = 0; i < kGameplayKeyCount; ++i) EXPECT_FALSE(gameplay_key_name(i).empty()) << i;
    // One past the last index gives an empty name, and an unknown name gives no index.
    EXPECT_TRUE(gameplay_key_name(kGameplayKeyCount).empty());
    EXPECT_FALSE(key_index_by_name("Mouse4"));
}

TEST(UiKeyTable, W3cCodesRenamed) {
    struct Case {
        const char* code;
        std::optional<const char*> gameplay;
    };
    // Codes with a gameplay key map to its shorter name, such as Digit7 to 7; codes without one,
    // the empty code included, must give no index instead of a default key.
    const Case cases[] = {{"KeyW", "W"},
                          {"Digit7", "7"},
                          {"ArrowUp", "Up"},
                          {"ArrowLeft", "Left"},
                          {"ControlLeft", "CtrlLeft"},
                          {"ControlRight", "CtrlRight"},
                          {"MetaLeft", "SuperLeft"},
                          {"MetaRight", "SuperRight"},
                          {"Space", "Space"},
                          {"NumpadEnter", "NumpadEnter"},
                          {"IntlBackslash", std::nullopt},
                          {"ContextMenu", std::nullopt},
                          {"NumLock", std::nullopt},
                          {"F13", std::nullopt},
                          {"", std::nullopt}};
    for (const Case& c : cases) {
        std::optional<size_t> index = gameplay_key_for_code(c.code);
        if (c.gameplay) {
            ASSERT_TRUE(index) << c.code;
            EXPECT_EQ(gameplay_key_name(*index), *c.gameplay);
        } else {
            EXPECT_FALSE(index) << c.code;
        }
    }
}

TEST(UiKeyTable, UiKeyNames) {
    for (const char* name : {"Escape", "Enter", "Tab", "Delete", "ArrowUp", "ArrowDown", "ArrowLeft",
                             "ArrowRight", "F1", "F12", "A", "z", "0", "9"})
        EXPECT_TRUE(ui_key_by_name(name)) << name;
    // Letter names ignore case: both forms give the same scancode.
    EXPECT_EQ(ui_key_by_name("w"), ui_key_by_name("W"));
    EXPECT_EQ(ui_key_by_name("w"), SDL_SCANCODE_W);
    EXPECT_FALSE(ui_key_by_name("Bogus"));
    EXPECT_FALSE(ui_key_by_name(""));
}

// Turns a status into one string, so a single comparison covers success and failure and a mismatch
// prints the message.
std::string error_of(const Status& status) { return status.ok() ? "ok" : status.error().message(); }

TEST(UiInput, FrameCountsAndAnswerFrame) {
    struct Case {
        const char* events;
        uint64_t frames;
    };
    // Taking off the eight settling passes leaves 1 for a wait of 1, 3 for a click, 5 for a double
    // click, 11 for a drag and 2 for a scroll. The last case adds its events: 1 for the move and 3
    // for the wait make 4, so 12 frames.
    const Case cases[] = {
        {R"([{"wait":1}])", 9},
        {R"([{"click":[100,200]}])", 11},
        {R"([{"click":[100,200],"double":true}])", 13},
        {R"([{"drag":[[0,0],[80,16]]}])", 19},
        {R"([{"key":"Enter","click":[10,10]}])", 10},
        {R"([{"text":"hello"}])", 9},
        {R"([{"scroll":[0,-120],"at":[5,5]}])", 10},
        {R"([{"move":[1,2]},{"wait":3}])", 12},
    };
    for (const Case& c : cases) {
        UiHarness ui;
        ASSERT_EQ(error_of(ui.send(std::string(R"({"events":)") + c.events + "}")), "ok") << c.events;
        ui.run_until_answered([](FrameInput&) {});
        ASSERT_EQ(ui.answers.size(), 1u);
        ASSERT_TRUE(ui.answers[0].ok());
        EXPECT_EQ(ui.answers[0]->as_object().find("frames")->as_unsigned(), c.frames) << c.events;
        // Every pass in its own frame, the answer in the next one.
        EXPECT_EQ(ui.answered_at[0], static_cast<int>(c.frames) + 1) << c.events;
    }
}

TEST(UiInput, Refusals) {
    // Nine waits of 240 make 2160 passes, over the limit of 2000 for one call, though each wait
    // alone is accepted elsewhere in these tests.
    std::string nine_waits = "[";
    for (int i = 0; i < 9; ++i) nine_waits += std::string(i ? "," : "") + R"({"wait":240})";
    nine_waits += "]";
    struct Case {
        std::string events;
        const char* error;
    };
    // The last case puts a valid wait before the bad click, so it shows that a call is refused
    // whole. Its 1e300 is finite as a double but beyond the range of a float.
    const Case cases[] = {
        {R"([{"scroll":[0,-120]}])", "scroll needs at"},
        {nine_waits, "At most 2000 input passes per call"},
        {R"([{"modifiers":["ctrl"]}])", "Each event needs key, click, move, drag, text, scroll or wait"},
        {R"([{"key":"Bogus"}])", "Unknown key Bogus"},
        {R"([{"wait":1},{"click":[1e300,0]}])", "Points must be finite"},
    };
    for (const Case& c : cases) {
        UiHarness ui;
        EXPECT_EQ(error_of(ui.send(R"({"events":)" + c.events + "}")), c.error) << c.events;
        // A refusal must leave no passes and no pending call behind, yet still produce exactly one
        // answer, which carries the error.
        EXPECT_TRUE(ui.queue.passes.empty());
        EXPECT_TRUE(ui.queue.pending.empty());
        ASSERT_EQ(ui.answers.size(), 1u);
        EXPECT_FALSE(ui.answers[0].ok());
    }
}

TEST(UiInput, RefusedWhileFourThousandPassesWait) {
    UiHarness ui;
    std::string call = R"({"events":[{"wait":240},{"wait":240}]})";  // 480 passes and 8 settling ones each
    int accepted = 0;
    // The bound is tested before a call is added, so the last accepted call may carry the queue
    // past it. Eight calls make 8 × 488 = 3904 passes, still below 4000; the ninth brings 4392,
    // and the next call is refused.
    while (ui.queue.passes.size() < kMaxQueuedPasses) {
        ASSERT_EQ(error_of(ui.send(call)), "ok");
        ++accepted;
    }
    EXPECT_EQ(accepted, 9);
    EXPECT_EQ(error_of(ui.send(R"({"events":[{"wait":1}]})")), "UI input queue is full");
    // Once frames have played the queue below the bound, it accepts again.
    int frames = 0;
    while (ui.queue.passes.size() >= kMaxQueuedPasses) {
        ui.frame([](FrameInput&) {});
        ++frames;
    }
    // Each frame removes one pass, so getting from 4392 down to 3999 takes 393 frames.
    EXPECT_EQ(frames, 9 * 488 - 3999);
    EXPECT_EQ(error_of(ui.send(R"({"events":[{"wait":1}]})")), "ok");
}

TEST(UiInput, CallsQueuedTogetherAnsweredInOrderInOneFrame) {
    UiHarness ui;
    ASSERT_EQ(error_of(ui.send(R"({"events":[{"wait":2}]})")), "ok");
    ASSERT_EQ(error_of(ui.send(R"({"events":[{"wait":1}]})")), "ok");
    ui.run_until_answered([](FrameInput&) {});
    ASSERT_EQ(ui.answers.size(), 2u);
    // Each answer counts its own call's passes: 2 + 8 and 1 + 8. Together they fill 19 frames, and
    // both answers arrive in frame 20, although the first call's passes end at frame 10.
    EXPECT_EQ(ui.answers[0]->as_object().find("frames")->as_unsigned(), 10u);
    EXPECT_EQ(ui.answers[1]->as_object().find("frames")->as_unsigned(), 9u);
    EXPECT_EQ(ui.answered_at[0], 20);
    EXPECT_EQ(ui.answered_at[1], 20);
}

TEST(UiInput, DragPositionsAndHeldModifiers) {
    UiHarness ui;
    ASSERT_EQ(error_of(ui.send(R"({"events":[{"drag":[[0,0],[80,16]]},{"wait":3,"modifiers":["shift"]}]})")),
              "ok");
    std::vector<ImVec2> positions;
    std::vector<bool> shift;
    ui.run_until_answered([&](FrameInput&) {
        positions.push_back(ImGui::GetIO().MousePos);
        shift.push_back(ImGui::GetIO().KeyShift);
    });
    // Guards the indexing below, as the EXPECT lines read up to positions[10].
    ASSERT_GE(positions.size(), 11u);
    EXPECT_EQ(positions[0].x, 0.0f);
    EXPECT_EQ(positions[1].x, 0.0f);
    // The first two passes stay at the start point. Eight equal steps follow, each 80 / 8 = 10
    // across and 16 / 8 = 2 down, reaching the end at index 9; the last pass stays there.
    EXPECT_EQ(positions[2].x, 10.0f);
    EXPECT_EQ(positions[2].y, 2.0f);
    EXPECT_EQ(positions[9].x, 80.0f);
    EXPECT_EQ(positions[10].x, 80.0f);
    // Shift is held only for the three waiting passes: 11 drag passes without it, 3 with it, then
    // 8 settling passes and the answer frame without it, 23 frames in all.
    EXPECT_EQ(shift, (std::vector<bool>{false, false, false, false, false, false, false, false,
                                        false, false, false, true,  true,  true,  false, false,
                                        false, false, false, false, false, false, false}));
}

TEST(UiInput, ClickPressesAButton) {
    UiHarness ui;
    int clicks = 0;
    auto body = [&](FrameInput&) {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::Begin("w");
        if (ImGui::Button("Press me")) ++clicks;
        ui.note("Press me");
        ImGui::End();
    };
    // The button has to be drawn once before the call is built, because its centre is taken from
    // what the harness noted in that frame.
    ui.frame(body);
    ASSERT_TRUE(ui.find("Press me"));
    ASSERT_EQ(error_of(ui.send(R"({"events":[{"click":)" + ui.centre_of("Press me") + "}]}")), "ok");
    ui.run_until_answered(body);
    // Press and release are spread over several frames, and together they must count as one click.
    EXPECT_EQ(clicks, 1);
}

}  // namespace
}  // namespace zerel::editor
