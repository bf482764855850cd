// Capturing hand edits of a node's outputs as overrides before the node is
// placed again, and the edited fields the inspector marks.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/records/object.h"
#include "procgen/ops/op_request.h"

namespace zerel {

struct Scene;

struct CapturedOverrides {
    std::map<std::string, Override> overrides;
    // Output keys whose base was not found: their whole content became the patch.
    std::vector<std::string> pinned;
};

// Compares each output of the node with the output `generator` produces (or
// the base store's copy) and rebuilds the overrides from the differences;
// outputs the user deleted become `deleted`. Never fails and changes nothing.
CapturedOverrides capture_overrides(const Scene& scene, const GenerationContext& context, uint32_t node,
                                    const Generator& generator);

// Ascending distinct names of the fields of a generated object that are hand
// edits: recorded override members, "instances" for instance overrides, and
// the members that differ from the remembered base.
std::vector<std::string> generated_output_edited_fields(const Scene& scene, const Object& object);

}  // namespace zerel
