// Generated scene objects for round-trip properties: every component, material
// part and generator map, awkward texts and finite floats (special values
// included); JSON values inside generators read back exactly from text.
#pragma once

#include <bit>
#include <cmath>
#include <random>

#include "core/records/object.h"

namespace zerel {

// Builds one random Object per call to object(), drawing everything from a single 64-bit Mersenne
// Twister. The private helpers form layers: material() and generator() fill the larger parts,
// json() nests values to a bounded depth, and flag(), count(), u32(), f32() and text() turn raw
// draws into leaf values. All of them advance the same engine, so adding, removing or reordering a
// draw changes every record that follows for a given seed.
class RandomRecords {
public:
    explicit RandomRecords(uint64_t seed) : rng_(seed) {}

    // Fields are drawn independently, so combinations need not make sense: parent is any number,
    // not the id of another generated object, and may even equal the object's own id. A field
    // added to Object needs a line here, or it keeps its default in every record and a round trip
    // that loses it goes unnoticed. The nested records are filled by position, and braces evaluate
    // their elements from left to right.
    Object object() {
        Object o;
        o.id = u32();
        o.name = text();
        o.parent = maybe([&] { return u32(); });
        o.primitive = pick<PrimitiveKind>(4);
        o.transform = {v3(), v3(), v3()};
        o.material = material();
        o.visible = flag();
        o.ray_visibility = {flag(), flag(), flag()};
        o.viewmodel = flag();
        o.locked = flag();
        o.animation = maybe([&] { return AnimationState{rng_(), f32(), f32(), flag(), flag()}; });
        o.collidable = flag();
        o.script = maybe([&] { return text(); });
        o.mesh = maybe([&] { return MeshRef{text(), rng_(), rng_(), v3(), v3()}; });
        o.dynamic = flag();
        o.velocity = v3();
        o.audio = maybe([&] {
            return AudioSource{
                maybe([&] { return text(); }), flag(), flag(), flag(), flag(), f32(), f32(), f32(), f32()};
        });
        o.light = maybe([&] {
            return LightSource{pick<LightKind>(4), flag(), f3(),  f32(),  f32(), f32(),
                               {f32(), f32()},     f32(),  f32(), flag(), flag()};
        });
        o.decal = maybe([&] {
            // The cast maps draws of 2^31 and above to negative values, so both signs occur; the
            // uint8_t cast after it keeps the low eight bits.
            return Decal{static_cast<int32_t>(u32()),
                         static_cast<uint8_t>(u32()),
                         {f32(), f32()},
                         f32(),
                         {f32(), f32(), f32(), f32()},
                         flag(),
                         flag(),
                         flag()};
        });
        o.decal_layers = static_cast<uint8_t>(u32());
        for (int i = count(); i > 0; --i) o.instances.push_back(Instance{v3(), v3(), v3(), f3(), f32()});
        o.draw_base = flag();
        o.collision_only = flag();
        o.effect = maybe([&] { return ObjectEffect{u32(), v3(), v3(), v3(), u32(), flag()}; });
        o.generator = maybe([&] { return generator(); });
        o.generated = maybe([&] { return GeneratedTag{u32(), text(), rng_()}; });
        // Draws a second generator of its own, unrelated to the one in o.generator; either may be
        // present without the other.
        o.baked = maybe([&] {
            Baked baked{generator(), {}};
            // Keys can repeat, since u32() often returns small numbers, so the map may end up with
            // fewer entries than count() asked for.
            for (int i = count(); i > 0; --i) baked.keys[u32()] = text();
            return baked;
        });
        return o;
    }

private:
    Material material() {
        Material m;
        m.hero_texture = flag();
        m.color = f3();
        m.metallic = f32();
        m.roughness = f32();
        m.emission = f32();
        m.base_color_texture = maybe([&] { return text(); });
        m.normal_texture = maybe([&] { return text(); });
        m.normal_strength = f32();
        m.texture_scale = f32();
        m.uv_mode = pick<UvMode>(4);
        m.texture_offset = {f32(), f32()};
        m.texture_blend = flag();
        m.texture_variation = f32();
        m.metallic_roughness_texture = maybe([&] { return text(); });
        m.emissive_texture = maybe([&] { return text(); });
        m.occlusion_texture = maybe([&] { return text(); });
        m.emissive_color = f3();
        m.occlusion_strength = f32();
        m.opacity = f32();
        m.alpha_cutoff = f32();
        m.stochastic_opacity = flag();
        m.shadow_proxy = flag();
        m.double_sided = flag();
        m.back_face_culling = pick<BackFaceCulling>(2);
        m.unlit = flag();
        m.water = flag();
        // Drawn whether or not water is set; otherwise the optics keep their defaults.
        if (flag()) {
            m.water_optics = {f3(), f3(), maybe([&] { return f32(); }), flag(), f32(), {f32(), f32()}};
        }
        m.thin_glass = maybe([&] { return ThinGlass{f32(), f3(), f32()}; });
        // Layers can be present with an empty list, a state distinct from no layers at all.
        m.layers = maybe([&] {
            MaterialLayers layers{
                pick<LayerWeights>(2), maybe([&] { return text(); }), f32(), {f32(), f32()}, f32(), {}};
            for (int i = count(); i > 0; --i) {
                layers.layers.push_back(MaterialLayer{f3(),
                                                      f32(),
                                                      f32(),
                                                      maybe([&] { return text(); }),
                                                      maybe([&] { return text(); }),
                                                      f32(),
                                                      maybe([&] { return text(); }),
                                                      maybe([&] { return text(); }),
                                                      f32(),
                                                      {f32(), f32()}});
            }
            return layers;
        });
        return m;
    }

