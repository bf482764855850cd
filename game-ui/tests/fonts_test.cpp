// Project fonts: pending in the frame that names them, ready from the next;
// one message per bad path; the glyph cache stays within its bound.
#include <gtest/gtest.h>

#include <fstream>

#include "widget_builder.h"

namespace zerel {
namespace {

using test::W;
namespace fs = std::filesystem;

// The tests copy or link this system font, so it has to be installed. Without it `copy_file`
// throws and the test fails before it paints.
constexpr const char* kSerif = "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf";

// The folder name joins the process id and the test's name, so tests running side by side do not
// share files. Create one only while a test runs: outside of it `current_test_info()` returns
// null.
struct TempProject {
    fs::path root;
    TempProject() {
        root = fs::temp_directory_path() / ("zerel-game-ui-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Process ids come round again, so a folder left by an aborted run may still exist. It has
        // to go first, because `copy_file` throws when its destination is already there.
        fs::remove_all(root);
        fs::create_directories(root / "Fonts");
    }
    ~TempProject() { fs::remove_all(root); }
    void write(const fs::path& relative, std::string_view bytes) const {
        fs::create_directories((root / relative).parent_path());
        // The temporary stream closes at the end of this statement, so the file is complete on
        // disk when `write` returns. Binary mode keeps the bytes as given.
        std::ofstream(root / relative, std::ios::binary) << bytes;
    }
};

// Font 2 selects the font named by the path; the other numbers used in these tests pick built-in
// families and need no path.
DecodedWidget text_panel(uint32_t id, std::string path) {
    return W(id, GameUiKind::Panel).size(0.5f, 0.2f).font(2).path(std::move(path)).font_size(0.1f).text("Hi");
}

// The folder exists before the constructor's body runs, because members are built first, and the
// painter learns of it before any paint. `family_of_text` uses `at`, so a missing text throws
// instead of reading past the end.
struct Fonts : ::testing::Test, test::PaintFixture {
    TempProject project;
    Fonts() { painter.set_project_dir(project.root); }
    std::string family_of_text(size_t index = 0) { return sink.all<TextShape>().at(index)->text->family; }
};

TEST_F(Fonts, ProjectFontIsReadyFromTheNextFrame) {
    fs::copy_file(kSerif, project.root / "Fonts/Title.ttf");
    // Both widgets name the same path and must share one entry. The first paint reads the file but
    // still draws with the proportional family, and asks for one repaint so that a next frame
    // comes even without input. The second paint uses the project family; the third shows that a
    // ready font causes neither a read nor a repaint request.
    const auto frame = test::frame_of({text_panel(1, "Fonts/Title.ttf"), text_panel(2, "Fonts/Title.ttf")});
    auto out = paint(frame);
    EXPECT_TRUE(out.messages.empty());
    EXPECT_EQ(family_of_text(0), "proportional");
    EXPECT_EQ(family_of_text(1), "proportional");
    EXPECT_EQ(painter.fonts().font_status().at("Fonts/Title.ttf").state, FontState::Pending);
    EXPECT_EQ(painter.fonts().font_file_reads(), 1u);  // two widgets, one read
    EXPECT_EQ(toolkit.repaint_requests, 1);

    out = paint(frame);
    EXPECT_EQ(family_of_text(0), "zerel-game-ui:Fonts/Title.ttf");
    EXPECT_EQ(family_of_text(1), "zerel-game-ui:Fonts/Title.ttf");
    EXPECT_EQ(painter.fonts().font_status().at("Fonts/Title.ttf").state, FontState::Ready);
    paint(frame);
    EXPECT_EQ(painter.fonts().font_file_reads(), 1u);
    EXPECT_EQ(toolkit.repaint_requests, 1);
}

TEST_F(Fonts, EachBadPathGivesOneMessage) {
    project.write("Fonts/notes.ttf", "these bytes are no font");
    // The link's own path looks harmless and passes a check of its text. It is refused because it
    // resolves to a file outside the project root.
    fs::create_symlink(kSerif, project.root / "Fonts/escape.ttf");
    struct Case {
        std::string path;
        std::string message;
    };
    // A drive prefix is refused on every platform, and `..` is refused even where, as here, the
    // result would stay inside the project. The empty path resolves to the project folder itself,
    // which opens but cannot be read as a file.
    const Case cases[] = {
        {"/a.ttf", "Game UI font /a.ttf: path leaves the project"},
        {"C:a.ttf", "Game UI font C:a.ttf: path leaves the project"},
        {"Fonts/../a.ttf", "Game UI font Fonts/../a.ttf: path leaves the project"},
        {"Fonts/escape.ttf", "Game UI font Fonts/escape.ttf: path leaves the project"},
        {"Fonts/notes.ttf", "Game UI font Fonts/notes.ttf: not a font file"},
        {"Fonts/missing.ttf", "Game UI font Fonts/missing.ttf: No such file or directory (os error 2)"},
        {"", "Game UI font : Is a directory (os error 21)"},
    };
    GameUiFrame frame;
    for (size_t i = 0; i < std::size(cases); ++i)
        frame.widgets.push_back(text_panel(static_cast<uint32_t>(i + 1), cases[i].path));
    std::vector<std::string> messages;
    // Painting three times shows that a failure is remembered: the seven paths give seven messages
    // in widget order, not 21. The text keeps being drawn in the fallback family in every round.
    for (int repeat = 0; repeat < 3; ++repeat) {
        auto out = paint(frame);
        messages.insert(messages.end(), out.messages.begin(), out.messages.end());
        for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(family_of_text(i), "proportional");
    }
    ASSERT_EQ(messages.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(messages[i], cases[i].message);
    EXPECT_FALSE(painter.fonts().has_pending_fonts());

    // Fixing a file does not retry it; a new project folder does.
    fs::copy_file(kSerif, project.root / "Fonts/missing.ttf");
    EXPECT_TRUE(paint(test::frame_of({text_panel(1, "Fonts/missing.ttf")})).messages.empty());
    EXPECT_EQ(painter.fonts().font_status().at("Fonts/missing.ttf").state, FontState::Failed);
    // This names the same folder in other words. The painter compares the folder component by
    // component as it was handed over, so `Fonts/..` counts as a change and drops the remembered
    // failure. The next paint finds the copied file and starts loading it.
    painter.set_project_dir(project.root / "Fonts" / "..");
    paint(test::frame_of({text_panel(1, "Fonts/missing.ttf")}));
    EXPECT_EQ(painter.fonts().font_status().at("Fonts/missing.ttf").state, FontState::Pending);
}

// A font that failed for want of a folder gets another chance once one is set, because the change
// empties the font status. The status is keyed by the path as the widget spells it, so three
// spellings of one file make three entries.
TEST_F(Fonts, NoProjectFolderAndSpellingsOfOnePath) {
    painter.set_project_dir(std::nullopt);
    auto out = paint(test::frame_of({text_panel(1, "Fonts/a.ttf")}));
    ASSERT_EQ(out.messages.size(), 1u);
    EXPECT_EQ(out.messages[0], "Game UI font Fonts/a.ttf: no project directory");

    painter.set_project_dir(project.root);
    fs::copy_file(kSerif, project.root / "Fonts/a.ttf");
    paint(test::frame_of(
        {text_panel(1, "Fonts/a.ttf"), text_panel(2, "./Fonts/a.ttf"), text_panel(3, "Fonts\\a.ttf")}));
    EXPECT_EQ(painter.fonts().font_status().size(), 3u);
}

TEST_F(Fonts, FontSizeScalesWithTheTargetHeight) {
    struct Case {
        float font_size;
        float height;
        float expected;
    };
    // Sizes are fractions of the target's height: 0.05 × 400 = 20. A result below one point is
    // raised to 1, as with 0.001 × 500 = 0.5, and 0 selects the default of 14 whatever the height.
    const Case cases[] = {{0.05f, 400, 20}, {0.001f, 500, 1}, {0, 400, 14}};
    for (const Case& c : cases) {
        target = {0, 0, 100, c.height};
        paint(test::frame_of({W(1, GameUiKind::Panel).size(1, 1).font_size(c.font_size).text("x")}));
        EXPECT_FLOAT_EQ(sink.all<TextShape>()[0]->text->font_size, c.expected) << c.font_size;
    }
    // An unknown font number falls back to the proportional family, and 1 selects the monospace
    // one.
    paint(test::frame_of({W(1, GameUiKind::Panel).size(1, 1).font(3).text("x")}));
    EXPECT_EQ(family_of_text(), "proportional");
    paint(test::frame_of({W(1, GameUiKind::Panel).size(1, 1).font(1).text("x")}));
    EXPECT_EQ(family_of_text(), "monospace");
}

TEST(GameUiFonts, LayoutWrapsBetweenWordsAndAligns) {
    GameUiFonts fonts;
    // An infinite wrap width turns wrapping off, so this layout gives the width and height of a
    // single row, against which the others are measured.
    TextLayoutRequest request{"one two three", 20, "proportional", 0, std::numeric_limits<float>::infinity()};
    const TextLayout line = fonts.layout(request);
    // At 0.6 of the full width the three words cannot share a row, so the block needs at least
    // two, which the factor 1.5 tells apart from one.
    request.wrap_width = line.size.x * 0.6f;
    const TextLayout wrapped = fonts.layout(request);
    EXPECT_GT(wrapped.size.y, line.size.y * 1.5f);
    EXPECT_LE(wrapped.size.x, request.wrap_width);
    request.wrap_width = 1;  // words are never broken: each word is a row
    EXPECT_NEAR(fonts.layout(request).size.y, 3 * line.size.y, 1e-3);
    request.flags = kAlignLeft | kAlignRight;
    EXPECT_EQ(fonts.layout(request).text->rect.left, 0);  // left wins
    // A line break in the text starts a new row even with wrapping off.
    request.text = "a\nb";
    request.wrap_width = std::numeric_limits<float>::infinity();
    EXPECT_NEAR(fonts.layout(request).size.y, 2 * line.size.y, 1e-3);
}

// Control characters lay out as nothing, a tab as four spaces: the text written with them lays out
// like the same text without.
TEST(GameUiFonts, ControlCharactersHaveNoGlyph) {
    GameUiFonts fonts;
    // Returns the codepoint and place of each glyph that is not a space. Leaving spaces out lets a
    // tab and four spaces be compared by where the next letter lands. Left alignment measures
    // places from the row's start, so trailing characters cannot shift them.
    auto glyphs = [&](std::string_view text) {
        TextLayoutRequest request{text,      20, "proportional", 0, std::numeric_limits<float>::infinity(),
                                  kAlignLeft};
        const TextLayout laid_out = fonts.layout(request);
        std::vector<std::pair<uint32_t, Vec2>> placed;
        for (const LaidOutGlyph& glyph : laid_out.text->glyphs)
            if (glyph.codepoint != ' ') placed.push_back({glyph.codepoint, glyph.pos});
        return placed;
    };
    // The literals are split because a hex escape takes in every hex digit that follows: `\x01b`
    // in one piece would be the single character 0x1b, not 0x01 and a `b`.
    const struct {
        std::string with, without;
    } cases[] = {
        {"a\r\nb\r\n", "a\nb\n"},
        {"a\x01"
         "b\x1f\x7f"
         "c\x1b",
         "abc"},
        {"a\tb", "a    b"},
    };
    for (const auto& c : cases) {
        const auto with = glyphs(c.with), without = glyphs(c.without);
        // The counts must match before the loop, which indexes both lists with one counter.
        ASSERT_EQ(with.size(), without.size()) << c.without;
        for (size_t i = 0; i < with.size(); ++i) {
            EXPECT_EQ(with[i].first, without[i].first) << c.without;
            EXPECT_FLOAT_EQ(with[i].second.x, without[i].second.x) << c.without;
            EXPECT_FLOAT_EQ(with[i].second.y, without[i].second.y) << c.without;
        }
    }
}

TEST(GameUiFonts, GlyphCacheIsBounded) {
    // The text has 15 different letters, and 32 sizes of them come to 480 glyphs, far more than
    // 64, so old ones have to be dropped. Checking after each layout shows that the bound holds
    // throughout, not just at the end.
    GameUiFonts fonts(64);
    for (float size = 8; size < 40; size += 1) {
        TextLayoutRequest request{"The quick brown fox", size, "proportional", 0, 1000};
        fonts.layout(request);
        EXPECT_LE(fonts.glyph_cache_size(), 64u);
    }
    // `A` does not occur in the text above, so it has to be drawn on request, even with a cache
    // that has been full. Its coverage holds one entry per pixel without row padding; the cast
    // makes the product a size_t before it is compared.
    const GlyphBitmap* glyph = fonts.glyph("proportional", 32, 'A');
    ASSERT_NE(glyph, nullptr);
    EXPECT_GT(glyph->width, 0u);
    EXPECT_EQ(glyph->coverage.size(), size_t{glyph->width} * glyph->height);
}

}  // namespace
}  // namespace zerel
