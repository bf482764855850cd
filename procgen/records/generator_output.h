// The output entries of a generator: what an op answers and what a project
// generator's reply holds under "items". Each entry names one output by its
// key and carries the object to place and its keyed instances.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "core/json/json_value.h"
#include "core/records/object.h"
#include "core/result.h"

namespace zerel {

struct Item {
    std::string key;  // stable across runs: overrides and entity ids go by it
    Object object;
    // The pair at position k names the object's instance at position k.
    std::vector<std::pair<std::string, Instance>> instances;

    bool operator==(const Item&) const = default;
};

template <typename Record>
class RecordTable;
template <typename Record>
struct TableOf;
const RecordTable<Item>& record_table(TableOf<Item>);

// The "items" of a reply: an array of entries, each an object ("key" and
// "object" required, "instances" an array of [key, instance] pairs) or an
// array in that order. The whole list, or the first entry's error.
Result<std::vector<Item>> gen_read_generator_output_value(JsonValue value);

}  // namespace zerel
