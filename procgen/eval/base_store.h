// The base store: one per process, the canonical text of every output as its
// op produced it, by base hash, so that hand edits can later be told apart
// from generated content. Bounded; emptied whole when it would overflow.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/json/json_value.h"

namespace zerel {

inline constexpr uint64_t kBaseStoreBudget = 67108864;

// Keeps the first text remembered under a hash.
void base_store_remember(uint64_t base, std::string text);
// The parsed text held under the hash; nothing when absent or unparsable.
std::optional<JsonValue> lookup_base_value(uint64_t base);
// Sum of the byte lengths of the texts held.
uint64_t base_store_total();
void base_store_clear();

}  // namespace zerel
