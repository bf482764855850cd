// Checks of what a game hands back: view, graphics requests, UI frames,
// relative paths, scene paths and key names; and the shared record checks.
#include "gameplay/output_checks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "core/effects/effect_command.h"
#include "core/effects/screen_effect.h"
#include "gameplay/entity_checks.h"
#include "tests/special_floats.h"

namespace zerel {
namespace {

// Turns a Status into one comparable string: empty for success, otherwise the error's single line.
// The tables below can then hold "" for accepted input and the exact message for refused input in
// the same column.
std::string message_of(const Status& status) { return status.ok() ? "" : status.error().one_line(); }

// Each case edits a default ViewState, which is itself valid, so the edit alone decides the
// result. The two messages show which group of rules was hit: pitch, yaw, fov, position and active
// give the camera message, while key bits and scene state give the other.
TEST(CheckViewState, CameraThenKeysThenScene) {
    const std::string camera = "Game produced an invalid camera";
    const std::string keys = "Invalid key or scene state";
    struct Case {
        const char* name;
        std::function<void(ViewState&)> change;
        std::string message;
    };
    const Case cases[] = {
        {"defaults", [](ViewState&) {}, ""},
        {"pitch 1.45", [](ViewState& v) { v.pitch = 1.45f; }, ""},
        {"pitch -1.45", [](ViewState& v) { v.pitch = -1.45f; }, ""},
        {"pitch above", [](ViewState& v) { v.pitch = std::nextafter(1.45f, 2.0f); }, camera},
        {"NaN fov", [](ViewState& v) { v.fov = kNaN; }, camera},
        {"fov 0.5", [](ViewState& v) { v.fov = 0.5f; }, camera},
        {"fov 179", [](ViewState& v) { v.fov = 179.0f; }, ""},
        {"infinite x", [](ViewState& v) { v.position[0] = kInf; }, camera},
        {"NaN yaw", [](ViewState& v) { v.yaw = kNaN; }, camera},
        {"active 2 beats keys",
         [](ViewState& v) {
             // Two faults at once fix the order of the checks: the bad active value must be
             // reported as a camera error before the key bits are considered.
             v.active = 2;
             // Key bits sit in 32-bit words, so word 3 bit 8 is 3 * 32 + 8 = 104, the first bit
             // past the last key. Bit 7 of the same word is key 103 and is accepted further down.
             v.held[3] = 1u << 8;
         },
         camera},
        {"held bit 104", [](ViewState& v) { v.held[3] = 1u << 8; }, keys},
        {"released bit 127", [](ViewState& v) { v.released[3] = 1u << 31; }, keys},
        {"held bit 103", [](ViewState& v) { v.held[3] = 1u << 7; }, ""},
        {"scene state 5", [](ViewState& v) { v.scene.scene_state = 5; }, keys},
        {"path 240",
         [](ViewState& v) {
             // Filling the array makes all 240 bytes readable text, so this case tests the longest
             // accepted length and nothing else.
             v.scene.path.fill('a');
             v.scene.path_length = 240;
         },
         ""},
        {"path 241", [](ViewState& v) { v.scene.path_length = 241; }, keys},
        {"cut character",
         [](ViewState& v) {
             // 0xC3 opens a two-byte UTF-8 character, and a length of 3 ends the path before its
             // second byte. A path within the length limit is still refused when its text is cut
             // like this.
             v.scene.path = {'a', 'b', 0xC3};
             v.scene.path_length = 3;
         },
         keys},
    };
    for (const Case& c : cases) {
        // A new view for each case keeps one edit from leaking into the next.
        ViewState view;
        c.change(view);
        EXPECT_EQ(message_of(check_view_state(view)), c.message) << c.name;
    }
}

// The order shows in the rows: 512 in the flags is reported as unknown even with sequence 0, so
// that rule runs before the sequence rule. A value is range-checked only when its flag bit is set,
// which is why the last row passes with a NaN scale and 999 samples. Settings may go up to 511,
// the low nine bits; 512 is the first one refused.
TEST(CheckGraphicsRequest, RulesInOrder) {
    struct Case {
        GraphicsRequest request;
        std::string message;
    };
    const Case cases[] = {
        {{}, ""},
        {{0, 512, 0, 0, 0}, "Unknown graphics settings"},
        {{1, 0, 0, 0, 512}, "Unknown graphics settings"},
        {{0, 1, 0.5f, 0, 0}, "Graphics requests require a sequence number"},
        {{1, 1, 0.2f, 0, 0}, "Render scale must be 0.25..=1"},
        {{1, 1, kNaN, 0, 0}, "Render scale must be 0.25..=1"},
        {{1, 1, 1.0f, 0, 0}, ""},
        {{1, 2, 0, 0, 0}, "Samples per frame must be 1..=64"},
        {{1, 2, 0, 65, 0}, "Samples per frame must be 1..=64"},
        {{1, 2, kNaN, 64, 0}, ""},  // render scale is not looked at without bit 0
        {{0, 0, kNaN, 999, 511}, ""},
    };
    // The rows have no names, so a failure prints sequence, flags and settings to identify the
    // row.
    for (const Case& c : cases)
        EXPECT_EQ(message_of(check_graphics_request(c.request)), c.message)
            << c.request.sequence << " " << c.request.flags << " " << c.request.settings;
}

// A UI frame in host-sized buffers, built up by each case.
struct UiFixture {
    UiFrameHeader header{};
    // The three buffers have their full capacity from the start, and the header counts say how
    // much is in use. Counts set to the limit therefore still refer to real elements, and since
    // the vectors are not resized, references to widgets stay valid while more are added.
    std::vector<UiWidget> widgets = std::vector<UiWidget>(kUiWidgetCapacity);
    std::vector<uint8_t> text = std::vector<uint8_t>(kUiTextCapacity);
    std::vector<UiPoint> points = std::vector<UiPoint>(kUiPointCapacity);

