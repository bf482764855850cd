// Round trip over generated records: every writer's text, read back by the
// text and the bytes road, gives an equal record, and rewriting it gives the
// same bytes. Non-finite floats are left out: they are written as null.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <random>

#include "core/records/object_checks.h"
#include "core/records/record_json.h"

namespace zerel {
namespace {

class RandomRecords {
public:
    explicit RandomRecords(uint64_t seed) : rng_(seed) {}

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
        o.baked = maybe([&] {
            Baked baked{generator(), {}};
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
        if (flag()) {
            m.water_optics = {f3(), f3(), maybe([&] { return f32(); }), flag(), f32(), {f32(), f32()}};
        }
        m.thin_glass = maybe([&] { return ThinGlass{f32(), f3(), f32()}; });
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
        for (int i = count(); i > 0; --i) g.params.insert_or_assign(text(), json(2));
        for (int i = count(); i > 0; --i) g.inputs[text()] = u32();
        for (int i = count(); i > 0; --i) {
            const auto kind = pick<Override::Kind>(3);
            g.overrides[text()] = Override{kind, kind == Override::Kind::Patch ? json(2) : JsonValue()};
        }
        return g;
    }

    // Values whose text reads back exactly: integers, and floats of at most
    // seven significant digits.
    JsonValue json(int depth) {
        switch (rng_() % (depth > 0 ? 8 : 6)) {
            case 0:
                return JsonValue();
            case 1:
                return JsonValue(flag());
            case 2:
                return JsonValue(rng_());
            case 3:
                return JsonValue(-static_cast<int64_t>(rng_() >> 2) - 1);
            case 4: {
                const double digits = static_cast<double>(rng_() % 10000000);
                const int exponent = static_cast<int>(rng_() % 40) - 20;
                const double scale = std::pow(10.0, std::abs(exponent));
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

    template <typename F>
    auto maybe(F make) -> std::optional<decltype(make())> {
        if (flag()) return make();
        return std::nullopt;
    }
    template <typename E>
    E pick(int n) {
        return static_cast<E>(rng_() % n);
    }
    bool flag() { return rng_() & 1; }
    int count() { return static_cast<int>(rng_() % 4); }
    uint32_t u32() {
        const uint64_t r = rng_();
        return (r & 3) == 0 ? static_cast<uint32_t>(r >> 60) : static_cast<uint32_t>(r >> 32);
    }
    Float3 f3() { return {f32(), f32(), f32()}; }
    Vec3 v3() { return {f32(), f32(), f32()}; }
    float f32() {
        switch (rng_() % 4) {
            case 0:
                return static_cast<float>(static_cast<int>(rng_() % 2001) - 1000) / 8.0f;
            case 1: {
                constexpr float kSpecial[] = {0.0f, -0.0f, 0.1f, 1e-7f, 1e13f, 3.4028235e38f, 1e-45f, 0.92f};
                return kSpecial[rng_() % 8];
            }
            default:
                for (;;) {
                    const float value = std::bit_cast<float>(static_cast<uint32_t>(rng_()));
                    if (std::isfinite(value)) return value;
                }
        }
    }
    std::string text() {
        static const std::string_view pieces[] = {
            "a",  "Z",  "0",    " ",    "\"",   "\\",       "/",
            "\n", "\t", "\x01", "\x1f", "\x7f", "\xC3\xA9", "\xF0\x9F\x8E\xB2"};
        std::string out;
        for (int i = static_cast<int>(rng_() % 6); i > 0; --i) out += pieces[rng_() % std::size(pieces)];
        return out;
    }

    std::mt19937_64 rng_;
};

TEST(RecordRoundTrip, EveryWriterThroughEveryReader) {
    RandomRecords random(20240611);
    for (int i = 0; i < 300; ++i) {
        const Object object = random.object();
        std::string compact = record_to_compact_text(object);
        std::string pretty;
        write_object_json(pretty, object, i % 3);
        for (const std::string* text : {&compact, &pretty}) {
            Result<Object> from_text = read_object_text(*text);
            Result<Object> from_bytes = read_object_bytes(*text);
            ASSERT_TRUE(from_text) << from_text.error().message() << "\n" << *text;
            ASSERT_TRUE(from_bytes) << from_bytes.error().message();
            ASSERT_EQ(*from_text, object) << *text;
            ASSERT_EQ(*from_bytes, object) << *text;
        }
        // Byte-stable: the record read back writes the same text.
        Result<Object> back = read_object_bytes(compact);
        ASSERT_TRUE(back);
        EXPECT_EQ(record_to_compact_text(*back), compact);
        std::string again;
        write_object_json(again, *back, i % 3);
        EXPECT_EQ(again, pretty);
    }
}

TEST(ObjectChecks, ModelReferenceTexturesAndGenerators) {
    EXPECT_EQ(require_model_reference(std::nullopt).error().message(), "Mesh entity has no model reference");
    EXPECT_EQ(require_model_reference(MeshRef{"m.zerelasset", 1, 2, {}, {}})->part, 1u);

    std::vector<Object> objects(3);
    objects[0].material.base_color_texture = "a.png";
    objects[0].material.normal_texture = "a.png";
    objects[1].material.base_color_texture = "a.png";
    objects[1].primitive = PrimitiveKind::Empty;
    objects[1].visible = false;
    objects[2].material.base_color_texture = "A.png";
    objects[2].material.layers = MaterialLayers{};
    objects[2].material.layers->splat_texture = "splat.png";
    objects[2].material.layers->layers.push_back(MaterialLayer{});
    objects[2].material.layers->layers[0].height_texture = "h.png";
    objects[2].material.layers->layers[0].base_color_texture = "layer.png";
    objects[2].material.occlusion_texture = "o.png";
    EXPECT_EQ(collect_material_map_textures(objects, 0),
              (std::set<std::string>{"a.png", "A.png", "layer.png"}));
    EXPECT_EQ(collect_material_map_textures(objects, 1), (std::set<std::string>{"a.png"}));
    EXPECT_EQ(collect_material_map_textures(objects, 2), (std::set<std::string>{"splat.png"}));
    EXPECT_TRUE(collect_material_map_textures(objects, 3).empty());
    EXPECT_EQ(collect_material_map_textures(objects, 4), (std::set<std::string>{"o.png", "h.png"}));

    objects[1].id = 7;
    objects[1].generator = Generator{"grid", 1, 2, {}, {}, {}, 0, false};
    EXPECT_EQ(collect_generator_ids(objects), (std::set<uint32_t>{7}));
}

TEST(RecordMatchers, KeysAndNames) {
    EXPECT_EQ(match_object_key("id"), 0);
    EXPECT_EQ(match_object_key("baked"), 26);
    EXPECT_EQ(match_object_key("Id"), kKeyNotListed);
    EXPECT_EQ(match_material_key("layers"), 28);
    EXPECT_EQ(match_material_layer_key("texture_offset"), 9);
    EXPECT_EQ(match_light_source_key("cast_shadows"), 10);
    EXPECT_EQ(match_water_optics_key("shore_foam"), 5);
    EXPECT_EQ(match_generator_key("frozen"), 7);
    EXPECT_EQ(match_decal_key("dens"), kKeyNotListed);
    EXPECT_EQ(*match_object_effect_key("enabled"), 5);
    EXPECT_EQ(match_object_effect_key("name").error().message(),
              "unknown field `name`, expected one of `template`, `position`, `rotation`, `scale`, `seed`, "
              "`enabled`");
    EXPECT_EQ(*match_uv_mode_name("spherical"), UvMode::Spherical);
    EXPECT_EQ(match_tonemapper_name("ACES").error().message(),
              "unknown variant `ACES`, expected one of `aces`, `neutral`, `agx`, `reinhard`, `none`");
    EXPECT_EQ(*match_primitive_name("Empty"), PrimitiveKind::Empty);
    EXPECT_EQ(*match_light_kind_name("Disc"), LightKind::Disc);
}

}  // namespace
}  // namespace zerel
