// Generator ops that stand in for the built-in ops in the engine tests: a
// row of copies of a source entity, and a box mesh builder. Registered as
// project generators; each test registers the set it needs.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/scene/builtin_scenes.h"
#include "core/scene/scene.h"
#include "core/tests/scene_test_support.h"
#include "procgen/mesh/model_builder.h"
#include "procgen/ops/generator_op.h"

namespace zerel::testing {

// Copies of "source" along X, keyed "c0", "c1", …; "targets" are read but
// unused; "repeat" gives every copy the key "c0"; "extra_instance" lists one
// keyed instance more than the instanced object holds.
class CopiesOp final : public GeneratorOp {
public:
    explicit CopiesOp(std::string name = "project.copies", uint32_t version = 1, uint64_t code = 0)
        : name_(std::move(name)), version_(version), code_(code) {}
    std::string name() const override { return name_; }
    std::string label() const override { return "Copies"; }
    std::string doc() const override { return "Copies of a source in a row"; }
    uint32_t version() const override { return version_; }
    uint64_t code_stamp() const override { return code_; }
    std::vector<ParamSpec> params() const override {
        return {
            ParamSpec{ParamKind::entity(), JsonValue(), "source", "Source", "Entity copied"},
            ParamSpec{ParamKind::choice({"instances", "entities"}), JsonValue("instances"), "mode", "Output",
                      "instances or entities"},
            ParamSpec{ParamKind::integer(0, 100000), JsonValue(3), "count", "Count", "Number of copies"},
            ParamSpec{ParamKind::real(0.0, 100.0, 0.1), JsonValue(2.0), "spacing", "Spacing", "Distance"},
            ParamSpec{ParamKind::entities(), JsonValue(JsonArray{}), "targets", "Targets", "Entities read"},
            ParamSpec{ParamKind::boolean(), JsonValue(false), "repeat", "Repeat", "Repeat the first key"},
            ParamSpec{ParamKind::boolean(), JsonValue(false), "extra_instance", "Extra", "One key too many"},
        };
    }
    Result<OpOutput> evaluate(OpRequest& request, const Params& params) const override {
        std::vector<Placement> placements;
        const int64_t count = params.get_int("count");
        const float spacing = params.get_float("spacing");
        const bool repeat = params.find("repeat")->as_bool();
        for (int64_t i = 0; i < count; ++i) {
            Transform t;
            t.position = {static_cast<float>(i) * spacing, 0.0f, 0.0f};
            placements.push_back(Placement{repeat ? "c0" : fmt::format("c{}", i), t});
        }
        OpOutput output = ZEREL_TRY(placement_output(request, params, std::move(placements)));
        if (params.find("extra_instance")->as_bool() && !output.items.empty()) {
            output.items[0].instances.emplace_back("extra", Instance{});
        }
        return output;
    }

private:
    std::string name_;
    uint32_t version_;
    uint64_t code_;
};

// A box of the given size as a generated mesh with one part "body".
class BoxOp final : public GeneratorOp {
public:
    std::string name() const override { return "project.box"; }
    std::string label() const override { return "Box"; }
    std::string doc() const override { return "A generated box"; }
    uint32_t version() const override { return 1; }
    uint64_t code_stamp() const override { return 0; }
    std::vector<ParamSpec> params() const override {
        return {ParamSpec{ParamKind::real(0.01, 100.0, 0.1), JsonValue(1.0), "size", "Size", "Edge length"}};
    }
    Result<OpOutput> evaluate(OpRequest& request, const Params& params) const override {
        ModelBuilder builder;
        const float size = params.get_float("size");
        builder.part("body", Material{}, 1.0f, 30.0f)
            .add_box({0.0f, 0.0f, 0.0f}, {size, size, size}, 0.0f, {1.0f, 1.0f, 1.0f}, Mat4::identity());
        ModelAsset asset = ZEREL_TRY(std::move(builder).into_model_asset("Box"));
        OpOutput output;
        output.items = ZEREL_TRY(mesh_output_items(request, std::move(asset), "", "Box"));
        return output;
    }
};

inline void register_test_ops() {
    set_project_generators({std::make_shared<CopiesOp>(), std::make_shared<BoxOp>()});
}

inline Object* object_with_id(Scene& scene, uint32_t id) {
    for (Object& object : scene.objects) {
        if (object.id == id) return &object;
    }
    return nullptr;
}

// The ids of the node's outputs by key.
inline std::map<std::string, uint32_t> outputs_of(const Scene& scene, uint32_t node) {
    std::map<std::string, uint32_t> out;
    for (const Object& object : scene.objects) {
        if (object.generated && object.generated->node == node) out[object.generated->key] = object.id;
    }
    return out;
}

}  // namespace zerel::testing
