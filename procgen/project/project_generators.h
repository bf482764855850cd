// Project generators: the ops a project's scripts library offers, listed by
// one child run and registered in the op registry; each evaluation sends the
// node's parameters, seed and inputs to the library and reads back its items
// and meshes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/json/json_value.h"
#include "core/result.h"
#include "procgen/ops/generator_op.h"
#include "procgen/project/generator_runner.h"

namespace zerel {

struct Object;

inline constexpr size_t kMaxProjectGeneratorItems = 20000;
// Scripts libraries larger than this are refused before they are read.
inline constexpr uint64_t kScriptsLibraryLimit = 1024ull * 1024 * 1024;

class ProjectGeneratorOp final : public GeneratorOp {
public:
    ProjectGeneratorOp(std::string generator_name, std::string label, std::string doc, uint32_t version,
                       uint64_t code_stamp, std::vector<ParamSpec> params,
                       std::shared_ptr<const GeneratorRunner> runner);

    std::string name() const override { return op_name_; }
    std::string label() const override { return label_; }
    std::string doc() const override { return doc_; }
    uint32_t version() const override { return version_; }
    uint64_t code_stamp() const override { return code_stamp_; }
    std::vector<ParamSpec> params() const override { return params_; }
    Result<OpOutput> evaluate(OpRequest& request, const Params& params) const override;

    const std::string& generator_name() const { return generator_name_; }

private:
    std::string generator_name_;
    std::string op_name_;
    std::string label_;
    std::string doc_;
    uint32_t version_;
    uint64_t code_stamp_;
    std::vector<ParamSpec> params_;
    std::shared_ptr<const GeneratorRunner> runner_;
};

// Whether the entity is a project generator node, judged by its generator
// node or else by the generator its baked record keeps.
bool is_project_generator_entity(const Object& object);

// One parameter declaration of a generator list entry.
Result<ParamSpec> read_param_spec(const JsonValue& value);

// Lists the library's generators through one child run and registers them in
// place of the previous project generators; their op names, in list order.
// Nothing is registered on failure.
Result<std::vector<std::string>> load_project_generators(const GeneratorRunner& runner);

// The "generate" request of a node: call, op, params, seed, inputs (each bound
// entity in its scene-file form; "source" as a template at the origin).
Result<JsonValue> project_generate_request(const OpRequest& request, const std::string& generator_name,
                                           const Params& params);

// The library's reply read into output items, its meshes registered and the
// items' "mesh:{index}" references pointed at them.
Result<OpOutput> read_generated_reply(OpRequest& request, JsonValue reply);

}  // namespace zerel
