// JsonKey: the key of a map member. Keys of up to 15 bytes lie in the key
// itself, longer ones in a block of the value trees' store (json_storage.h):
// a key costs its member 16 bytes, not a std::string's 32, and reading one
// costs no allocation. It reads as a std::string_view and converts to a
// std::string where one is wanted.
#pragma once

#include <compare>
#include <cstdint>
#include <cstring>
#include <iosfwd>
#include <string>
#include <string_view>

namespace zerel {

class JsonKey {
public:
    JsonKey() { set_short(0); }
    JsonKey(std::string_view text) {
        if (text.size() <= kShortCapacity) {
            copy_short(text);
        } else {
            make_long(text);
        }
    }
    JsonKey(const char* text) : JsonKey(std::string_view(text)) {}
    JsonKey(const std::string& text) : JsonKey(std::string_view(text)) {}
    JsonKey(const JsonKey& other) {
        if (other.is_long()) {
            make_long(other.view());
        } else {
            std::memcpy(bytes_, other.bytes_, sizeof(bytes_));
        }
    }
    JsonKey(JsonKey&& other) noexcept {
        std::memcpy(bytes_, other.bytes_, sizeof(bytes_));
        other.set_short(0);
    }
    JsonKey& operator=(const JsonKey& other) {
        if (this != &other) *this = JsonKey(other);
        return *this;
    }
    JsonKey& operator=(JsonKey&& other) noexcept {
        if (this != &other) {
            if (is_long()) free_long();
            std::memcpy(bytes_, other.bytes_, sizeof(bytes_));
            other.set_short(0);
        }
        return *this;
    }
    ~JsonKey() {
        if (is_long()) free_long();
    }

    // Both forms end with a zero byte, so `data()` is also a C string.
    const char* data() const { return is_long() ? long_data() : bytes_; }
    const char* c_str() const { return data(); }
    size_t size() const {
        return is_long() ? long_size() : kShortCapacity - static_cast<uint8_t>(bytes_[15]);
    }
    bool empty() const { return size() == 0; }
    std::string_view view() const { return std::string_view(data(), size()); }
    operator std::string_view() const { return view(); }
    operator std::string() const { return std::string(view()); }
    bool starts_with(std::string_view prefix) const { return view().starts_with(prefix); }
    bool ends_with(std::string_view suffix) const { return view().ends_with(suffix); }

    friend bool operator==(const JsonKey& a, const JsonKey& b) { return a.view() == b.view(); }
    friend bool operator==(const JsonKey& a, std::string_view b) { return a.view() == b; }
    friend bool operator==(const JsonKey& a, const std::string& b) { return a.view() == b; }
    friend bool operator==(const JsonKey& a, const char* b) { return a.view() == b; }
    friend std::strong_ordering operator<=>(const JsonKey& a, const JsonKey& b) {
        return a.view() <=> b.view();
    }
    friend std::strong_ordering operator<=>(const JsonKey& a, std::string_view b) { return a.view() <=> b; }
    friend std::string operator+(const JsonKey& a, std::string_view b) {
        return std::string(a.view()).append(b);
    }
    friend std::string operator+(std::string_view a, const JsonKey& b) {
        return std::string(a).append(b.view());
    }

private:
    static constexpr size_t kShortCapacity = 15;
    // The last byte of a short key: its room left (zero when it is full, so
    // the text ends with a zero byte then too); this marks a long key.
    static constexpr char kLongMark = static_cast<char>(0xff);

    bool is_long() const { return bytes_[15] == kLongMark; }
    const char* long_data() const {
        const char* text;
        std::memcpy(&text, bytes_, sizeof(text));
        return text;
    }
    size_t long_size() const {
        uint32_t size;
        std::memcpy(&size, bytes_ + 8, sizeof(size));
        return size;
    }
    void set_short(size_t size) {
        bytes_[size] = 0;
        bytes_[15] = static_cast<char>(kShortCapacity - size);
    }
    // Short keys are copied in line: a call to memcpy costs more than their bytes.
    void copy_short(std::string_view text) {
        const size_t size = text.size();
        for (size_t k = 0; k < size; ++k) bytes_[k] = text[k];
        set_short(size);
    }
    void make_long(std::string_view text);
    void free_long() noexcept;

    char bytes_[16];
};

std::ostream& operator<<(std::ostream& out, const JsonKey& key);

}  // namespace zerel
