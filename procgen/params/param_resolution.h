// A node's stored parameters and inputs checked against its op's parameter
// list: the resolved parameter map every evaluation starts from.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>

#include "core/json/json_value.h"
#include "core/result.h"
#include "procgen/params/param_spec.h"
#include "procgen/params/params.h"

namespace zerel {

// Every non-entity parameter, in normal form: the stored value or else the
// default. Refuses a stored key that names no non-entity parameter
// ("Unknown parameter {}"); a value error comes under "Parameter {}".
Result<Params> resolve_generator_params(std::span<const ParamSpec> specs, const JsonMap& stored);

// Every input must name an entity parameter ("Unknown input {}", in key
// order) and every entity parameter must have an input ("Missing input {}").
Status check_generator_inputs(std::span<const ParamSpec> specs,
                              const std::map<std::string, uint32_t>& inputs);

}  // namespace zerel
