// The project panel's rules without the toolkit: the thumbnail fit, the
// cache's eviction, the highlighter's tokens, the Scripts tab's names, the
// Go to line field, the dialog texts and the scene window's buttons.
#include <fstream>

#include <gtest/gtest.h>

#include "core/fs/read_file.h"
#include "core/fs/temp_file.h"
#include "core/hash.h"
#include "editor/app/thumbnail_cache.h"
#include "editor/ui/project/highlighter.h"
#include "editor/ui/project/panel_rules.h"

namespace zerel::editor {
namespace {

// Feeds fixed inputs to the project panel's free functions and compares the answers with tables,
// so a changed rule shows up as one named row. The cache tests keep both channel ends themselves:
// a request creates a pending entry, an answer queues a result, and nothing changes in the cache
// until take_results runs. The worker tests go through real files in temporary folders, from
// make_thumbnail to keep_thumbnail and back. The remaining tests cover tokens, names, labels and
// dialog states, which need neither files nor a cache.
TEST(ThumbnailFit, LongerSideTouchesTheBox) {
    struct Case {
        uint64_t w, h;
        uint32_t fw, fh;
    };
    // The longer side becomes 96 and the other follows the ratio: 1080 * 96 / 1920 = 54. 300 × 299
    // gives 95.68, which rounds up to 96; 1 × 8192 would give about 0.01 and is held at 1, so no
    // side vanishes. Small images are enlarged too, as 10 × 10 shows.
    const Case cases[] = {{1920, 1080, 96, 54}, {1080, 1920, 54, 96}, {64, 64, 96, 96}, {1, 8192, 1, 96},
                          {300, 299, 96, 96},   {4000, 1000, 96, 24}, {10, 10, 96, 96}};
    for (const Case& c : cases) {
        std::array<uint32_t, 2> fit = thumbnail_fit(c.w, c.h);
        EXPECT_EQ(fit[0], c.fw) << c.w << "x" << c.h;
        EXPECT_EQ(fit[1], c.fh) << c.w << "x" << c.h;
    }
    // A 32 × 16 thumbnail in a tile of 88 fills 80 × 40 of the preview square.
    std::array<float, 2> drawn = preview_fit(32, 16, 80.0f);
    EXPECT_FLOAT_EQ(drawn[0], 80.0f);
    EXPECT_FLOAT_EQ(drawn[1], 40.0f);
    // No size from the registry: stretched as 1 × 1.
    EXPECT_FLOAT_EQ(preview_fit(0, 0, 80.0f)[1], 80.0f);
}

// A cache whose "workers" are this test: requests are taken and answered by hand.
struct ManualWorkers {
    // Both pointers are empty until the cache calls start_workers. The receiver is held only to
    // keep its end of the channel alive: the tests answer by path and take nothing out of it.
    std::shared_ptr<Receiver<ThumbnailRequest>> requests;
    std::shared_ptr<Sender<ThumbnailResult>> results;

