// The interface every generator op implements, and the registry that finds
// ops by name among the built-in ops and the project's generators, with the
// catalog that describes them all.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/json_value.h"
#include "core/result.h"
#include "procgen/ops/op_output.h"
#include "procgen/ops/op_request.h"
#include "procgen/params/param_spec.h"
#include "procgen/params/params.h"

namespace zerel {

// Immutable and callable from any thread.
class GeneratorOp {
public:
    virtual ~GeneratorOp() = default;

    virtual std::string name() const = 0;
    virtual std::string label() const = 0;
    virtual std::string doc() const = 0;
    virtual uint32_t version() const = 0;
    // 0 for none; otherwise it enters every node's stamp under "code".
    virtual uint64_t code_stamp() const = 0;
    // A fresh list, in the op's parameter order.
    virtual std::vector<ParamSpec> params() const = 0;
    // Meshes the op builds go through `request.register_mesh`.
    virtual Result<OpOutput> evaluate(OpRequest& request, const Params& params) const = 0;
};

// The built-in ops, in registry order.
std::span<const GeneratorOp* const> builtin_generator_ops();

// "array, grid, radial, scatter_area, heightfield, scatter_surface, sweep, building_shell".
extern const char kBuiltinOpNames[];

// The built-in ops, then the project generators in the order of their list.
std::vector<const GeneratorOp*> generator_ops();

// The first op of that exact name, or "Unknown generator op {} (built in: {})"
// ("Unknown project generator {}; build the project's Rust scripts" for a
// name beginning "project.").
Result<const GeneratorOp*> find_generator_op(std::string_view name);

// Whether the name is a project generator's ("project." and the generator's name).
bool is_project_op_name(std::string_view name);

// Replaces the project generator list. Ops once registered live until the
// process ends, so references handed out earlier stay valid.
void set_project_generators(std::vector<std::shared_ptr<const GeneratorOp>> ops);

// One object per op: op, label, doc, version, project, inputs, params, schema.
JsonValue generator_catalog();

}  // namespace zerel
