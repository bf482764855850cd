// Long keys live in blocks of the value trees' store.
#include "core/json/json_key.h"

#include <limits>
#include <ostream>
#include <stdexcept>

#include "core/json/json_storage.h"

namespace zerel {

// Builds and frees the block of a long key. The block takes one byte more than the text for the
// closing zero, and the key itself holds the pointer, then the size from byte 8.
void JsonKey::make_long(std::string_view text) {
    if (text.size() > std::numeric_limits<uint32_t>::max()) throw std::length_error("JSON key too long");
    char* block = static_cast<char*>(json_storage::allocate(text.size() + 1, json_storage::kTextStream));
    std::memcpy(block, text.data(), text.size());
    block[text.size()] = 0;
    const uint32_t size = static_cast<uint32_t>(text.size());
    std::memcpy(bytes_, &block, sizeof(block));
    std::memcpy(bytes_ + 8, &size, sizeof(size));
    // Set last, once the block exists: this byte makes the destructor call free_long.
    bytes_[15] = kLongMark;
}

void JsonKey::free_long() noexcept {
    json_storage::deallocate(const_cast<char*>(long_data()), long_size() + 1);
}

std::ostream& operator<<(std::ostream& out, const JsonKey& key) { return out << key.view(); }

}  // namespace zerel
