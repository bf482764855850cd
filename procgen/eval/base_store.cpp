// The base store behind one lock.
#include "procgen/eval/base_store.h"

#include <map>
#include <mutex>

namespace zerel {

namespace {

// Keeps output texts by hash for the life of the process. The public functions share the one
// instance behind store() and hold its lock for their whole body, which keeps total equal to the
// summed sizes of the texts.
struct BaseStore {
    std::mutex lock;  // guards texts and total
    std::map<uint64_t, std::string> texts;
    uint64_t total = 0;
};

BaseStore& store() {
    static BaseStore instance;
    return instance;
}

}  // namespace

void base_store_remember(uint64_t base, std::string text) {
    BaseStore& s = store();
    std::lock_guard guard(s.lock);
    // Returning early keeps a known text from being counted twice.
    if (s.texts.contains(base)) return;
    // With 67108000 bytes held, a text of 2000 would pass the budget, so the map is emptied first.
    if (s.total + text.size() > kBaseStoreBudget) {
        s.texts.clear();
        s.total = 0;
    }
    s.total += text.size();
    s.texts.emplace(base, std::move(text));
}

std::optional<JsonValue> lookup_base_value(uint64_t base) {
    BaseStore& s = store();
    std::lock_guard guard(s.lock);
    auto found = s.texts.find(base);
    if (found == s.texts.end()) return std::nullopt;
    Result<JsonValue> value = parse_json_text(found->second);
    if (!value) return std::nullopt;
    return std::move(value).value();
}

uint64_t base_store_total() {
    BaseStore& s = store();
    std::lock_guard guard(s.lock);
    return s.total;
}

void base_store_clear() {
    BaseStore& s = store();
    std::lock_guard guard(s.lock);
    s.texts.clear();
    s.total = 0;
}

}  // namespace zerel
