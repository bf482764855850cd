// Effect asset value rules: one table of changes to a valid asset with the
// exact message each yields, including the order in which rules are met.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "core/effects/effect_validation.h"
#include "core/tests/scene_test_support.h"
#include "tests/special_floats.h"

namespace zerel {
namespace {

using testing::message_of;

// Gives the cases a writable view of emitter 0, so the list must not be empty. The reference is
// dead once the vector is resized or cleared, so it is taken anew after such a change.
ParticleEmitter& first(EffectAsset& a) { return a.emitters[0]; }

// The values fill the fields by position, so moving a field in ParticleVolume would change what
// this builds without a word. It must pass each volume rule as it stands: the cases spoil one or
// two fields and expect the message for just those.
ParticleVolume valid_volume() {
    return {1.0f, 0.0f, 20.0f, 1.0f, {0, 0, 0}, 0.15f, 1.0f, 0.0f, 4.0f, 0.65f, {0, -1, 0}, 24};
}

// Also filled by position. The case "light valid" shows that it passes unchanged, and the other
// light cases depend on that.
PointLight valid_light() {
    return {{1.0f, 0.38f, 0.06f}, 40.0f, 5.0f, 1.0f, 0.0f, 0.05f, 1.0f, {0, 0, 0}, false};
}

// A one by one atlas with a single frame and frame rate 0, which satisfies the atlas rules. A case
// using it can therefore only fail by its path, or by the emitter also having a volume.
ParticleSprite sprite(std::string path) { return {std::move(path), 1, 1, 1, 0.0f}; }

// Each row changes a fresh default asset, runs the validator once and compares the whole message,
// or "ok" when nothing is refused. Since only one message comes back, a row with two faults shows
// which rule is met first. Moving a check in the validator can break such a row even if each rule
// still works.
TEST(EffectValidation, RulesAndMessages) {
    // Messages that several rows share are kept here, so both sides of a limit are held to the
    // same text. The prefix names the emitter by its index from zero.
    const std::string fade = "Emitter 0: Distance fade needs 0 <= start < end or [0,0]";
    const std::string capacity = "Emitter 0: Capacity must be 1..=4096 and burst <= capacity";
    const std::string lifetime = "Emitter 0: Lifetime must satisfy 0.001 <= min <= max <= 120 seconds";
    const std::string speeds = "Emitter 0: Invalid velocity/spread/gravity";
    const std::string colors = "Emitter 0: Colors must be finite linear HDR RGB and alpha 0..=1";
    const std::string sprite_path = "Emitter 0: Sprite must be a project-relative image path";
    const std::string atlas = "Emitter 0: Invalid sprite atlas columns/rows/frame count";
    const std::string axis = "Emitter 0: Alignment axis must be finite and nonzero";
    const std::string plane =
        "Emitter 0: Collision plane needs a unit normal, finite offset, and restitution/friction 0..=1";
    const struct {
        const char* name;
        // Takes the asset by reference and edits it in place, and so can reach the version, the
        // emitter list and the light as well as one emitter.
        std::function<void(EffectAsset&)> change;
        std::string expected;
    } cases[] = {
        {"default", [](EffectAsset&) {}, "ok"},
        {"version 2 first",
         [](EffectAsset& a) {
             // Two faults at once: the version message wins over the capacity one. An asset of
             // another version is refused before its emitters are judged by rules that may not fit
             // it.
             a.version = 2;
             first(a).capacity = 0;
         },
         "Unsupported effect version 2 (expected 1)"},
        {"no emitters", [](EffectAsset& a) { a.emitters.clear(); }, "Effect needs 1..=16 emitters"},
        {"17 emitters", [](EffectAsset& a) { a.emitters.resize(17, a.emitters[0]); },
         "Effect needs 1..=16 emitters"},
        {"16 emitters", [](EffectAsset& a) { a.emitters.resize(16, a.emitters[0]); }, "ok"},
        {"first bad emitter wins",
         [](EffectAsset& a) {
             // The two new emitters are copies of emitter 0, so all three are valid until the next
             // lines spoil two of them.
             a.emitters.resize(3, a.emitters[0]);
             // Emitters 0 and 2 break different rules, and the answer is about emitter 0.
             a.emitters[0].rate = -1;
             a.emitters[2].capacity = 0;
         },
         "Emitter 0: Rate must be 0..=100000 particles/s"},
        {"later emitter index",
         [](EffectAsset& a) {
             a.emitters.resize(3, a.emitters[0]);
             // One above the limit of 1000. Emitters 0 and 1 are still valid, so the 2 in the
             // message must come from the position of the bad one.
             a.emitters[2].drag = 1001;
         },
         "Emitter 2: Drag must be 0..=1000"},
        {"volume with sprite",
         [](EffectAsset& a) {
             // The volume and the sprite would each pass alone; what is refused is having both on
             // one emitter.
             first(a).volume = valid_volume();
             first(a).sprite = sprite("a.png");
         },
         "Emitter 0: Volume emitters cannot use a sprite"},
        {"bad volume before sprite",
         [](EffectAsset& a) {
             first(a).volume = valid_volume();
             // Steps of 3 fall just under the minimum of 4, while the sprite breaks the rule above
             // as well. The volume's own values are judged before the combination.
             first(a).volume->steps = 3;
             first(a).sprite = sprite("a.png");
         },
         "Emitter 0: Volume steps must be 4..=64"},
        {"axis zero under camera alignment",
         [](EffectAsset& a) {
             // Nothing but the axis is changed, so the emitter keeps its default alignment. The
             // axis must be usable even so, and is not skipped as irrelevant.
             first(a).axis = {0, 0, 0};
         },
         axis},
        {"axis 0.0009",
         [](EffectAsset& a) {
             // "Nonzero" in the message really means a least length: 0.0009 is refused although it
             // is not zero, and the next two rows show that 0.001 and 0.0011 pass.
             first(a).axis = {0.0009f, 0, 0};
         },
         axis},
        {"axis 0.001",
         [](EffectAsset& a) {
             first(a).axis = {0.001f, 0, 0};
         },
         "ok"},
        {"axis 0.0011",
         [](EffectAsset& a) {
             first(a).axis = {0.0011f, 0, 0};
         },
         "ok"},
        {"axis infinite",
         [](EffectAsset& a) {
             // An infinite axis is longer than the least length, so the length test alone would
             // let it through. It needs a finiteness test too.
             first(a).axis = {INFINITY, 0, 0};
         },
         axis},
        {"soft depth", [](EffectAsset& a) { first(a).soft_depth = 1000.5f; },
         "Emitter 0: Soft depth must be 0..=1000 meters"},
        {"importance NaN", [](EffectAsset& a) { first(a).importance = kNaN; },
         "Emitter 0: Importance must be 0..=1"},
        {"fade [0,0]",
         [](EffectAsset& a) {
             // The one pair with start equal to end that is allowed. The next row, [5,5], is
             // refused, so the exception is for zeros and not for equal ends in general.
             first(a).distance_fade = {0, 0};
         },
         "ok"},
        {"fade [5,5]",
         [](EffectAsset& a) {
             first(a).distance_fade = {5, 5};
         },
         fade},
        {"fade [10,5]",
         [](EffectAsset& a) {
             first(a).distance_fade = {10, 5};
         },
         fade},
        {"fade [0,100000]",
         [](EffectAsset& a) {
             // The end has an upper limit that the message does not mention. With start 0, an end
             // of 100000 passes and 100001 in the next row is refused, although 0 <= start < end
             // holds for both.
             first(a).distance_fade = {0, 100000};
         },
         "ok"},
        {"fade [0,100001]",
         [](EffectAsset& a) {
             first(a).distance_fade = {0, 100001};
         },
         fade},
        {"size midpoint t 0",
         [](EffectAsset& a) {
             // The first number is the time t and must lie strictly between 0 and 1: both ends are
             // refused here and in the next row, and 0.5 passes. The second number stays at 1, so
             // t alone decides.
             first(a).size_midpoint = Float2{0, 1};
         },
         "Emitter 0: Invalid size midpoint"},
        {"size midpoint t 1",
         [](EffectAsset& a) {
             first(a).size_midpoint = Float2{1, 1};
         },
         "Emitter 0: Invalid size midpoint"},
        {"size midpoint t 0.5",
         [](EffectAsset& a) {
             first(a).size_midpoint = Float2{0.5f, 1};
         },
         "ok"},
        {"color midpoint alpha",
         [](EffectAsset& a) {
             // Time first, then red, green, blue and alpha. The time 0.5 is fine, so the refusal
             // comes from the last number, 1.01, just over the alpha limit of 1.
             first(a).color_midpoint = std::array<float, 5>{0.5f, 1, 1, 1, 1.01f};
         },
         "Emitter 0: Invalid color midpoint"},
        {"normal 1.0005",
         [](EffectAsset& a) {
             // A unit normal is allowed a small rounding error: length 1.0005 passes and 1.001 in
             // the next row does not. Tightening this to an exact 1 would refuse normals that were
             // merely rounded.
             first(a).collision = ParticleCollisionPlane{{0, 1.0005f, 0}, 0, 0.5f, 0.2f};
         },
         "ok"},
        {"normal 1.001",
         [](EffectAsset& a) {
             first(a).collision = ParticleCollisionPlane{{0, 1.001f, 0}, 0, 0.5f, 0.2f};
         },
         plane},
        {"offset infinite",
         [](EffectAsset& a) {
             // The normal, restitution and friction are valid here, which leaves the infinite
             // offset as the only fault.
             first(a).collision = ParticleCollisionPlane{{0, 1, 0}, INFINITY, 0.5f, 0.2f};
         },
         plane},
        {"capacity 0",
         [](EffectAsset& a) {
             // The burst is lowered too. Otherwise a burst above 0 would also break burst <=
             // capacity, and the row would not show that a capacity of 0 is refused by itself.
             first(a).capacity = 0;
             first(a).burst = 0;
         },
         capacity},
        {"capacity 4097", [](EffectAsset& a) { first(a).capacity = 4097; }, capacity},
        {"capacity and burst 4096",
         [](EffectAsset& a) {
             // Two edges in one row: the largest capacity, and a burst equal to it, since 4096 <=
             // 4096 holds.
             first(a).capacity = 4096;
             first(a).burst = 4096;
         },
         "ok"},
        {"burst 4097",
         [](EffectAsset& a) {
             // Capacity is set to its largest valid value so that only the burst, one higher at
             // 4097, is wrong.
             first(a).capacity = 4096;
             first(a).burst = 4097;
         },
         capacity},
        {"duration null", [](EffectAsset& a) { first(a).duration.reset(); }, "ok"},
        {"duration 3601", [](EffectAsset& a) { first(a).duration = 3601.0f; },
         "Emitter 0: Duration must be 0..=3600 seconds or null"},
        {"lifetime [0.001,0.001]",
         [](EffectAsset& a) {
             // Equal ends are allowed for a lifetime, unlike for a fade, and 0.001 itself is still
             // in range.
             first(a).lifetime = {0.001f, 0.001f};
         },
         "ok"},
        {"lifetime [0.0009,1]",
         [](EffectAsset& a) {
             first(a).lifetime = {0.0009f, 1};
         },
         lifetime},
        {"lifetime [2,1]",
         [](EffectAsset& a) {
             first(a).lifetime = {2, 1};
         },
         lifetime},
        {"lifetime [1,120]",
         [](EffectAsset& a) {
             first(a).lifetime = {1, 120};
         },
         "ok"},
        {"lifetime NaN",
         [](EffectAsset& a) {
             // Comparisons with NaN are false, so a check written as "refuse if min < 0.001" would
             // accept this. The validator must ask whether the value is in range, not whether it
             // is out of it.
             first(a).lifetime = {kNaN, 1};
         },
         lifetime},
        {"radius", [](EffectAsset& a) { first(a).radius = -0.5f; },
         "Emitter 0: Radius must be 0..=1000 meters"},
        {"negative spread",
         [](EffectAsset& a) {
             // Well within the size limit, so it is the sign that is refused. Spread may not be
             // negative, whereas gravity in the next row may be.
             first(a).velocity_spread = {0, -0.5f, 0};
         },
         speeds},
        {"gravity -10000",
         [](EffectAsset& a) {
             // The limit is on magnitude and includes 10000 itself. The row after it steps one
             // past the limit, with velocity, and gets the shared message.
             first(a).gravity = {0, -10000, 0};
         },
         "ok"},
        {"velocity 10001",
         [](EffectAsset& a) {
             first(a).velocity = {10001, 0, 0};
         },
         speeds},
        {"size",
         [](EffectAsset& a) {
             // The first size is valid and the second is one too large, so both ends of the pair
             // are checked.
             first(a).size = {0.1f, 1001};
         },
         "Emitter 0: Size must be 0..=1000 meters"},
        {"channel 65504",
         [](EffectAsset& a) {
             // The largest channel value that passes; 65505 is refused in the next row. That row
             // uses green of the end color where this one uses red of the start color.
             first(a).color_start = {65504, 0, 0, 1};
         },
         "ok"},
        {"channel 65505",
         [](EffectAsset& a) {
             first(a).color_end = {0, 65505, 0, 0};
         },
         colors},
        {"alpha 1.01",
         [](EffectAsset& a) {
             // Alpha has its own limit of 1, far below the one for the color channels, so 1.01 is
             // refused here while a channel could hold it.
             first(a).color_start = {1, 1, 1, 1.01f};
         },
         colors},
        {"sprite PNG", [](EffectAsset& a) { first(a).sprite = sprite("Textures/spark.PNG"); }, "ok"},
        {"sprite JpEg", [](EffectAsset& a) { first(a).sprite = sprite("fx/a.JpEg"); }, "ok"},
        {"sprite gif", [](EffectAsset& a) { first(a).sprite = sprite("Textures/spark.gif"); }, sprite_path},
        {"sprite no extension", [](EffectAsset& a) { first(a).sprite = sprite("Textures/spark"); },
         sprite_path},
        {"sprite absolute", [](EffectAsset& a) { first(a).sprite = sprite("/Textures/spark.png"); },
         sprite_path},
        {"sprite backslash", [](EffectAsset& a) { first(a).sprite = sprite("Textures\\spark.png"); },
         sprite_path},
        {"sprite dot dot", [](EffectAsset& a) { first(a).sprite = sprite("../spark.png"); }, sprite_path},
        {"atlas 8x8x64",
         [](EffectAsset& a) {
             // Eight columns by eight rows give 64 cells, and 64 frames fill them exactly. The
             // next row asks for 65 frames and is refused.
             first(a).sprite = ParticleSprite{"a.png", 8, 8, 64, 10};
         },
         "ok"},
        {"atlas 65 frames",
         [](EffectAsset& a) {
             first(a).sprite = ParticleSprite{"a.png", 8, 8, 65, 10};
         },
         atlas},
        {"atlas 0 rows",
         [](EffectAsset& a) {
             first(a).sprite = ParticleSprite{"a.png", 8, 0, 1, 10};
         },
         atlas},
        {"atlas 65 columns",
         [](EffectAsset& a) {
             // A single frame fits easily into 65 cells, so the refusal comes from the column
             // limit itself and not from the frame count.
             first(a).sprite = ParticleSprite{"a.png", 65, 1, 1, 10};
         },
         atlas},
        {"frame rate",
         [](EffectAsset& a) {
             first(a).sprite = ParticleSprite{"a.png", 1, 1, 1, 1000.5f};
         },
         "Emitter 0: Invalid atlas frame rate"},
        {"light valid", [](EffectAsset& a) { a.light = valid_light(); }, "ok"},
        {"light fades each fit",
         [](EffectAsset& a) {
             // Each fade is held against the lifetime by itself, not their sum: 1 and 1 pass
             // together, while the next row's single fade of 1.5 is refused.
             a.light = valid_light();
             a.light->fade_in = 1;
             a.light->fade_out = 1;
         },
         "ok"},
        {"light fade 1.5",
         [](EffectAsset& a) {
             a.light = valid_light();
             a.light->fade_in = 1.5f;
         },
         "Effect light: Light fades must be finite and fit its lifetime"},
        {"light radius",
         [](EffectAsset& a) {
             a.light = valid_light();
             // Positive but under the minimum of 0.001. Light messages begin with "Effect light: "
             // in place of an emitter index, as an asset has one light at most.
             a.light->radius = 0.0009f;
         },
         "Effect light: Light radius must be 0.001..=1000 meters"},
        {"light offset",
         [](EffectAsset& a) {
             a.light = valid_light();
             // The limit applies to the magnitude on each side of zero, so -1000.5 is out as well.
             a.light->offset = {0, 0, -1000.5f};
         },
         "Effect light: Light offset must be finite and within 1000 meters"},
        {"emitter before light",
         [](EffectAsset& a) {
             // Light and emitter are both bad, and the emitter is reported: the light is judged
             // after the emitters.
             a.light = valid_light();
             a.light->intensity = -1;
             first(a).drag = -1;
         },
         "Emitter 0: Drag must be 0..=1000"},
    };
    for (const auto& c : cases) {
        // Built anew for each row, so that no change carries over to the next.
        EffectAsset asset = EffectAsset::make_default();
        c.change(asset);
        EXPECT_EQ(message_of(validate_effect_asset(asset)), c.expected) << c.name;
    }
}

// Volume rules are reached through a whole asset, by putting the volume on emitter 0. The first
// faulty row breaks two rules and fixes their order; the later ones break one rule each.
TEST(EffectValidation, VolumeRulesInOrder) {
    const struct {
        std::function<void(ParticleVolume&)> change;
        std::string expected;
    } cases[] = {
        {[](ParticleVolume&) {}, "ok"},
        {[](ParticleVolume& v) {
             // Length scale and taper are both out of range, and the message is about length
             // scale. The next row has the same bad taper alone, which proves that it would have
             // been refused too.
             v.length_scale = 0.5f;
             v.taper = 2;
         },
         "Volume length scale must be 1..=16"},
        {[](ParticleVolume& v) { v.taper = 2; }, "Volume taper must be 0..=1"},
        {[](ParticleVolume& v) { v.density = 10001; }, "Volume density must be 0..=10000 per meter"},
        {[](ParticleVolume& v) { v.emission = kNaN; }, "Volume emission must be 0..=1000"},
        {[](ParticleVolume& v) {
             // Red and blue are valid, so one bad channel is enough.
             v.albedo = {0, 1.5f, 0};
         },
         "Volume albedo must be finite RGB 0..=1"},
        {[](ParticleVolume& v) { v.ambient = 101; }, "Volume ambient must be 0..=100"},
        {[](ParticleVolume& v) { v.sun_scattering = -1; }, "Volume sun scattering must be 0..=100"},
        {[](ParticleVolume& v) { v.anisotropy = -0.96f; }, "Volume anisotropy must be -0.95..=0.95"},
        {[](ParticleVolume& v) { v.anisotropy = 0.95f; }, "ok"},
        {[](ParticleVolume& v) { v.noise_scale = 65; }, "Volume noise scale must be 0..=64"},
        {[](ParticleVolume& v) { v.noise_strength = 1.5f; }, "Volume noise strength must be 0..=1"},
        {[](ParticleVolume& v) {
             v.noise_velocity = {0, 101, 0};
         },
         "Volume noise velocity must be finite and within 100 units/s"},
        {[](ParticleVolume& v) { v.steps = 65; }, "Volume steps must be 4..=64"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        EffectAsset asset = EffectAsset::make_default();
        // Each row edits its own copy, which then goes into the emitter whole. The rows can thus
        // work on a plain volume without first filling the optional.
        ParticleVolume volume = valid_volume();
        cases[i].change(volume);
        asset.emitters[0].volume = volume;
        // The table leaves out the emitter prefix and it is added here, except for "ok", which
        // stands for success and carries no prefix.
        const std::string expected = cases[i].expected == "ok" ? "ok" : "Emitter 0: " + cases[i].expected;
        EXPECT_EQ(message_of(validate_effect_asset(asset)), expected) << "case " << i;
    }
}

}  // namespace
}  // namespace zerel