    Generator generator() {
        Generator g{text(), u32(), rng_(), {}, {}, {}, rng_(), flag()};
        // A text drawn twice replaces the earlier entry, and the empty text is a possible key.
        for (int i = count(); i > 0; --i) g.params.insert_or_assign(text(), json(2));
        for (int i = count(); i > 0; --i) g.inputs[text()] = u32();
        for (int i = count(); i > 0; --i) {
            const auto kind = pick<Override::Kind>(3);
            // Only a Patch carries a drawn value; the other kinds hold a default JsonValue and use
            // no draws for it.
            g.overrides[text()] = Override{kind, kind == Override::Kind::Patch ? json(2) : JsonValue()};
        }
        return g;
    }

    // Values whose text reads back exactly: integers, and floats of at most
    // seven significant digits.
    JsonValue json(int depth) {
        // At depth 0 the modulus is 6, which leaves only the scalar cases 0 to 5 and so ends the
        // recursion. json(2) can hold a container of containers, whose elements are then scalars.
        switch (rng_() % (depth > 0 ? 8 : 6)) {
            case 0:
                return JsonValue();
            case 1:
                return JsonValue(flag());
            case 2:
                return JsonValue(rng_());
            case 3:
                // The shift keeps the number below 2^62, so the cast and the negation cannot
                // overflow, and the -1 keeps zero out: a draw of 7 gives 1, then -2. Results run
                // from -1 down to -2^62.
                return JsonValue(-static_cast<int64_t>(rng_() >> 2) - 1);
            case 4: {
                const double digits = static_cast<double>(rng_() % 10000000);
                const int exponent = static_cast<int>(rng_() % 40) - 20;
                const double scale = std::pow(10.0, std::abs(exponent));
                // Powers of ten up to 10^22 are exact doubles, so one division or multiplication
                // rounds only once and gives the double nearest to the decimal. Digits 1234567
                // with exponent -3 give 1234.567; multiplying by an inexact 0.001 could miss it by
                // a bit.
                return JsonValue(exponent < 0 ? digits / scale : digits * scale);
            }
            case 5:
                return JsonValue(text());
            case 6: {
                JsonArray array;
                for (int i = count(); i > 0; --i) array.push_back(json(depth - 1));
                return JsonValue(std::move(array));
            }
            default: {
                JsonMap map;
                for (int i = count(); i > 0; --i) map.insert_or_assign(text(), json(depth - 1));
                return JsonValue(std::move(map));
            }
        }
    }

    // The callable runs only when the flag is set, so an absent value costs a single draw.
    template <typename F>
    auto maybe(F make) -> std::optional<decltype(make())> {
        if (flag()) return make();
        return std::nullopt;
    }
    // Casts 0 to n - 1, so n must be positive and follow the enum: an enumerator with value n or
    // above is not drawn until the caller's number is raised.
    template <typename E>
    E pick(int n) {
        return static_cast<E>(rng_() % n);
    }
    bool flag() { return rng_() & 1; }
    // From 0 to 3, so empty lists and maps are common.
    int count() { return static_cast<int>(rng_() % 4); }
    uint32_t u32() {
        const uint64_t r = rng_();
        // A quarter of the draws keep only the top four bits, giving 0 to 15, so that small and
        // equal numbers turn up; the rest use the upper 32 bits.
        return (r & 3) == 0 ? static_cast<uint32_t>(r >> 60) : static_cast<uint32_t>(r >> 32);
    }
    Float3 f3() { return {f32(), f32(), f32()}; }
    Vec3 v3() { return {f32(), f32(), f32()}; }
    float f32() {
        switch (rng_() % 4) {
            case 0:
                // Eighths from -125 to 125, which a float holds exactly: a remainder of 1001 gives
                // 0.125.
                return static_cast<float>(static_cast<int>(rng_() % 2001) - 1000) / 8.0f;
            case 1: {
                constexpr float kSpecial[] = {0.0f, -0.0f, 0.1f, 1e-7f, 1e13f, 3.4028235e38f, 1e-45f, 0.92f};
                return kSpecial[rng_() % 8];
            }
            default:
                for (;;) {
                    // Any bit pattern may come up, subnormals and both signs included. Infinities
                    // and NaNs are drawn again; they are one pattern in 256, so the loop rarely
                    // repeats. A NaN would not compare equal even to itself.
                    const float value = std::bit_cast<float>(static_cast<uint32_t>(rng_()));
                    if (std::isfinite(value)) return value;
                }
        }
    }
    std::string text() {
        // Multi-byte characters are whole pieces, so any concatenation stays valid UTF-8.
        static const std::string_view pieces[] = {
            "a",  "Z",  "0",    " ",    "\"",   "\\",       "/",
            "\n", "\t", "\x01", "\x1f", "\x7f", "\xC3\xA9", "\xF0\x9F\x8E\xB2"};
        std::string out;
        // Zero to five pieces, so about one text in six is empty.
        for (int i = static_cast<int>(rng_() % 6); i > 0; --i) out += pieces[rng_() % std::size(pieces)];
        return out;
    }

    // Copying a RandomRecords copies this state, and both copies then produce the same records.
    std::mt19937_64 rng_;
};

}  // namespace zerel