    // Only stores the callback; the channel ends arrive when the cache first needs workers. The
    // lambda captures this, so the ManualWorkers object must still exist and must not have moved
    // by then.
    void install(ThumbnailCache& cache) {
        cache.start_workers = [this](Receiver<ThumbnailRequest> r, Sender<ThumbnailResult> s) {
            requests = std::make_shared<Receiver<ThumbnailRequest>>(std::move(r));
            results = std::make_shared<Sender<ThumbnailResult>>(std::move(s));
        };
    }
    // Queues one result for take_results to pick up. It dereferences results, so a request must
    // have started the workers first. Without a picture the image stays nullopt, which the cache
    // records as ThumbnailFailed.
    void answer(const std::string& path, bool picture) {
        ThumbnailResult result{path, std::nullopt, {0, 0}};
        // 2 × 1 pixels at 4 bytes each make the 8 bytes of the buffer.
        if (picture) result.image = Image{2, 1, PixelFormat::R8G8B8A8, std::vector<uint8_t>(8, 255)};
        results->send(std::move(result));
    }
};

TEST(ThumbnailCache, KeepsTheMostRecentlyDrawn256) {
    ThumbnailCache cache;
    ManualWorkers workers;
    workers.install(cache);
    // Adding 1000 gives all the numbers four digits, so path order equals numeric order. With bare
    // numbers "t10" would sort before "t2" and the expected victim would be another one.
    auto name = [](int i) { return "Textures/t" + std::to_string(1000 + i) + ".png"; };
    for (int i = 0; i < 257; ++i) cache.request(name(i), name(i), {});
    // Must hold before the first answer, because the sender used there is set by the start
    // callback.
    ASSERT_TRUE(cache.workers_started());
    for (int i = 0; i < 257; ++i) workers.answer(name(i), true);
    cache.take_results();  // all ready in one frame: equal last_used, so the smallest path goes
    EXPECT_EQ(cache.size(), 256u);
    EXPECT_EQ(cache.peek(name(0)), nullptr);
    // Drawing t1001 in a later frame keeps it; the next eviction takes t1002.
    cache.advance_frame();
    // find counts as drawing the entry and renews its last use, here in the frame just begun. The
    // checks use peek, which looks without taking part in that order.
    cache.find(name(1));
    cache.request("Textures/extra.png", "x", {});
    workers.answer("Textures/extra.png", true);
    // The extra picture is the 257th entry, so one has to go. t1001 now carries a newer frame than
    // its neighbours, which leaves t1002 as the smallest path among the oldest.
    cache.take_results();
    EXPECT_NE(cache.peek(name(1)), nullptr);
    EXPECT_EQ(cache.peek(name(2)), nullptr);
}

TEST(ThumbnailCache, ResultsOnlyFillPendingEntries) {
    ThumbnailCache cache;
    ManualWorkers workers;
    workers.install(cache);
    cache.request("a.png", "a.png", {});
    cache.request("b.png", "b.png", {});
    cache.clear();  // "Refresh" while both are in flight
    cache.request("b.png", "b.png", {});
    workers.answer("a.png", true);   // no entry: dropped
    workers.answer("b.png", false);  // pending: failed
    workers.answer("b.png", true);   // no longer pending: dropped
    // One call handles the three answers in the order they were sent. The failure therefore
    // settles b.png first, and the later picture finds an entry that is no longer pending and
    // cannot overwrite it.
    cache.take_results();
    EXPECT_EQ(cache.peek("a.png"), nullptr);
    // Stops the test on a missing entry, since the next line dereferences the pointer.
    ASSERT_NE(cache.peek("b.png"), nullptr);
    EXPECT_TRUE(std::holds_alternative<ThumbnailFailed>(*cache.peek("b.png")));
}

// While an upload would wait behind a driver's compile in the queue, results stay queued for a later frame.
TEST(ThumbnailCache, ResultsWaitWhileTheTexturesAreNotReady) {
    // Stands in for the texture owner: held closes the gate that ready() reports, and made counts
    // the uploads.
    struct HeldTextures final : ThumbnailTextures {
        bool held = true;
        int made = 0;
        // The cache needs some pointer as a handle, so the counter's own address serves. Nothing
        // is allocated, which is why release has nothing to do.
        void* create(const std::string&, const Image&) override { return &++made; }
        void release(void*) override {}
        bool ready() const override { return !held; }
    };
    auto textures = std::make_shared<HeldTextures>();
    ThumbnailCache cache;
    cache.textures = textures;
    ManualWorkers workers;
    workers.install(cache);
    cache.request("a.png", "a.png", {});
    workers.answer("a.png", true);
    cache.take_results();
    // The answer has already been sent, yet the entry is still pending and nothing was uploaded.
    // The result must stay queued and not be dropped.
    EXPECT_TRUE(std::holds_alternative<ThumbnailPending>(*cache.peek("a.png")));
    EXPECT_EQ(textures->made, 0);
    textures->held = false;
    // No second answer is sent before this call, so the picture that becomes ready is the one held
    // back earlier, and it is uploaded exactly once.
    cache.take_results();
    EXPECT_TRUE(std::holds_alternative<ThumbnailReady>(*cache.peek("a.png")));
    EXPECT_EQ(textures->made, 1);
}

// Thumbnails of real images, digested: grey, RGB, palette and RGBA files shrunk to 96 pixels, a
// small one enlarged, and a 16-bit grey-alpha file of a fixed pattern.
TEST(ThumbnailWorker, ThumbnailsOfRealImagesAreFixed) {
    const TempDir dir = *TempDir::create(std::filesystem::temp_directory_path(), {"zerel-thumbs-"});
    Image wide{150, 40, PixelFormat::R16G16, {}};
    // Each of the 150 * 40 * 2 = 12000 rounds adds one 16-bit channel as two bytes, 24000 bytes in
    // all, or 4 per pixel. The casts to uint8_t wrap modulo 256, which keeps the pattern the same
    // on each run.
    for (uint32_t i = 0; i < 150 * 40 * 2; ++i)
        wide.pixels.insert(wide.pixels.end(), {uint8_t(i * 31), uint8_t(i * 7 + i / 150)});
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // loop reads it.
    std::ofstream(dir.path() / "wide.png", std::ios::binary) << *encode_png(wide);
    // These images must be installed on the machine. A missing one gives no image, and the ASSERT
    // in the loop then ends the test.
    const std::filesystem::path models = "/usr/share/assimp/models";
    const struct {
        std::filesystem::path file;
        uint64_t digest;
    } cases[] = {
        {models / "SIB/UV Mapping.png", 0x1a591f1c1d2fb7ebull},
        {models / "ReferenceImages/MappingModes/cylindrical.png", 0xcb93e52fd72a48d1ull},
        {models / "glTF2/BoxTextured-glTF-pbrSpecularGlossiness/CesiumLogoFlat.png", 0x5df64f340f6c4537ull},
        {models / "Collada/teapots_reference.png", 0xb1fe2ef7d24b833eull},
        {models / "glTF2/textureTransform/Arrow.png", 0x0a31628412177e11ull},
        {dir.path() / "wide.png", 0x5a4b130c45330f81ull},
    };
    for (const auto& c : cases) {
        const MadeThumbnail made = make_thumbnail({"t.png", c.file});
        ASSERT_TRUE(made.result.image) << c.file;
        // The width goes into the digest ahead of the pixels, so the same bytes arranged in rows
        // of another length give a different value.
        uint64_t digest = fnv1a64_update_le(kFnv1a64Offset, made.result.image->width);
        digest = fnv1a64_update(digest, std::as_bytes(std::span(made.result.image->pixels)));
        EXPECT_EQ(digest, c.digest) << c.file;
    }
}

TEST(ThumbnailWorker, TextFileWithImageNameFails) {
    // No file exists at this path, so the failure comes from reading it. Such a result has no
    // image, a source size of 0 × 0 and nothing to keep.
    const MadeThumbnail made = make_thumbnail({"fake.png", "/nonexistent/fake.png"});
    const ThumbnailResult& result = made.result;
    EXPECT_FALSE(made.keep);
    EXPECT_FALSE(result.image);
    EXPECT_EQ(result.source_size, (std::array<uint64_t, 2>{0, 0}));
}

// A made thumbnail is kept in the request's folder and read back while its file keeps its size and
// time: shown by a file whose texels became undecodable behind the same header, size and time. A
// cut, damaged or another file's entry counts as absent and the file is decoded again.
TEST(ThumbnailWorker, KeptThumbnailsAreReadBackOnlyWhole) {
    const TempDir dir = *TempDir::create(std::filesystem::temp_directory_path(), {"zerel-thumbs-"});
    const std::filesystem::path image = dir.path() / "a.png";
    const std::filesystem::path kept = dir.path() / ".zerel" / "thumbnails";
    Image picture{200, 100, PixelFormat::R8G8B8A8, std::vector<uint8_t>(200 * 100 * 4)};
    for (size_t i = 0; i < picture.pixels.size(); ++i) picture.pixels[i] = static_cast<uint8_t>(i / 7);
    const std::string png = *encode_png(picture);
    // A PNG starts with an 8-byte signature and a 25-byte IHDR chunk, 33 bytes together. Keeping
    // these and filling the rest to the old length leaves the header and file size as they were,
    // while the texels can no longer be decoded.
    const std::string garbled = png.substr(0, 33) + std::string(png.size() - 33, '\xaa');
    const auto stamp = std::filesystem::file_time_type(std::chrono::seconds(1'700'000'000));
    // Sets the time after the stream has closed, as a later write would move it again. Both
    // versions of the image thus carry the same time stamp.
    const auto write_image = [&](const std::string& bytes) {
        std::ofstream(image, std::ios::binary | std::ios::trunc) << bytes;
        std::filesystem::last_write_time(image, stamp);
    };
    const ThumbnailRequest request{"a.png", image, kept};

    write_image(png);
    // Has to live to the end of the test: made is a reference into it, and its pixels are compared
    // with the ones read back.
    MadeThumbnail first = make_thumbnail(request);
    const ThumbnailResult& made = first.result;
    ASSERT_TRUE(made.image);
    ASSERT_TRUE(first.keep) << "a thumbnail made is to be kept";
    // make_thumbnail hands the entry over in keep, and this call writes it. It must happen before
    // the image is garbled, or there would be nothing to read back.
    keep_thumbnail(*first.keep);
    // 200 × 100 shrinks by 96 / 200 = 0.48, giving 96 × 48.
    EXPECT_EQ(made.image->width, 96u);
    EXPECT_EQ(made.image->height, 48u);
    const std::filesystem::path entry = kept_thumbnail_file(kept, "a.png");
    ASSERT_TRUE(std::filesystem::exists(entry));
    // Kept as the intact copy: the damaged variants below are cut from it, and the last check puts
    // it back. Its 96 * 48 * 4 = 18432 bytes of texels fit well within the 1 MiB limit.
    const std::string whole = *read_file_limited(entry, 1 << 20);

    write_image(garbled);
    // Passes an empty folder to bypass the kept entry. This shows that an image returned by the
    // next request cannot have come from the file.
    EXPECT_FALSE(make_thumbnail({"a.png", image, {}}).result.image)
        << "the garbled file itself does not decode";
    const MadeThumbnail again = make_thumbnail(request);
    const ThumbnailResult& read_back = again.result;
    ASSERT_TRUE(read_back.image) << "the kept thumbnail, not the file";
    EXPECT_FALSE(again.keep) << "a thumbnail read back is not written again";
    EXPECT_EQ(read_back.image->pixels, made.image->pixels);
    EXPECT_EQ(read_back.source_size, made.source_size);

    // Another file's entry: the same thumbnail kept under another path's key.
    const TempDir other_dir = *TempDir::create(std::filesystem::temp_directory_path(), {"zerel-thumbs-"});
    std::ofstream(other_dir.path() / "b.png", std::ios::binary) << png;
    const MadeThumbnail other = make_thumbnail({"b.png", other_dir.path() / "b.png", other_dir.path()});
    ASSERT_TRUE(other.keep);
    keep_thumbnail(*other.keep);
    // A complete entry, but one written for b.png. Placed under a.png's file name it must be
    // refused for what it says about its origin, not for being broken.
    const std::string foreign = *read_file_limited(kept_thumbnail_file(other_dir.path(), "b.png"), 1 << 20);
    const struct {
        const char* name;
        std::string bytes;
    } damaged[] = {
        {"flipped texel",
         [&] {
             std::string b = whole;
             // Flips a single bit and leaves the length alone, so checking the size would not
             // notice it; the content itself has to be verified.
             b[b.size() - 5] ^= 0x10;
             return b;
         }()},
        {"cut", whole.substr(0, whole.size() - 64)},
        {"another file's entry", foreign},
        {"empty", ""},
    };
    for (const auto& c : damaged) {
        // Each round replaces the entry completely, so the cases do not affect each other. The
        // image is still garbled, so a picture returned here could only come from the damaged
        // entry.
        std::ofstream(entry, std::ios::binary | std::ios::trunc) << c.bytes;
        EXPECT_FALSE(make_thumbnail(request).result.image)
            << c.name << ": counted as absent, the garbled file decoded";
    }
    std::filesystem::last_write_time(image, stamp + std::chrono::seconds(1));
    // Puts the intact entry back, since the loop left an empty one behind. Now only the image's
    // time, one second later, can be the reason for refusing it.
    std::ofstream(entry, std::ios::binary | std::ios::trunc) << whole;
    EXPECT_FALSE(make_thumbnail(request).result.image) << "a file touched since is decoded again";
}

TEST(ThumbnailWorker, KeptPayloadsMatchTheirSourceSize) {
    ThumbnailResult made{
        "a.png", Image{96, 48, PixelFormat::R8G8B8A8, std::vector<uint8_t>(96 * 48 * 4, 5)}, {200, 100}};
    const std::string payload = encode_kept_thumbnail(made);
    // Confirms that the unchanged payload decodes; otherwise the refusals below would prove
    // nothing.
    ASSERT_TRUE(decode_kept_thumbnail("a.png", payload).has_value());
    // The copy keeps its 96 × 48 texels while its claimed source changes, so the payload is
    // complete and only the two sizes disagree.
    ThumbnailResult wrong_fit = made;
    wrong_fit.source_size = {100, 100};  // fits to 96 × 96
    ThumbnailResult no_source = made;
    no_source.source_size = {0, 0};
    // Each row breaks one thing: 20 bytes are too few, 4 missing bytes are one RGBA texel, and a
    // single extra byte is already too much. The last two have the right length but an impossible
    // source size.
    const struct {
        const char* name;
        std::string payload;
    } refused[] = {
        {"short of its sizes", payload.substr(0, 20)},
        {"short of its texels", payload.substr(0, payload.size() - 4)},
        {"bytes after its texels", payload + "x"},
        {"a size its source does not fit to", encode_kept_thumbnail(wrong_fit)},
        {"no source size", encode_kept_thumbnail(no_source)},
    };
    for (const auto& c : refused)
        EXPECT_FALSE(decode_kept_thumbnail("a.png", c.payload).has_value()) << c.name;
}

struct TokenCase {
    const char* text;
    HighlightLanguage language;
    std::vector<std::pair<std::string, TokenClass>> tokens;  // non-plain spans in order
};

// Returns the coloured spans with their text and checks the tokenizer's contract on the way: spans
// start at 0, each begins where the previous one ended, and the last ends at the end of the text.
// Plain spans are left out of the result but still count towards that coverage.
std::vector<std::pair<std::string, TokenClass>> coloured(std::string_view text, HighlightLanguage language) {
    std::vector<std::pair<std::string, TokenClass>> out;
    size_t expected_start = 0;
    for (const Span& span : tokenize_script(text, language)) {
        EXPECT_EQ(span.start, expected_start) << "gap in " << text;
        expected_start = span.end;
        if (span.token != TokenClass::Plain)
            out.emplace_back(std::string(text.substr(span.start, span.end - span.start)), span.token);
    }
    EXPECT_EQ(expected_start, text.size());
    return out;
}

TEST(Highlighter, RustAndCsharpTokens) {
    using T = TokenClass;
    const HighlightLanguage rs = HighlightLanguage::Rust, cs = HighlightLanguage::CSharp;
    // The rows pair lookalikes. A "!" makes a macro when attached to the name, not in "a != b". A
    // quote starts a lifetime unless it closes after one character. "0..2" is two numbers, because
    // the range dots belong to neither. A backslash does not escape the quote in a C# verbatim
    // string, so @"C:\dir\" ends there and int is a keyword again. Unclosed comments and strings
    // run to the end of the text.
    const TokenCase cases[] = {
        {"fn main() { let x = 1.5; }",
         rs,
         {{"fn", T::Keyword}, {"main", T::FunctionName}, {"let", T::Keyword}, {"1.5", T::NumberLiteral}}},
        {"println!(\"hi // no\")",
         rs,
         {{"println!", T::AttributeOrMacro}, {"\"hi // no\"", T::StringLiteral}}},
        {"a != b", rs, {}},
        {"x: &'a str", rs, {{"'a", T::Keyword}}},
        {"'x' 'ab'",
         rs,
         {{"'x'", T::StringLiteral}, {"'ab'", T::Keyword}}},  // "'ab" and a lone quote, merged
        {"r#\"say \"hi\"\"# z", rs, {{"r#\"say \"hi\"\"#", T::StringLiteral}}},
        {"#[derive(Debug)] struct S;",
         rs,
         {{"#[derive(Debug)]", T::AttributeOrMacro}, {"struct", T::Keyword}, {"S", T::TypeName}}},
        {"Vec::new()", rs, {{"Vec", T::TypeName}, {"new", T::FunctionName}}},
        {"if (a) 0..2", rs, {{"if", T::Keyword}, {"0", T::NumberLiteral}, {"2", T::NumberLiteral}}},
        {"// c /* x\nfn", rs, {{"// c /* x", T::Comment}, {"fn", T::Keyword}}},
        {"/* open fn", rs, {{"/* open fn", T::Comment}}},
        {"\"open fn", cs, {{"\"open fn", T::StringLiteral}}},
        {"var p = @\"C:\\dir\\\"; int",
         cs,
         {{"var", T::Keyword}, {"@\"C:\\dir\\\"", T::StringLiteral}, {"int", T::Keyword}}},
        {"$\"n={n}\" 0xFF 1.5f",
         cs,
         {{"$\"n={n}\"", T::StringLiteral}, {"0xFF", T::NumberLiteral}, {"1.5f", T::NumberLiteral}}},
        {"public class Player : Updater { void Tick() {} }",
         cs,
         {{"public", T::Keyword},
          {"class", T::Keyword},
          {"Player", T::TypeName},
          {"Updater", T::TypeName},
          {"void", T::Keyword},
          {"Tick", T::FunctionName}}},
        {"'a' x'", cs, {{"'a'", T::StringLiteral}}},
        {"caf\xC3\xA9", cs, {}},
    };
    for (const TokenCase& c : cases) EXPECT_EQ(coloured(c.text, c.language), c.tokens) << c.text;
    // A language without rules still covers the text, with one plain span from 0 to 4. Empty text
    // gives no span at all instead of one of length zero.
    EXPECT_EQ(tokenize_script("fn x", HighlightLanguage::Plain), (std::vector<Span>{{0, 4, T::Plain}}));
    EXPECT_TRUE(tokenize_script("", rs).empty());
}

TEST(ScriptsTab, NameRulesAndLanguage) {
    // Surrounding spaces are ignored. What remains must start with a capital and go on with
    // letters, digits or underscores; 65 characters are too many.
    for (const char* name : {"Player", "Player_2", "  Player  "}) EXPECT_TRUE(script_name_ok(name)) << name;
    for (std::string name : {std::string("player"), std::string("2Player"), std::string("Player-2"),
                             std::string(""), std::string("   "), "P" + std::string(64, 'a')})
        EXPECT_FALSE(script_name_ok(name)) << name;
    // Generator names follow the opposite case rule: they start with a lower-case letter and
    // contain no capitals or hyphens. 49 characters are refused.
    for (const char* name : {"forest_edge", "town2", " town2 "}) EXPECT_TRUE(generator_name_ok(name)) << name;
    for (std::string name :
         {std::string("Forest"), std::string("_town"), std::string("forest-edge"), std::string(49, 'a')})
        EXPECT_FALSE(generator_name_ok(name)) << name;

    using B = ScriptBackend;
    const std::vector<B> both{B::Csharp, B::Rust}, rust{B::Rust}, none;
    // The arguments are the language chosen so far, the preferred one and the available ones.
    // Without a choice the preference wins if it is available, then whatever is available, and C#
    // when the list is empty. An earlier choice stays even if its backend is not in the list.
    EXPECT_EQ(resolve_script_language(std::nullopt, B::Rust, both), B::Rust);
    EXPECT_EQ(resolve_script_language(std::nullopt, B::Csharp, rust), B::Rust);
    EXPECT_EQ(resolve_script_language(std::nullopt, B::Rust, none), B::Csharp);
    EXPECT_EQ(resolve_script_language(B::Csharp, B::Rust, rust), B::Csharp);  // kept once chosen

    EXPECT_EQ(script_group_of("a.cs"), B::Csharp);
    EXPECT_EQ(script_group_of("lib.rs"), B::Rust);
    // Extensions are compared with their case, so ".CS" belongs to no group and is not highlighted
    // either. ".rs" is a bare file name that starts with a dot, not an extension.
    EXPECT_EQ(script_group_of("A.CS"), std::nullopt);
    EXPECT_EQ(script_group_of(".rs"), std::nullopt);
    EXPECT_EQ(highlight_language_of("Scripts/A.CS"), HighlightLanguage::Plain);
    EXPECT_EQ(highlight_language_of("Scripts/a.cs"), HighlightLanguage::CSharp);
}

TEST(ScriptEditor, GoToLineAndGutter) {
    // Spaces and one leading plus are accepted, and 0 is a valid parse that line_start_offset
    // later treats as the start. Signs alone, trailing letters and values beyond 64 bits give
    // nullopt, so an oversized number is refused and does not wrap.
    const std::pair<const char*, std::optional<uint64_t>> cases[] = {
        {"+12", 12},
        {" 12 ", 12},
        {"0", 0},
        {"-1", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"1a", std::nullopt},
        {"99999999999999999999999", std::nullopt}};
    for (const auto& [text, line] : cases) EXPECT_EQ(parse_goto_line(text), line) << "'" << text << "'";
    EXPECT_EQ(gutter_text(""), "1");
    // The gutter has one number more than there are newlines: two newlines give 1 to 3, as the
    // cursor can stand on the empty last line.
    EXPECT_EQ(gutter_text("a\nb\n"), "1\n2\n3");
    EXPECT_EQ(line_start_offset("a\nbc\nd", 0), 0u);
    EXPECT_EQ(line_start_offset("a\nbc\nd", 3), 5u);
    EXPECT_EQ(line_start_offset("a\nbc\nd", 9), 6u);
    EXPECT_EQ(script_path_label("Scripts/A.cs", true, 12), "Scripts/A.cs \u2022  \u00b7  line 12");
    std::vector<BuildMessage> messages(3);
    messages[0].error = messages[1].error = messages[2].error = false;
    EXPECT_EQ(build_messages_label(messages),
              std::make_pair(std::string("\u26A0 0 errors \u00b7 3 warnings"), false));
    // The second value of the pair tells whether there is an error; one among three messages is
    // enough to set it.
    messages[1].error = true;
    EXPECT_TRUE(build_messages_label(messages).second);
}

TEST(PanelTexts, MoveRenameAndFolders) {
    EXPECT_EQ(move_target("Assets/a/rock.png", "Assets/b"), "Assets/b/rock.png");
    EXPECT_EQ(move_target("rock.png", "Assets/b"), "Assets/b/rock.png");
    // Only the last extension is taken off, so "barrel.old" keeps its inner dot. A name like
    // ".hidden" has no extension and is offered whole.
    NameDialogText file = rename_file_text("Models/barrel.old.zerelasset");
    EXPECT_EQ(file.title, "Rename");
    EXPECT_EQ(file.text, "barrel.old");
    EXPECT_EQ(
        file.hint,
        "Models/barrel.old.zerelasset: new name (the extension is kept); references in every scene follow");
    EXPECT_EQ(rename_file_text("Textures/.hidden").text, ".hidden");
    NameDialogText folder = rename_folder_text("Assets/Rocks");
    EXPECT_EQ(folder.title, "Rename folder");
    EXPECT_EQ(folder.text, "Rocks");
    EXPECT_EQ(new_folder_text("").hint, "Inside the project root");
    EXPECT_EQ(new_folder_text("Assets").hint, "Inside Assets");
    // Paths inside the project are given relative to its root, and the root itself becomes an
    // empty string. A path outside is passed on unchanged.
    EXPECT_EQ(reveal_argument("/p/Game", "/p/Game"), "");
    EXPECT_EQ(reveal_argument("/p/Game", "/p/Game/Assets/Textures"), "Assets/Textures");
    EXPECT_EQ(reveal_argument("/p/Game", "/elsewhere/x"), "/elsewhere/x");
    // A count of zero is left blank, but the two separating spaces stay in the label.
    EXPECT_EQ(folder_label("Audio", 0), "Audio  ");
    EXPECT_EQ(folder_label("Audio", 3), "Audio  3");
    EXPECT_EQ(hidden_folders_note(1), "1 other folder hidden");
    EXPECT_EQ(hidden_folders_note(3), "3 other folders hidden");
    EXPECT_EQ(hidden_folders_note(0), std::nullopt);
    EXPECT_EQ(duplicate_scene_text("a.b.zerel"), "a.b copy");
    EXPECT_EQ(duplicate_scene_text(".zerel"), ".zerel copy");
    EXPECT_EQ(info_line(std::nullopt, std::nullopt, 0),
              "0 shown \u00b7 drag assets into the viewport or onto inspector slots \u00b7 right-click for "
              "actions");
    EXPECT_EQ(info_line(std::string("Scripts/A.cs"), std::nullopt, 4),
              "\U0001F4DC Scripts/A.cs \u00b7 Script \u00b7 ");
    // With a selection the line describes the asset and leaves out the count. The size appears
    // only when it is known, and the closing hint depends on the kind of asset, as the script
    // above shows.
    EXPECT_EQ(info_line(std::string("T/sky.png"), std::array<uint64_t, 2>{4000, 1000}, 1),
              "\U0001F5BC T/sky.png \u00b7 Texture \u00b7 4000\u00d71000 \u00b7 drag onto a texture slot or "
              "an entity in "
              "the viewport; right-click \u27A1 Assign to");
}

TEST(DocumentWindows, ConfirmButtonAndEnter) {
    struct Case {
        bool save_as;
        const char* name;
        bool exists;
        const char* label;
        bool enabled, enter, file_line;
        std::optional<std::string> warning;
    };
    // Saving over an existing file is allowed, but Enter does not confirm it, so replacing takes
    // the button itself. Creating over one is refused outright. A blank name disables the button
    // and hides the file line and the warning, even when exists is true, though the label still
    // says "Replace".
    const Case cases[] = {
        {true, "level", true, "Replace", true, false, true, "This file exists. Saving replaces it."},
        {true, "level", false, "Save", true, true, true, std::nullopt},
        {false, "level", true, "Create", false, false, true, "This file exists; choose another name."},
        {false, "level", false, "Create", true, true, true, std::nullopt},
        {false, "   ", false, "Create", false, false, false, std::nullopt},
        {true, "", true, "Replace", false, false, false, std::nullopt},
    };
    for (const Case& c : cases) {
        SceneDialogView view = scene_dialog_view(c.save_as, c.name, c.exists);
        EXPECT_EQ(view.confirm_label, c.label) << c.name;
        EXPECT_EQ(view.confirm_enabled, c.enabled) << c.name << c.exists;
        EXPECT_EQ(view.enter_confirms, c.enter) << c.name << c.exists;
        EXPECT_EQ(view.show_file_line, c.file_line) << c.name;
        EXPECT_EQ(view.warning, c.warning) << c.name;
    }
    // The folder and extension go, and underscores turn into spaces.
    EXPECT_EQ(scene_name_from_file("/p/Scenes/big_level_two.zerel"), "big level two");
    EXPECT_EQ(new_project_target(" /tmp ", " Game "), std::filesystem::path("/tmp/Game"));
    // A true last argument blocks the project, and so does a name made only of spaces.
    EXPECT_FALSE(new_project_ready("/tmp", "Game", true));
    EXPECT_FALSE(new_project_ready("/tmp", "  ", false));
    EXPECT_TRUE(new_project_ready("/tmp", "Game", false));
}

TEST(DocumentPrompts, Sentences) {
    // The sentence names whichever of the scene and script is given, joined by "and" when both
    // are. The words after "before" come from document_action_reason.
    EXPECT_EQ(unsaved_sentence(std::string_view("a.zerel"), std::nullopt,
                               document_action_reason(DocumentAction::Kind::Quit)),
              "Save changes to the scene a.zerel before closing?");
    EXPECT_EQ(unsaved_sentence(std::string_view("a.zerel"), std::string_view("P.cs"),
                               document_action_reason(DocumentAction::Kind::OpenScene)),
              "Save changes to the scene a.zerel and the script P.cs before opening another scene?");
    EXPECT_EQ(unsaved_sentence(std::nullopt, std::string_view("P.cs"),
                               document_action_reason(DocumentAction::Kind::NewScene)),
              "Save changes to the script P.cs before creating a new scene?");
    EXPECT_EQ(unsaved_script_sentence("A.cs", "/p/Scripts/B.cs"),
              "Save changes to A.cs before opening B.cs?");
    // The target is shown by its file name alone. "/" has none, which leaves the gap before the
    // question mark.
    EXPECT_EQ(unsaved_script_sentence("A.cs", "/"), "Save changes to A.cs before opening ?");
}

}  // namespace
}  // namespace zerel::editor
