// A scene with one source cube and the request an op evaluates against it,
// for the tests of the built-in ops.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "core/scene/scene.h"
#include "procgen/ops/generator_op.h"
#include "procgen/params/param_resolution.h"

namespace zerel {

struct OpFixture {
    Scene scene;
    std::map<std::string, uint32_t> inputs;
    GenerationContext context{"Generated/test", std::nullopt};
    uint32_t node = 0;

    OpFixture() {
        const uint32_t source = scene.add_object(PrimitiveKind::Cube).value();
        scene.objects.back().name = "Rock";
        inputs["source"] = source;
        node = scene.add_empty("Node").value();
    }

    // The op's resolved parameters with `overrides` on top of the defaults.
    static Params params_of(const GeneratorOp& op, JsonMap overrides) {
        const std::vector<ParamSpec> specs = op.params();
        Result<Params> params = resolve_generator_params(specs, overrides);
        EXPECT_TRUE(params.ok()) << (params.ok() ? "" : params.error().one_line());
        return params.ok() ? std::move(params).value() : Params{};
    }

    Result<OpOutput> run(std::string_view op_name, JsonMap overrides = {}, uint64_t seed = 1) {
        const GeneratorOp* op = find_generator_op(op_name).value();
        OpRequest request{scene, inputs, context, seed, node, {}};
        Result<OpOutput> output = op->evaluate(request, params_of(*op, std::move(overrides)));
        if (output.ok()) output.value().meshes = std::move(request.meshes);
        return output;
    }
};

inline JsonValue vec(double x, double y, double z) {
    return JsonValue(JsonArray{JsonValue(x), JsonValue(y), JsonValue(z)});
}

inline JsonValue points(std::initializer_list<std::array<double, 3>> list) {
    JsonArray array;
    for (const auto& p : list) array.push_back(vec(p[0], p[1], p[2]));
    return JsonValue(std::move(array));
}

// "ok", or the error of a Result or Status on one line.
template <typename R>
std::string error_of(const R& result) {
    return result.ok() ? "ok" : result.error().one_line();
}

}  // namespace zerel
