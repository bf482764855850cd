// The generator side's record writers and its check of a reply's JSON.
//
// Records reach JSON values on two roads, with one writer each: the direct
// road, record_to_value (core/records/value/record_value.h), widens every f32
// exactly (0.1 becomes 0.10000000149011612) and serves the project generator
// request; the text road, record_to_text_value (core/records/value/text_value.h),
// writes the compact text below and parses it, so floats keep their shortest
// decimal (0.1), and serves every comparison, hash and override patch.
#pragma once

#include "core/json/json_value.h"
#include "core/json/json_writer.h"
#include "core/records/object.h"
#include "core/result.h"

namespace zerel {

// A generator node on the direct road: "overrides" only when there are any.
JsonValue gen_write_generator_value(const Generator& generator);

// Records as the next value of a writer (compact for the text road), keys in
// record order: the instance leaves out a tint of exactly [1, 1, 1] and a
// roughness offset of 0; the material writes absent texture paths as null and
// leaves out an auto uv mode, a false shadow proxy, and absent thin glass and
// layers.
void gen_write_generator_text(JsonWriter& writer, const Generator& generator);
void gen_write_instance_text(JsonWriter& writer, const Instance& instance);
void gen_write_transform_text(JsonWriter& writer, const Transform& transform);
void gen_write_material_text(JsonWriter& writer, const Material& material);

// The parse of a project generator's output, passed on; a failed parse becomes
// "Generator returned invalid JSON" with the parse error as its cause.
Result<JsonValue> check_generator_json(Result<JsonValue> parsed);

}  // namespace zerel
