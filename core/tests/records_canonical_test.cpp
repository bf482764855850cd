// object_to_value: the value behind generator stamps and hand-edit tests. Its
// canonical text and hash are frozen: a change re-stales every generator in
// users' scenes.
#include <gtest/gtest.h>

#include "core/json/canonical_json.h"
#include "core/json/json_value.h"
#include "core/records/object.h"
#include "core/records/object_value.h"

namespace zerel {
namespace {

// Sets a few fields and leaves the rest at their defaults, so the frozen text pins those defaults
// too. id, parent and generated are set although object_to_value leaves them out; if one leaked
// in, the text would change.
Object fixed_object() {
    Object object;
    object.id = 5;
    object.name = "a";
    object.parent = 2;
    // 0.1f and 0.000001f have no exact binary form. They must come out as the short texts 0.1 and
    // 1e-6, not as the digits of the widened doubles.
    object.transform.position = {0.1f, 0.000001f, -2.0f};
    object.decal_layers = 8;
    Generator generator;
    generator.op = "grid";
    generator.op_version = 2;
    generator.seed = 9;
    // size goes in before count, yet the canonical text lists count first. Keys come out sorted,
    // so insertion order cannot reach the hash.
    generator.params.insert_or_assign("size", JsonValue(1.5));
    generator.params.insert_or_assign("count", JsonValue(3));
    generator.inputs["path"] = 4;
    object.generator = generator;
    object.generated = GeneratedTag{1, "k", 77};
    return object;
}

TEST(ObjectToValue, FrozenCanonicalTextAndHash) {
    const JsonValue value = object_to_value(fixed_object());
    std::string text;
    // Absent parts are written in two ways: script appears as null, while the empty overrides map
    // and the unset baked record have no key at all.
    write_canonical_json(value, text);
    EXPECT_EQ(
        text,
        R"({"collidable":true,"decal_layers":8,"dynamic":false,"generator":{"frozen":false,)"
        R"("inputs":{"path":4},"op":"grid","op_version":2,"params":{"count":3,"size":1.5},"seed":9,)"
        R"("stamp":0},"material":{"alpha_cutoff":0.0,"back_face_culling":"Camera",)"
        R"("base_color_texture":null,"color":[1.0,1.0,1.0],"double_sided":false,"emission":0.0,)"
        R"("emissive_color":[0.0,0.0,0.0],"emissive_texture":null,"hero_texture":false,"metallic":0.0,)"
        R"("metallic_roughness_texture":null,"normal_strength":1.0,"normal_texture":null,)"
        R"("occlusion_strength":1.0,"occlusion_texture":null,"opacity":1.0,"roughness":0.5,)"
        R"("stochastic_opacity":false,"texture_blend":false,"texture_offset":[0.0,0.0],"texture_scale":0.5,)"
        R"("texture_variation":0.0,"unlit":false,"water":false,"water_optics":{"absorption":[0.9,0.32,0.19],)"
        R"("bed_color":[0.32,0.26,0.15],"depth":null}},"name":"a","primitive":"Cube",)"
        R"("ray_visibility":{"primary":true,"secondary":true,"shadows":true},"script":null,)"
        R"("transform":{"position":[0.1,1e-6,-2.0],"rotation":[0.0,0.0,0.0],"scale":[1.0,1.0,1.0]},)"
        R"("velocity":[0.0,0.0,0.0],"viewmodel":false,"visible":true})");
    EXPECT_EQ(stable_value_hash(value), 0x5bf7d2341c8498e1ull);
}

TEST(ObjectToValue, IgnoresIdentityAndTag) {
    const Object base = fixed_object();
    Object other = base;
    other.id = 99;
    other.parent.reset();
    other.generated.reset();
    // other differs from base only in id, parent and generated at this point, so those three must
    // not reach the value.
    EXPECT_EQ(object_to_value(base), object_to_value(other));
    EXPECT_EQ(stable_value_hash(object_to_value(base)), stable_value_hash(object_to_value(other)));
    // Guards against a hash that ignores its input: the name does count, so changing it has to
    // change the hash.
    other.name = "b";
    EXPECT_NE(stable_value_hash(object_to_value(base)), stable_value_hash(object_to_value(other)));
}

TEST(ObjectToValue, FloatsComeThroughTheirText) {
    const JsonValue value = object_to_value(fixed_object());
    const JsonValue& position =
        value.as_object().find("transform")->as_object().find("position")->as_array()[0];
    EXPECT_EQ(position, JsonValue(0.1));  // not the widened 0.10000000149011612
    // Baked keys become text keys, ordered as text.
    Object baked = fixed_object();
    // As numbers, 9 comes before 10. As text, "10" comes before "9" because the character 1 sorts
    // before 9, so the expected keys are the other way round.
    baked.baked = Baked{*baked.generator, {{9, "a"}, {10, "b"}}};
    std::string text;
    write_canonical_json(object_to_value(baked), text);
    EXPECT_NE(text.find(R"("keys":{"10":"b","9":"a"})"), std::string::npos) << text;
}

}  // namespace
}  // namespace zerel
