// Running one generator node: regenerate it keeping its overrides, reset its
// overrides, or bake it into a plain group; and the summary of a run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json/json_value.h"
#include "core/records/generator.h"
#include "core/result.h"
#include "procgen/ops/op_request.h"

namespace zerel {

struct Scene;

struct RunSummary {
    std::vector<std::string> pinned;
    size_t outputs = 0;
    size_t overrides = 0;  // patch and deleted overrides after the run
};

// Captures hand edits against `producing` (the record that placed the current
// outputs; the node's own when none), then applies the node's record with
// the captured overrides. Fails on a frozen node, scene unchanged.
Result<RunSummary> run_generator_node(Scene& scene, const GenerationContext& context, uint32_t node,
                                      const std::optional<Generator>& producing = std::nullopt);

// Drops the overrides of one output (its instance overrides and a detached
// entry included) or, without a key, all but the detached ones, then
// regenerates. Gives the number removed, hand edits captured first included.
Result<size_t> reset_generator_overrides(Scene& scene, const GenerationContext& context, uint32_t node,
                                         const std::optional<std::string>& key = std::nullopt);

// Untags the node's outputs and replaces its record by a Baked record; gives
// the number of outputs baked.
Result<size_t> bake_generator_node(Scene& scene, uint32_t node);

// {"id", "outputs", "overrides", "pinned"}.
JsonValue regeneration_summary(uint32_t node, RunSummary summary);

}  // namespace zerel
