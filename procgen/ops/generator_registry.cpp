// The op registry: built-in ops and the replaceable project generator list.
#include "procgen/ops/generator_op.h"

#include <mutex>
#include <shared_mutex>

namespace zerel {

// Merges the fixed built-in ops with a project list that is replaced as a whole. Lookup and
// catalog both work on the snapshot generator_ops returns, so they call into ops without holding
// the lock, and a snapshot taken before a replacement stays usable because old ops are kept alive.
// The name string serves the error message alone and has to be kept in step with the built-in list
// by hand.
const char kBuiltinOpNames[] =
    "array, grid, radial, scatter_area, heightfield, scatter_surface, sweep, building_shell";

namespace {

struct ProjectGenerators {
    std::shared_mutex lock;  // guards current and kept
    std::vector<const GeneratorOp*> current;
    // Every op ever registered: references stay valid after a replacement.
    std::vector<std::shared_ptr<const GeneratorOp>> kept;
};

// Created on first use, so it does not depend on the initialisation order of other globals.
ProjectGenerators& project_generators() {
    static ProjectGenerators instance;
    return instance;
}

}  // namespace

// The bare prefix "project." has eight characters and counts as a project name too.
bool is_project_op_name(std::string_view name) { return name.size() >= 8 && name.starts_with("project."); }

// builtin_generator_ops is defined beside the built-in ops (ops/builtin/builtin_ops.cpp).

std::vector<const GeneratorOp*> generator_ops() {
    std::span<const GeneratorOp* const> builtin = builtin_generator_ops();
    std::vector<const GeneratorOp*> ops(builtin.begin(), builtin.end());
    ProjectGenerators& project = project_generators();
    // Readers share the lock while they copy the pointers; it is released on return.
    std::shared_lock guard(project.lock);
    ops.insert(ops.end(), project.current.begin(), project.current.end());
    return ops;
}

Result<const GeneratorOp*> find_generator_op(std::string_view name) {
    // Built-in ops come first, so a project generator with the same name as one of them is not
    // reached.
    for (const GeneratorOp* op : generator_ops()) {
        if (op->name() == name) return op;
    }
    if (is_project_op_name(name))
        return make_error("Unknown project generator {}; build the project's Rust scripts", name);
    return make_error("Unknown generator op {} (built in: {})", name, kBuiltinOpNames);
}

void set_project_generators(std::vector<std::shared_ptr<const GeneratorOp>> ops) {
    ProjectGenerators& project = project_generators();
    // Clearing and refilling happen under one exclusive lock, so a reader sees the old list or the
    // new one, never a mix.
    std::unique_lock guard(project.lock);
    project.current.clear();
    for (std::shared_ptr<const GeneratorOp>& op : ops) {
        // The raw pointer must be taken before the move, which leaves op null.
        project.current.push_back(op.get());
        project.kept.push_back(std::move(op));
    }
}

JsonValue generator_catalog() {
    JsonArray catalog;
    for (const GeneratorOp* op : generator_ops()) {
        const std::vector<ParamSpec> specs = op->params();
        JsonArray inputs;
        JsonArray params;
        for (const ParamSpec& spec : specs) {
            // A parameter of type Entity is listed twice, by name as an input and in full among
            // the params.
            if (spec.kind.type == ParamType::Entity) inputs.emplace_back(spec.name);
            params.push_back(spec.to_json());
        }
        const std::string name = op->name();
        catalog.emplace_back(JsonMap::from_members({
            {"op", JsonValue(name)},
            {"label", JsonValue(op->label())},
            {"doc", JsonValue(op->doc())},
            {"version", JsonValue(op->version())},
            {"project", JsonValue(is_project_op_name(name))},
            {"inputs", JsonValue(std::move(inputs))},
            {"params", JsonValue(std::move(params))},
            {"schema", param_list_schema(specs)},
        }));
    }
    return JsonValue(std::move(catalog));
}

}  // namespace zerel
