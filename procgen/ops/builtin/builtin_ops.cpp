// The table of built-in ops, in registry order.
#include "procgen/ops/builtin/builtin_op.h"

namespace zerel {

// Gathers references from the per-op accessor functions into one pointer table, so adding an op
// takes both a declaration here and a table entry.
const GeneratorOp& array_op();
const GeneratorOp& grid_op();
const GeneratorOp& radial_op();
const GeneratorOp& scatter_area_op();
const GeneratorOp& heightfield_op();
const GeneratorOp& scatter_surface_op();
const GeneratorOp& sweep_op();
const GeneratorOp& building_shell_op();

std::span<const GeneratorOp* const> builtin_op_table() {
    // Static, because the returned span only points at this array and must outlive the call.
    static const GeneratorOp* const table[] = {
        &array_op(),           &grid_op(),  &radial_op(),         &scatter_area_op(), &heightfield_op(),
        &scatter_surface_op(), &sweep_op(), &building_shell_op(),
    };
    return table;
}

std::span<const GeneratorOp* const> builtin_generator_ops() { return builtin_op_table(); }

}  // namespace zerel
