// Effect asset text: the readers' rules with exact messages (text and bytes
// agree), the writer's layout, the golden default asset, and write-read round
// trips over generated assets.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <bit>
#include <cmath>
#include <fstream>
#include <random>
#include <sstream>

#include "core/effects/effect_asset_text.h"
#include "core/effects/effect_tables.h"
#include "core/effects/effect_validation.h"
#include "core/records/record_engine.h"

namespace zerel {
namespace {

// "ok", or the message; the text and the bytes road must agree.
std::string text_outcome(std::string_view input) {
    // Runs both readers on the same input, so that each case in the table checks two entry points.
    // Results are compared as well as messages, since two successes could still differ in a value.
    Result<EffectAsset> text = read_effect_asset_text(input);
    Result<EffectAsset> bytes = read_effect_asset(input);
    const std::string text_outcome = text ? "ok" : text.error().message();
    const std::string bytes_outcome = bytes ? "ok" : bytes.error().message();
    EXPECT_EQ(text_outcome, bytes_outcome) << input;
    if (text && bytes) {
        EXPECT_EQ(*text, *bytes) << input;
    }
    return text_outcome;
}

// An asset whose only emitter is `emitter`.
std::string with_emitter(std::string_view emitter) {
    // The text before the emitter is 28 characters long, so the emitter starts at column 29.
    // Expected columns in the table count from there: for "5" the error is at column 29.
    return R"({"version": 1, "emitters": [)" + std::string(emitter) + "]}";
}

// These lists are part of exact messages, so order and punctuation count. The order is that of the
// fields, on which the array form and the field indexes depend too.
const char kAssetKeys[] = "one of `version`, `emitters`, `attachment_loss`, `attachment_scale`, `light`";
const char kEmitterKeys[] =
    "one of `capacity`, `burst`, `rate`, `duration`, `lifetime`, `radius`, `velocity`, `velocity_spread`, "
    "`gravity`, `drag`, `size`, `color_start`, `color_end`, `sprite`, `blend`, `space`, `layer`, "
    "`alignment`, "
    "`axis`, `size_midpoint`, `color_midpoint`, `soft_depth`, `collision`, `secondary_visible`, "
    "`path_traced`, "
    "`volume`, `importance`, `distance_fade`";

// A struct may be written as an object or as an array of its fields in order. `[1, []]` is enough
// because version and emitters are the two required fields, while `[1]` is too short. An emitter
// has no required field, so `{}` and `[]` both read.
TEST(EffectText, ReadingRules) {
    // A duplicate key is reported before its second value is read: in `"capacity": 1, "capacity":
    // x` the bad `x` never matters. Null counts as present, so a second `"duration": null` is a
    // duplicate too. Integers are strict: 64.0 is refused for a u32, and so is 4294967296, one
    // above the largest.
    const struct {
        // Enum names are case-sensitive and may also be written as an object with one name and
        // null, as in `{"alpha": null}`. Null itself is accepted for optional fields such as
        // light, but not for blend or rate.
        std::string input;
        // Columns count from 1. An unknown key is reported at its closing quote, so `{"Version"`
        // gives 10, and a missing field at the closing brace, so `{"version": 1}` gives 14. A map
        // in the place of a list is reported one column before its brace, at 27 rather than 28.
        std::string expected;
    } cases[] = {
        {R"({"version": 1, "emitters": []})", "ok"},
        {R"({"version": 1})", "missing field `emitters` at line 1 column 14"},
        {R"({"emitters": []})", "missing field `version` at line 1 column 16"},
        {"{}", "missing field `version` at line 1 column 2"},
        {R"([1, []])", "ok"},
        {"[1]", "invalid length 1, expected struct EffectAsset with 5 elements at line 1 column 3"},
        {"[]", "invalid length 0, expected struct EffectAsset with 5 elements at line 1 column 2"},
        {R"([1, [], "kill", "inherit", null, 0])", "trailing characters at line 1 column 34"},
        {R"({"Version": 1})",
         std::string("unknown field `Version`, expected ") + kAssetKeys + " at line 1 column 10"},
        {R"({"version": 1, "lights": null})",
         std::string("unknown field `lights`, expected ") + kAssetKeys + " at line 1 column 23"},
        {R"({"version": 1, "version": 2})", "duplicate field `version` at line 1 column 24"},
        {R"("effect")", "invalid type: string \"effect\", expected struct EffectAsset at line 1 column 8"},
        {R"({"version": 1, "emitters": null})",
         "invalid type: null, expected a sequence at line 1 column 31"},
        {R"({"version": 1, "emitters": {}})", "invalid type: map, expected a sequence at line 1 column 27"},
        {R"({"version": 1, "emitters": [], "light": null})", "ok"},
        {R"({"version": 1, "emitters": [], "attachment_loss": "Kill"})",
         "unknown variant `Kill`, expected `finish` or `kill` at line 1 column 56"},
        {R"({"version": 1, "emitters": [], "attachment_scale": {"inherit": null}})", "ok"},
        {R"({"version": 1, "emitters": []} )", "ok"},
        {R"({"version": 1, "emitters": []} x)", "trailing characters at line 1 column 32"},
        {R"({"version": -1, "emitters": []})",
         "invalid value: integer `-1`, expected u32 at line 1 column 14"},
        {with_emitter("5"), "invalid type: integer `5`, expected struct ParticleEmitter at line 1 column 29"},
        {with_emitter("{}"), "ok"},
        {with_emitter("[]"), "ok"},
        {with_emitter(R"({"colour_start": 1})"),
         std::string("unknown field `colour_start`, expected ") + kEmitterKeys + " at line 1 column 43"},
        {with_emitter(R"({"capacity": 1, "capacity": x})"), "duplicate field `capacity` at line 1 column 54"},
        {with_emitter(R"({"duration": null, "duration": null})"),
         "duplicate field `duration` at line 1 column 57"},
        {with_emitter(R"({"capacity": 64.0})"),
         "invalid type: floating point `64.0`, expected u32 at line 1 column 45"},
        {with_emitter(R"({"capacity": 4294967296})"),
         "invalid value: integer `4294967296`, expected u32 at line 1 column 51"},
        {with_emitter(R"({"rate": null})"), "invalid type: null, expected f32 at line 1 column 41"},
        {with_emitter(R"({"velocity": [1, 2]})"),
         "invalid length 2, expected a sequence of 3 f32 values at line 1 column 47"},
        {with_emitter(R"({"velocity": [1, 2, 3, 4]})"), "trailing characters at line 1 column 52"},
        {with_emitter(R"({"size": [1]})"),
         "invalid length 1, expected an array of length 2 at line 1 column 40"},
        {with_emitter(R"({"color_midpoint": [1, 2, 3, 4]})"),
         "invalid length 4, expected an array of length 5 at line 1 column 59"},
        {with_emitter(R"({"lifetime": 0.5})"),
         "invalid type: floating point `0.5`, expected an array of length 2 at line 1 column 44"},
        {with_emitter(R"({"blend": "Additive"})"),
         "unknown variant `Additive`, expected `additive` or `alpha` at line 1 column 48"},
        {with_emitter(R"({"blend": {"alpha": null}})"), "ok"},
        {with_emitter(R"({"blend": null})"), "expected value at line 1 column 39"},
        {with_emitter(R"({"blend": {"alpha": null, "axis": null}})"), "expected value at line 1 column 52"},
        {with_emitter(R"({"sprite": {"fps": 1}})"),
         "unknown field `fps`, expected one of `path`, `columns`, `rows`, `frames`, `frames_per_second` at "
         "line 1 "
         "column 45"},
        {with_emitter(R"({"sprite": {"columns": 2.5}})"),
         "invalid type: floating point `2.5`, expected u32 at line 1 column 54"},
        {with_emitter(R"({"volume": [1, 2]})"), "ok"},
        {with_emitter(R"({"volume": [1, 2, 3, 4, [0, 0, 0], 6, 7, 8, 9, 10, [0, 0, 0], 12, 13]})"),
         "trailing characters at line 1 column 95"},
        {with_emitter(R"({"collision": {"normal": [0, 1]}})"),
         "invalid length 2, expected a sequence of 3 f32 values at line 1 column 59"},
        {with_emitter(R"({"collision": {"bounce": 1}})"),
         "unknown field `bounce`, expected one of `normal`, `offset`, `restitution`, `friction` at line 1 "
         "column 51"},
        {R"({"version": 1, "emitters": [], "light": {"lifetime": 0.5, "range": 1}})",
         "unknown field `range`, expected one of `color`, `intensity`, `radius`, `lifetime`, `fade_in`, "
         "`fade_out`, `importance`, `offset`, `indirect` at line 1 column 65"},
        {R"({"version": 1, "emitters": [], "light": {"color": 1}})",
         "invalid type: integer `1`, expected a sequence of 3 f32 values at line 1 column 51"},
    };
    for (const auto& c : cases) EXPECT_EQ(text_outcome(c.input), c.expected) << c.input;
}

TEST(EffectText, MissingKeyValues) {
    // The insert at index 1 puts the light key right behind the opening brace, ahead of version,
    // which also shows that keys may come in any order. An empty object makes the optional part
    // present and fills its fields with the values checked below.
    Result<EffectAsset> asset = read_effect_asset_text(
        with_emitter(R"({"sprite": {}, "volume": {}, "collision": {}})").insert(1, R"("light": {}, )"));
    ASSERT_TRUE(asset) << asset.error().message();
    EXPECT_EQ(asset->attachment_loss, AttachmentLoss::Finish);
    EXPECT_EQ(asset->attachment_scale, AttachmentScale::Ignore);
    const PointLight light{{1.0f, 0.38f, 0.06f}, 40.0f, 5.0f, 0.065f, 0.0f, 0.05f, 1.0f,
                           {0.0f, 0.0f, 0.0f},   false};
    EXPECT_EQ(asset->light, light);
    const ParticleEmitter& emitter = asset->emitters.at(0);
    EXPECT_EQ(emitter.capacity, 64u);
    EXPECT_EQ(emitter.burst, 1u);
    // A missing duration means 0.0, not endless. Endless has to be written as null, which is
    // checked further down.
    EXPECT_EQ(emitter.duration, std::optional<float>(0.0f));
    EXPECT_EQ(emitter.size, (Float2{0.18f, 0.28f}));
    EXPECT_EQ(emitter.color_end, (Float4{4.0f, 0.3f, 0.0f, 0.0f}));
    EXPECT_EQ(emitter.sprite, (ParticleSprite{"", 1, 1, 1, 0.0f}));
    EXPECT_EQ(emitter.collision, (ParticleCollisionPlane{{0.0f, 1.0f, 0.0f}, 0.0f, 0.5f, 0.2f}));
    const ParticleVolume volume{1.0f, 0.0f, 20.0f, 1.0f,  {0.0f, 0.0f, 0.0f},  0.15f,
                                1.0f, 0.0f, 4.0f,  0.65f, {0.0f, -1.0f, 0.0f}, 24};
    EXPECT_EQ(emitter.volume, volume);

    Result<EffectAsset> nulls = read_effect_asset_text(
        with_emitter(R"({"duration": null, "sprite": null, "size_midpoint": null, "color_midpoint": null})"));
    ASSERT_TRUE(nulls);
    // An explicit null is kept as no value and is not replaced by the 0.0 of a missing key.
    EXPECT_FALSE(nulls->emitters[0].duration);
    EXPECT_FALSE(nulls->emitters[0].sprite);
    // Light is absent from this input, and a missing light means none, unlike the `{}` above,
    // which creates one.
    EXPECT_FALSE(nulls->light);

    // In the array form the values go to the first fields, capacity and burst, and the remaining
    // fields get the same values as missing keys.
    Result<EffectAsset> short_array = read_effect_asset_text(with_emitter("[32, 4]"));
    ASSERT_TRUE(short_array);
    EXPECT_EQ(short_array->emitters[0].capacity, 32u);
    EXPECT_EQ(short_array->emitters[0].burst, 4u);
    EXPECT_EQ(short_array->emitters[0].size, emitter.size);
}

TEST(EffectText, BytesRoadChecksUtf8) {
    // The byte 0xFF cannot occur in UTF-8. The escape ends at the dot, which is not a hex digit.
    // The two readers differ on this input, so text_outcome cannot be used for it.
    const std::string input = with_emitter("{\"sprite\": {\"path\": \"a\xff.png\"}}");
    // The text reader takes the encoding as given and does not check it, so a caller with raw
    // bytes needs the other one.
    EXPECT_TRUE(read_effect_asset_text(input));
    Result<EffectAsset> bytes = read_effect_asset(input);
    ASSERT_FALSE(bytes);
    // The column is that of the bad byte: 28 characters before the emitter, 22 more up to and
    // including the `a`, then 51.
    EXPECT_EQ(bytes.error().message(), "invalid unicode code point at line 1 column 51");
}

TEST(EffectText, KeyMatchers) {
    // The matcher returns the zero-based position in the key list: light is the fifth of 5 keys,
    // distance_fade the last of 28. Inserting a key in the middle shifts the numbers behind it.
    EXPECT_EQ(*visit_effect_asset_field("light"), 4);
    EXPECT_EQ(*visit_particle_emitter_field("distance_fade"), 27);
    // The matcher knows no position, so its message lacks the line and column that the readers
    // add.
    EXPECT_EQ(visit_particle_emitter_field("colour_start").error().message(),
              std::string("unknown field `colour_start`, expected ") + kEmitterKeys);
}

std::string golden(const char* name) {
    // Binary mode keeps line endings as they are on disk, since the writer's output is compared
    // byte for byte.
    std::ifstream file(std::string(ZEREL_TEST_DATA) + "/" + name, std::ios::binary);
    // ASSERT_TRUE cannot be used in a function that returns a value. A missing file is recorded as
    // a failure and the function goes on with empty text.
    EXPECT_TRUE(file) << name;
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

TEST(EffectText, WriterLayout) {
    Result<EffectAsset> empty = read_effect_asset_text(R"({"version": 1, "emitters": []})");
    ASSERT_TRUE(empty);
    // The writer puts out each key even when it holds the default, with null for a missing light,
    // and ends without a newline.
    EXPECT_EQ(write_effect_asset(*empty),
              "{\n  \"version\": 1,\n  \"emitters\": [],\n  \"attachment_loss\": \"finish\",\n"
              "  \"attachment_scale\": \"ignore\",\n  \"light\": null\n}");

    // An emitter of missing-key values is the default effect's emitter.
    Result<EffectAsset> one = read_effect_asset_text(with_emitter("{}"));
    ASSERT_TRUE(one);
    EXPECT_EQ(write_effect_asset(*one), golden("default_effect.zerelfx"));
    // Both ways to a default effect must give the same text as the file, so a change to a default
    // in one place shows up here.
    EXPECT_EQ(write_effect_asset(EffectAsset::make_default()), golden("default_effect.zerelfx"));
    EXPECT_EQ(*read_effect_asset(golden("default_effect.zerelfx")), EffectAsset::make_default());

    EffectAsset endless = *one;
    // JSON has no infinity, so it is written as null and comes back as no value. Such an asset
    // does not survive a round trip unchanged, which is why the generator below makes finite
    // floats only.
    endless.emitters[0].duration = std::numeric_limits<float>::infinity();
    const std::string text = write_effect_asset(endless);
    EXPECT_NE(text.find("\"duration\": null,"), std::string::npos);
    Result<EffectAsset> back = read_effect_asset(text);
    ASSERT_TRUE(back);
    EXPECT_FALSE(back->emitters[0].duration);
}

// Builds assets with arbitrary field values to exercise reader and writer, not valid effects. That
// works because reading does not apply the value rules; those are in validate_effect_asset. A
// field added to the asset types must be added here too, or the round trip will not vary it.
class RandomEffects {
public:
    explicit RandomEffects(uint64_t seed) : rng_(seed) {}

    EffectAsset asset() {
        EffectAsset asset;
        asset.version = u32();
        // Gives 0 to 3 emitters. The random number is drawn once, in the loop's initialiser, so
        // the count does not change while emitters are made.
        for (int i = static_cast<int>(rng_() % 4); i > 0; --i) asset.emitters.push_back(emitter());
        asset.attachment_loss = static_cast<AttachmentLoss>(rng_() % 2);
        asset.attachment_scale = static_cast<AttachmentScale>(rng_() % 2);
        if (flag()) {
            // Members in a braced list are evaluated from left to right, so the draws happen in a
            // fixed order and a seed gives the same asset with each compiler.
            asset.light = PointLight{f3(), f32(), f32(), f32(), f32(), f32(), f32(), f3(), flag()};
        }
        return asset;
    }

private:
    ParticleEmitter emitter() {
        ParticleEmitter e;
        e.capacity = u32();
        e.burst = u32();
        e.rate = f32();
        // When the flag is false the optional field keeps its default, so both the present and the
        // absent form get written.
        if (flag()) e.duration = f32();
        e.lifetime = {f32(), f32()};
        e.radius = f32();
        e.velocity = f3();
        e.velocity_spread = f3();
        e.gravity = f3();
        e.drag = f32();
        e.size = {f32(), f32()};
        e.color_start = {f32(), f32(), f32(), f32()};
        e.color_end = {f32(), f32(), f32(), f32()};
        if (flag())
            e.sprite = ParticleSprite{flag() ? "sprites/\"a\"\\b.png" : "", u32(), u32(), u32(), f32()};
        e.blend = static_cast<ParticleBlend>(rng_() % 2);
        e.space = static_cast<ParticleSpace>(rng_() % 2);
        e.layer = static_cast<ParticleLayer>(rng_() % 2);
        e.alignment = static_cast<ParticleAlignment>(rng_() % 2);
        e.axis = f3();
        if (flag()) e.size_midpoint = Float2{f32(), f32()};
        if (flag()) e.color_midpoint = std::array<float, 5>{f32(), f32(), f32(), f32(), f32()};
        e.soft_depth = f32();
        if (flag()) e.collision = ParticleCollisionPlane{f3(), f32(), f32(), f32()};
        e.secondary_visible = flag();
        e.path_traced = flag();
        if (flag()) {
            e.volume = ParticleVolume{f32(), f32(), f32(), f32(), f3(), f32(),
                                      f32(), f32(), f32(), f32(), f3(), u32()};
        }
        e.importance = f32();
        e.distance_fade = {f32(), f32()};
        return e;
    }

    bool flag() { return rng_() & 1; }
    // A shift by 32 leaves a full 32-bit number, a shift by 60 leaves 0 to 15, so small everyday
    // values turn up as well as huge ones.
    uint32_t u32() { return static_cast<uint32_t>(rng_() >> (rng_() % 2 ? 32 : 60)); }
    Float3 f3() { return {f32(), f32(), f32()}; }
    float f32() {
        // Half of the floats are multiples of 1/16 from -62.5 to 62.5, which a float holds exactly
        // and which have short decimal forms.
        if (rng_() % 2) return static_cast<float>(static_cast<int>(rng_() % 2001) - 1000) / 16.0f;
        // The other half take any 32 bits as a float, which includes very small, very large and
        // negative zero values. NaN and infinity are drawn again: NaN never equals itself, and
        // neither can be written as a JSON number. They are 1 in 256 patterns, so the loop ends
        // quickly.
        for (;;) {
            const float value = std::bit_cast<float>(static_cast<uint32_t>(rng_()));
            if (std::isfinite(value)) return value;
        }
    }

    // Each draw moves this state on, so adding or reordering a draw changes the assets that follow
    // for the same seed.
    std::mt19937_64 rng_;
};

TEST(EffectText, WriteThenReadGivesTheSameAsset) {
    // The fixed seed makes a failure repeatable, and the failing text is printed with it.
    RandomEffects random(99);
    for (int i = 0; i < 200; ++i) {
        const EffectAsset asset = random.asset();
        const std::string text = write_effect_asset(asset);
        ASSERT_NE(text.back(), '\n');
        Result<EffectAsset> from_text = read_effect_asset_text(text);
        Result<EffectAsset> from_bytes = read_effect_asset(text);
        ASSERT_TRUE(from_text) << from_text.error().message() << "\n" << text;
        ASSERT_TRUE(from_bytes) << from_bytes.error().message();
        // Equality of floats demands that the written decimal digits identify the exact value, not
        // a near one.
        ASSERT_EQ(*from_text, asset) << text;
        ASSERT_EQ(*from_bytes, asset) << text;
        // Writing the asset again must give the same text. This also catches a reader that loses
        // the sign of -0.0, which compares equal to 0.0 in the asset.
        EXPECT_EQ(write_effect_asset(*from_text), text);
    }
}

// The effect file reference in docs/: its example reads and passes the value rules, and its tables name
// every key the readers know.
TEST(EffectText, DocumentedExampleAndKeys) {
    std::ifstream file(std::string(ZEREL_SOURCE_DIR) + "/docs/effects.md");
    ASSERT_TRUE(file) << "docs/effects.md";
    std::stringstream page;
    page << file.rdbuf();
    const std::string text = page.str();
    // The first block marked json on the page is the one tested, so another such block placed
    // before it would be taken instead.
    const size_t start = text.find("```json\n");
    ASSERT_NE(start, std::string::npos);
    // The opening marker with its newline is 8 characters long. Searching from behind it finds the
    // closing marker and not the opening one again.
    const size_t end = text.find("```", start + 8);
    ASSERT_NE(end, std::string::npos);
    Result<EffectAsset> example = read_effect_asset_text(text.substr(start + 8, end - start - 8));
    ASSERT_TRUE(example) << example.error().message();
    // Reading alone accepts values outside the allowed ranges, so the example is validated in a
    // separate step.
    const Status valid = validate_effect_asset(*example);
    EXPECT_TRUE(valid.ok()) << (valid.ok() ? "" : valid.error().message());
    // Stops the test if the list is empty, because the next checks access the first emitter.
    ASSERT_EQ(example->emitters.size(), 1u);
    EXPECT_FALSE(example->emitters[0].duration) << "the fountain emits until stopped";
    EXPECT_GT(example->emitters[0].rate, 0.0f);

    // Looks for the key in backquotes anywhere on the page, not in a particular table. A name used
    // by two types, such as `lifetime`, passes with a single mention.
    const auto documented = [&](NameList keys) {
        for (std::string_view key : keys)
            EXPECT_NE(text.find(fmt::format("`{}`", key)), std::string::npos) << key;
    };
    // The keys come from the tables of the record types instead of a list kept here, so a newly
    // added key fails this test until the page names it.
    documented(record_table(TableOf<EffectAsset>{}).keys());
    documented(record_table(TableOf<ParticleEmitter>{}).keys());
    documented(record_table(TableOf<ParticleSprite>{}).keys());
    documented(record_table(TableOf<ParticleCollisionPlane>{}).keys());
    documented(record_table(TableOf<ParticleVolume>{}).keys());
    documented(record_table(TableOf<PointLight>{}).keys());
}

}  // namespace
}  // namespace zerel