    // Takes the next free slot, resets it and returns it for further edits. The 1 by 1 size
    // matters: a zero size is refused for an ordinary widget, so without it each case would fail
    // for the wrong reason. There is no capacity check, so callers must leave a free slot.
    UiWidget& add_widget(uint32_t id) {
        UiWidget& w = widgets[header.widget_count++];
        w = UiWidget{};
        w.id = id;
        w.size = {1.0f, 1.0f};
        return w;
    }
    // Appends text; returns its offset.
    uint32_t add_text(std::string_view s) {
        // The old text size is the offset of the new text. Adding a 17-byte path and then "Start"
        // to an empty fixture gives offsets 0 and 17, and a text size of 22.
        uint32_t offset = header.text_size;
        std::copy(s.begin(), s.end(), text.begin() + offset);
        header.text_size += static_cast<uint32_t>(s.size());
        return offset;
    }
    // A nonzero scene_request is what makes the decoder look at the path. The empty frame, with
    // request 0, passes without a path, while request_scene("") is refused.
    void request_scene(std::string_view path) {
        header.scene_request = 9;
        header.scene_path_offset = add_text(path);
        header.scene_path_length = static_cast<uint32_t>(path.size());
    }
    // Hands over the whole buffers, not just the used parts, so the decoder has to take its bounds
    // from the header.
    Result<GameUiFrame> decode() const { return decode_game_ui(header, widgets, text, points); }
};

TEST(DecodeGameUi, HeaderAndRanges) {
    // The refused path is appended after the colon and space, so the empty path produces exactly
    // this text.
    const std::string scene_message =
        "Scene requests need a project-relative .zerel path of at most 240 bytes: ";
    struct Case {
        const char* name;
        std::function<void(UiFixture&)> build;
        std::string message;
    };
    const Case cases[] = {
        {"empty frame", [](UiFixture&) {}, ""},
        {"at the limits",
         [](UiFixture& f) {
             f.header.widget_count = kUiWidgetCapacity;
             // All slots are in use here, so each needs its own id to avoid the duplicate rule and
             // a nonzero size to pass the widget rules.
             for (uint32_t i = 0; i < kUiWidgetCapacity; ++i) {
                 f.widgets[i].id = i + 1;
                 f.widgets[i].size = {1.0f, 1.0f};
             }
             f.header.text_size = kUiTextCapacity;
             f.header.point_count = kUiPointCapacity;
         },
         ""},
        {"widget count 4097", [](UiFixture& f) { f.header.widget_count = 4097; },
         "Invalid game UI widget count"},
        {"text size", [](UiFixture& f) { f.header.text_size = kUiTextCapacity + 1; },
         "Invalid game UI text size"},
        {"point count", [](UiFixture& f) { f.header.point_count = kUiPointCapacity + 1; },
         "Invalid game UI point count"},
        {"point range",
         [](UiFixture& f) {
             // First point 1 plus count 2 ends at 3, one past the 2 points the header declares.
             // The buffer has room for it, but the header count is the bound.
             f.header.point_count = 2;
             UiWidget& w = f.add_widget(1);
             w.first_point = 1;
             w.point_count = 2;
         },
         "Invalid game UI point range"},
        {"text range wraps no sum",
         [](UiFixture& f) {
             f.add_text("abc");
             UiWidget& w = f.add_widget(1);
             // In 32 bits, 0xFFFFFFFF + 2 wraps to 1, which is below the text size of 3 and would
             // look like a valid end. The range check must refuse this without relying on such a
             // sum.
             w.text_offset = 0xFFFFFFFFu;
             w.text_length = 2;
         },
         "Invalid game UI text range"},
        {"text not UTF-8",
         [](UiFixture& f) {
             UiWidget& w = f.add_widget(1);
             // 0xC3 must be followed by a continuation byte in the range 0x80 to 0xBF, and "(" is
             // 0x28. The range itself is valid, so the encoding check is what refuses it.
             w.text_offset = f.add_text("\xC3(");
             w.text_length = 2;
         },
         "Game UI text is not UTF-8"},
        {"image path past text size",
         [](UiFixture& f) {
             UiWidget& w = f.add_widget(1);
             w.image_path_offset = f.add_text("a.png");
             // "a.png" is 5 bytes, so a length of 6 reaches one byte past the used text. Image
             // paths share the range check and the message of widget texts.
             w.image_path_length = 6;
         },
         "Invalid game UI text range"},
        {"overlapping texts over the total",
         [](UiFixture& f) {
             f.header.text_size = kUiTextCapacity;
             // Each widget claims the whole text buffer from offset 0, which is a valid range
             // taken alone. Together they claim twice the capacity, so the sum of lengths is
             // limited as well, and that limit reports a header error.
             for (uint32_t id : {1u, 2u}) f.add_widget(id).text_length = kUiTextCapacity;
         },
         "Invalid game UI header"},
        {"mouse mode 3", [](UiFixture& f) { f.header.mouse_mode = 3; }, "Invalid game UI header"},
        {"quit 2", [](UiFixture& f) { f.header.quit = 2; }, "Invalid game UI header"},
        {"graphics request", [](UiFixture& f) { f.header.graphics.flags = 1; },
         "Graphics requests require a sequence number"},
        {"screen effect", [](UiFixture& f) { f.header.screen_effect[15] = 0.5f; }, "Invalid screen effect"},
        {"scene request", [](UiFixture& f) { f.request_scene("Scenes/level 2.zerel"); }, ""},
        {"scene request absolute", [](UiFixture& f) { f.request_scene("/Scenes/a.zerel"); },
         scene_message + "/Scenes/a.zerel"},
        {"scene request drive", [](UiFixture& f) { f.request_scene("C:a.zerel"); },
         scene_message + "C:a.zerel"},
        {"scene request parent", [](UiFixture& f) { f.request_scene("../a.zerel"); },
         scene_message + "../a.zerel"},
        {"scene request extension", [](UiFixture& f) { f.request_scene("a.prail"); },
         scene_message + "a.prail"},
        {"scene request too short", [](UiFixture& f) { f.request_scene(".zerel"); }, ""},
        {"scene request empty", [](UiFixture& f) { f.request_scene(""); }, scene_message},
        {"scene request text range",
         [](UiFixture& f) {
             // No text was added, so a path of length 1 lies outside the text. The range error
             // comes first, before the rules on what a scene path may look like.
             f.header.scene_request = 1;
             f.header.scene_path_length = 1;
         },
         "Invalid game UI text range"},
    };
    for (const Case& c : cases) {
        auto fixture = std::make_unique<UiFixture>();
        c.build(*fixture);
        auto frame = fixture->decode();
        EXPECT_EQ(frame.ok() ? "" : frame.error().one_line(), c.message) << c.name;
    }
}

// Each case edits one otherwise valid widget with id 5. All the rules share a single message that
// names only the id, so a case should break just one rule; otherwise it could keep passing after
// the rule it is meant for was lost.
TEST(DecodeGameUi, WidgetRules) {
    struct Case {
        const char* name;
        std::function<void(UiWidget&)> change;
        bool valid;
    };
    const Case cases[] = {
        {"plain", [](UiWidget&) {}, true},
        {"kind 9", [](UiWidget& w) { w.kind = 9; }, false},
        {"flag bit 19", [](UiWidget& w) { w.flags = 1u << 19; }, false},
        {"flag bits 0 and 1", [](UiWidget& w) { w.flags = 3; }, false},
        {"flag bits 2 and 3", [](UiWidget& w) { w.flags = 12; }, false},
        {"flag bits 5 and 12", [](UiWidget& w) { w.flags = (1u << 5) | (1u << 12); }, false},
        {"flag bit 11 alone", [](UiWidget& w) { w.flags = 1u << 11; }, true},
        {"flag bit 16 without anchor", [](UiWidget& w) { w.flags = 1u << 16; }, false},
        {"position 4.1", [](UiWidget& w) { w.position[1] = -4.1f; }, false},
        {"zero size", [](UiWidget& w) { w.size[0] = 0.0f; }, false},
        {"zero size kind 8",
         [](UiWidget& w) {
             // Kind 8 is the exception to the rule that sizes must be above zero, as the case
             // before it shows for the default kind.
             w.kind = 8;
             w.size = {0.0f, 0.0f};
         },
         true},
        {"size 4.5", [](UiWidget& w) { w.size[0] = 4.5f; }, false},
        {"colour above 1", [](UiWidget& w) { w.colors[27] = 1.0001f; }, false},
        {"second colour NaN", [](UiWidget& w) { w.colors2[0] = kNaN; }, false},
        {"negative zero colour", [](UiWidget& w) { w.colors[0] = -0.0f; }, true},
        {"signed16", [](UiWidget& w) { w.signed16[3] = 16.5f; }, false},
        {"min above max",
         [](UiWidget& w) {
             // The order of min and max is checked even for the default kind, which does not have
             // its value held to that range.
             w.min = 2.0f;
             w.max = 1.0f;
         },
         false},
        {"kind 3 value outside",
         [](UiWidget& w) {
             // Value 2 lies above max 1. Kind 3 is refused for it, while the next case gives the
             // same numbers to the default kind and is accepted.
             w.kind = 3;
             w.max = 1.0f;
             w.value = 2.0f;
         },
         false},
        {"kind 0 value outside",
         [](UiWidget& w) {
             w.max = 1.0f;
             w.value = 2.0f;
         },
         true},
        {"value4 infinite", [](UiWidget& w) { w.value4 = kInf; }, false},
        {"angles", [](UiWidget& w) { w.angles[0] = 202.0f; }, false},
        {"unit3", [](UiWidget& w) { w.unit3[2] = -0.1f; }, false},
        {"mode 3", [](UiWidget& w) { w.mode = 3; }, false},
        {"kind 5 without image", [](UiWidget& w) { w.kind = 5; }, false},
        {"mode 2 without image", [](UiWidget& w) { w.mode = 2; }, false},
        {"signed1", [](UiWidget& w) { w.signed1 = 1.5f; }, false},
        {"unit_b", [](UiWidget& w) { w.unit_b = 2.0f; }, false},
        {"range4", [](UiWidget& w) { w.range4[0] = -1.0f; }, false},
        {"signed4", [](UiWidget& w) { w.signed4[0] = kNaN; }, false},
    };
    for (const Case& c : cases) {
        auto f = std::make_unique<UiFixture>();
        // add_widget returns a reference into the fixture, so the edit lands in the buffer that
        // decode reads.
        c.change(f->add_widget(5));
        auto frame = f->decode();
        // GoogleTest evaluates the streamed text only when the check fails, so error() is not
        // called on a successful frame.
        if (c.valid)
            EXPECT_TRUE(frame.ok()) << c.name << ": " << frame.error().one_line();
        else
            EXPECT_EQ(frame.ok() ? "" : frame.error().one_line(), "Invalid game UI widget 5") << c.name;
    }
}

// First decodes one good frame and compares the decoded strings and points, then runs the cases
// that depend on paths, points or several widgets together.
TEST(DecodeGameUi, ImagesPointsAnchorsAndDuplicates) {
    auto f = std::make_unique<UiFixture>();
    UiWidget& image = f->add_widget(1);
    // Kind 5 is refused without an image, so the path set below is required for this widget, not
    // just extra data.
    image.kind = 5;
    image.image_path_offset = f->add_text("Textures/icon.png");
    image.image_path_length = 17;
    image.text_offset = f->add_text("Start");
    image.text_length = 5;
    // The fixture has no helper for points, so the elements and the header count are set by hand
    // and must agree.
    f->points[0] = {0.5f, -0.5f};
    f->points[1] = {1.0f, 1.0f};
    f->header.point_count = 2;
    UiWidget& line = f->add_widget(2);
    // An anchor is the id of another widget, which must come earlier in the frame. Flag bit 16 is
    // accepted only together with an anchor, so the two are set as a pair.
    line.anchor = 1;
    line.flags = 1u << 16;
    line.point_count = 2;
    auto frame = f->decode();
    // Stops the test on failure, because the lines below dereference the frame.
    ASSERT_TRUE(frame.ok()) << frame.error().one_line();
    EXPECT_EQ(frame->widgets[0].image_path, "Textures/icon.png");
    EXPECT_EQ(frame->widgets[0].text, "Start");
    // first_point was left alone, so the widget's two points are the first two in the buffer, in
    // the same order.
    EXPECT_EQ(frame->widgets[1].points, (std::vector<UiPoint>{{0.5f, -0.5f}, {1.0f, 1.0f}}));

    struct Case {
        const char* name;
        std::function<void(UiFixture&)> build;
        std::string message;
    };
    const Case cases[] = {
        {"point out of range",
         [](UiFixture& f) {
             // The range of one point is valid, so this reaches the check of the coordinates
             // themselves. 4.5 is too large and is reported as a fault of the widget, not of the
             // range.
             f.points[0] = {4.5f, 0.0f};
             f.header.point_count = 1;
             f.add_widget(3).point_count = 1;
         },
         "Invalid game UI widget 3"},
        {"image path escapes",
         [](UiFixture& f) {
             UiWidget& w = f.add_widget(3);
             // All 8 bytes of the path are in range and readable, so it is refused for its ".."
             // part, by the widget message.
             w.image_path_offset = f.add_text("../x.png");
             w.image_path_length = 8;
         },
         "Invalid game UI widget 3"},
        {"anchor to a later widget",
         [](UiFixture& f) {
             // Widget 4 does exist in this frame, but after widget 3. Being present is not enough:
             // anchors may point only backwards, which also rules out cycles.
             f.add_widget(3).anchor = 4;
             f.add_widget(4);
         },
         "Game UI widget 3 anchors to 4, which is not an earlier widget"},
        {"anchor to itself", [](UiFixture& f) { f.add_widget(3).anchor = 3; },
         "Game UI widget 3 anchors to 3, which is not an earlier widget"},
        {"duplicate",
         [](UiFixture& f) {
             f.add_widget(3);
             f.add_widget(3);
         },
         "Duplicate game UI widget 3"},
    };
    for (const Case& c : cases) {
        auto fixture = std::make_unique<UiFixture>();
        c.build(*fixture);
        auto decoded = fixture->decode();
        EXPECT_EQ(decoded.ok() ? "" : decoded.error().one_line(), c.message) << c.name;
    }
}

// Both slashes separate parts, and ".." is refused only as a whole part: "..a/b.." passes, "a/.."
// does not. A leading separator, a colon anywhere or a NUL byte also makes a path unusable, while
// an empty path counts as relative. The NUL case passes its length explicitly because a plain
// literal would end at the NUL.
TEST(IsRelativeGamePath, Cases) {
    struct Case {
        std::string_view path;
        bool relative;
    };
    const Case cases[] = {
        {"", true},
        {"Textures/a.png", true},
        {"./a/./b", true},
        {"a//b/", true},
        {"a\\b", true},
        {"..a/b..", true},
        {"a/..", false},
        {"..\\a", false},
        {"\\a", false},
        {"/a", false},
        {"C:/a", false},
        {"a:b", false},
        {std::string_view("a\0b", 3), false},
    };
    for (const Case& c : cases) EXPECT_EQ(is_relative_game_path(c.path), c.relative) << c.path;
}

// Different spellings of a path must give the same scene_id, or one scene would be taken for
// several. Backslashes become slashes and a leading "./" is dropped before the result is compared.
TEST(NormalizeScenePath, SpellingsOfOnePath) {
    const ScenePath plain = normalize_scene_path("Scenes/main.zerel", 3);
    EXPECT_EQ(plain.path_text(), "Scenes/main.zerel");
    EXPECT_EQ(plain.scene_generation, 3u);
    // Zero is the id of an unusable path, as the checks further down show, so a real path must not
    // produce it here.
    EXPECT_NE(plain.scene_id, 0u);
    for (std::string_view spelling : {"Scenes\\main.zerel", "./Scenes/main.zerel", ".\\Scenes\\main.zerel"}) {
        ScenePath same = normalize_scene_path(spelling, 3);
        EXPECT_EQ(same.scene_id, plain.scene_id) << spelling;
        EXPECT_EQ(same.path_text(), "Scenes/main.zerel") << spelling;
    }
    // With two leading "./" the id still matches the plain path, but the stored text loses only
    // one of them. Compare scenes by id, not by text.
    ScenePath twice = normalize_scene_path("././Scenes/main.zerel", 3);
    EXPECT_EQ(twice.scene_id, plain.scene_id);
    EXPECT_EQ(twice.path_text(), "./Scenes/main.zerel");

    // FNV-1a 32 of "a".
    EXPECT_EQ(normalize_scene_path("a", 0).scene_id, 0xe40c292cu);
    // "./" has nothing left once its prefix is dropped, so it ends up like the empty path: id 0
    // and length 0.
    for (std::string_view unusable : {std::string_view(""), std::string_view("./")}) {
        ScenePath none = normalize_scene_path(unusable, 1);
        EXPECT_EQ(none.scene_id, 0u) << unusable;
        EXPECT_EQ(none.path_length, 0u) << unusable;
    }
    // 240 bytes is the longest path kept. One byte more drops the path entirely instead of cutting
    // it, since a shortened path could name another file.
    EXPECT_EQ(normalize_scene_path(std::string(240, 'a'), 1).path_length, 240u);
    EXPECT_EQ(normalize_scene_path(std::string(241, 'a'), 1).path_length, 0u);
}

// Names match exactly, including case and spaces, and 255 stands for no such key. "Alt" gives 67
// while "AltRight" gives 68, so the short name does not mean the right-hand key. The highest index
// here, 103, is also the last key bit that check_view_state accepts.
TEST(KeyIndexByName, NamesAndAliases) {
    struct Case {
        std::string_view name;
        uint8_t index;
    };
    const Case cases[] = {{"A", 0},
                          {"9", 35},
                          {"F12", 47},
                          {"Space", 51},
                          {"Shift", 63},
                          {"Ctrl", 65},
                          {"Alt", 67},
                          {"AltRight", 68},
                          {"Slash", 82},
                          {"NumpadEnter", 98},
                          {"MouseForward", 103},
                          {"space", 255},
                          {"Shift ", 255},
                          {"", 255}};
    for (const Case& c : cases) EXPECT_EQ(key_index_by_name(c.name), c.index) << c.name;
}

// The limits depend on the slot: slot 13 takes values from -8 to 8, while slot 2 already refuses
// 1.0001. Slot 15 refuses 0.5 but accepts -0.0, which compares equal to zero. NaN and infinity are
// refused in the slots tried.
TEST(ScreenEffect, Rules) {
    struct Case {
        int index;
        float value;
        bool valid;
    };
    const Case cases[] = {{0, 0.0f, true},   {13, 8.0f, true},    {13, -8.0f, true},
                          {13, 8.5f, false}, {2, 1.0001f, false}, {15, 0.5f, false},
                          {15, -0.0f, true}, {14, kNaN, false},   {12, kInf, false}};
    for (const Case& c : cases) {
        ScreenEffect effect{};
        effect[c.index] = c.value;
        EXPECT_EQ(validate_screen_effect(effect).ok(), c.valid) << c.index << " " << c.value;
    }
}

TEST(EffectCommandValidity, ByKind) {
    // Gives each case a valid command to start from: a default command is refused, and setting the
    // key and template makes it pass.
    auto spawn = [] {
        EffectCommand c;
        c.key = 5;
        c.template_id = 1;
        return c;
    };
    struct Case {
        const char* name;
        EffectCommand command;
        bool valid;
    };
    std::vector<Case> cases = {{"neutral spawn has no key", EffectCommand{}, false},
                               {"spawn", spawn(), true}};
    // Applies one change to a fresh spawn command and stores a copy, so cases do not affect each
    // other.
    auto add = [&](const char* name, std::function<void(EffectCommand&)> change, bool valid) {
        EffectCommand c = spawn();
        change(c);
        cases.push_back({name, c, valid});
    };
    add(
        "template 0", [](EffectCommand& c) { c.template_id = 0; }, false);
    add(
        "relocate template 0",
        [](EffectCommand& c) {
            // A template is required to spawn but not for kind 1, so the same zero that fails in
            // the case above is accepted here.
            c.kind = 1;
            c.template_id = 0;
        },
        true);
    add(
        "position 1e7", [](EffectCommand& c) { c.position[0] = 1e7f; }, true);
    // The value is negative, so this also shows that the limit of 1e7 applies to the distance from
    // zero in both directions.
    add(
        "position above 1e7", [](EffectCommand& c) { c.position[0] = -1.1e7f; }, false);
    add(
        "NaN rotation", [](EffectCommand& c) { c.rotation[1] = kNaN; }, false);
    add(
        "scale small", [](EffectCommand& c) { c.scale[2] = 0.0009f; }, false);
    add(
        "scale large", [](EffectCommand& c) { c.scale[2] = 1000.5f; }, false);
    add(
        "stop without key",
        [](EffectCommand& c) {
            // Kind 2 refers to an effect by its key, so key 0 leaves it without a target.
            c.kind = 2;
            c.key = 0;
        },
        false);
    add(
        "kill ignores the rest",
        [](EffectCommand& c) {
            // Kind 3 keeps the key from spawn(), and its scale is not examined, so a NaN there
            // does no harm to the result.
            c.kind = 3;
            c.scale = {kNaN, 0, 0};
        },
        true);
    add(
        "clear with garbage",
        [](EffectCommand& c) {
            // Kind 4 needs no key, and its position is not examined either. Tightening the shared
            // position check for all kinds would break this case.
            c.kind = 4;
            c.key = 0;
            c.position = {kNaN, kInf, 0};
        },
        true);
    add(
        "kind 5", [](EffectCommand& c) { c.kind = 5; }, false);
    for (const Case& c : cases) EXPECT_EQ(c.command.is_valid(), c.valid) << c.name;
}

TEST(CommandChecks, AnimationAndAudio) {
    struct AnimationCase {
        AnimationCommand command;
        std::string message;
    };
    // The two messages separate two groups of rules. An entity of 0 or a last value of 4 makes the
    // command invalid; a NaN or a fourth value beyond 100 in size makes the state invalid. The
    // fourth value may be negative, down to -100.
    const AnimationCase animation_cases[] = {
        {{1, 0, 0.0f, 1.0f, 3}, ""},
        {{1, 0, 0.0f, -100.0f, 2}, ""},
        {{0, 0, 0.0f, 1.0f, 0}, "Invalid animation command"},
        {{1, 0, 0.0f, 1.0f, 4}, "Invalid animation command"},
        {{1, 0, kNaN, 1.0f, 0}, "Invalid animation state"},
        {{1, 0, 0.0f, 100.5f, 0}, "Invalid animation state"},
    };
    for (const AnimationCase& c : animation_cases)
        EXPECT_EQ(message_of(check_animation_command(c.command)), c.message)
            << c.command.entity << " " << c.command.flags << " " << c.command.speed;

    struct AudioCase {
        const char* name;
        AudioCommand command;
        bool valid;
    };
    // What is checked depends on the kind, the first number. Kind 0 needs an entity, a finite
    // position and an acceptable pitch; kind 1 needs only the entity; kind 2 passes even with NaN
    // in its fields. Volume 4 is fine for kind 0, but kind 3 refuses 1.5.
    const AudioCase audio_cases[] = {
        {"play", {0, 1, {0, 0, 0}, 1.0f, 1.0f}, true},
        {"play entity 0", {0, 0, {0, 0, 0}, 1.0f, 1.0f}, false},
        {"play pitch low", {0, 1, {0, 0, 0}, 1.0f, 0.2f}, false},
        {"play volume 4", {0, 1, {0, 0, 0}, 4.0f, 4.0f}, true},
        {"play NaN position", {0, 1, {kNaN, 0, 0}, 1.0f, 1.0f}, false},
        {"stop", {1, 3, {kNaN, 0, 0}, 0, 0}, true},
        {"stop entity 0", {1, 0, {0, 0, 0}, 0, 0}, false},
        {"restart", {2, 0, {kNaN, 0, 0}, kNaN, 0}, true},
        {"master volume entity 0", {3, 0, {0, 0, 0}, 1.0f, 0}, true},
        {"master volume above 1", {3, 0, {0, 0, 0}, 1.5f, 0}, false},
        {"kind 4", {4, 1, {0, 0, 0}, 1.0f, 1.0f}, false},
    };
    for (const AudioCase& c : audio_cases) EXPECT_EQ(check_audio_command(c.command).ok(), c.valid) << c.name;
}

TEST(CheckBodyStates, CountAndIds) {
    BodyState bodies[2] = {};
    bodies[0].id = 1;
    bodies[1].id = 2;
    for (BodyState& b : bodies) b.scale = {1, 1, 1};
    // One state returned for two bodies: the counts must match before any state is compared.
    BodyState fewer[1] = {bodies[0]};
    EXPECT_EQ(check_body_states(fewer, bodies).error().one_line(), "Script state count changed");
    BodyState returned[2] = {bodies[0], bodies[1]};
    returned[0].position[0] = -0.0f;  // equal to +0: no change
    // The message names the body's id, 2, not its array index, 1.
    returned[1].dynamic = 2;
    EXPECT_EQ(check_body_states(returned, bodies).error().one_line(),
              "Script produced invalid state for entity 2");
    // With a valid value, this is the only real difference left between the two arrays, so it
    // alone must make the result true.
    returned[1].dynamic = 1;
    auto changed = check_body_states(returned, bodies);
    // The result is dereferenced next, so a failure has to end the test here.
    ASSERT_TRUE(changed.ok());
    EXPECT_TRUE(*changed);
    // An accepted change is written back into the caller's bodies, so the check also applies the
    // new state.
    EXPECT_EQ(bodies[1].dynamic, 1u);
}

}  // namespace
}  // namespace zerel
