// Parameter resolution and the input check of a generator node.
#include "procgen/params/param_resolution.h"

namespace zerel {

namespace {

// Whether a parameter of that name is (or is not) an entity input.
bool names_param(std::span<const ParamSpec> specs, std::string_view name, bool entity) {
    for (const ParamSpec& spec : specs) {
        // Both sides must agree: with entity false, the name of an entity input does not count as
        // a match.
        if (spec.name == name && (spec.kind.type == ParamType::Entity) == entity) return true;
    }
    return false;
}

}  // namespace

Result<Params> resolve_generator_params(std::span<const ParamSpec> specs, const JsonMap& stored) {
    // Stored keys are checked first, so an unknown name is reported ahead of any bad value. A
    // value stored under an entity input's name is refused here too.
    for (const JsonMember& member : stored) {
        if (!names_param(specs, member.key, false)) return make_error("Unknown parameter {}", member.key);
    }
    JsonMap resolved;
    for (const ParamSpec& spec : specs) {
        if (spec.kind.type == ParamType::Entity) continue;
        const JsonValue* given = stored.find(spec.name);
        // The default goes through the same check as a stored value, so a default outside its own
        // bounds fails. A stored null is present, and is checked rather than replaced by the
        // default.
        Result<JsonValue> value = spec.validate_value(given != nullptr ? *given : spec.default_value);
        if (!value) return std::move(value).error().context(fmt::format("Parameter {}", spec.name));
        resolved.insert_or_assign(spec.name, std::move(value).value());
    }
    return Params(std::move(resolved));
}

Status check_generator_inputs(std::span<const ParamSpec> specs,
                              const std::map<std::string, uint32_t>& inputs) {
    // Unknown inputs are reported before missing ones. Whether the id exists in the scene is not
    // checked here; OpRequest::input does that.
    for (const auto& [name, id] : inputs) {
        if (!names_param(specs, name, true)) return make_error("Unknown input {}", name);
    }
    for (const ParamSpec& spec : specs) {
        if (spec.kind.type == ParamType::Entity && !inputs.contains(spec.name)) {
            return make_error("Missing input {}", spec.name);
        }
    }
    return ok_status();
}

}  // namespace zerel
