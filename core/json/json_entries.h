// JsonEntries: the entries of a value tree's array (values) or map (members),
// in a block of the value trees' store (json_storage.h). A pointer and two
// 32-bit counts: a container costs its value 16 bytes, not a std::vector's
// 24. Reads and grows as a std::vector does.
//
// Entries move between blocks as bytes: values, members and keys hold no
// pointer into themselves, so a block that grows is copied, not each entry
// moved and destroyed.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <new>
#include <stdexcept>
#include <type_traits>
#include <utility>

#include "core/json/json_storage.h"

namespace zerel {

// Keeps a growable run of entries in one block and tracks how many are live and how many fit.
// Additions go through emplace_back, and insertions in the middle append first and then rotate the
// new entries into place. A change of capacity goes through move_to, which takes a new block,
// copies the live bytes and gives the old block back, so pointers, references and iterators into
// the container end there. Destroying entries and freeing the block are separate steps: clear does
// the first and release the second, in that order.
template <typename T, size_t kStream>
class JsonEntries {
public:
    using value_type = T;
    using size_type = size_t;
    using difference_type = std::ptrdiff_t;
    using reference = T&;
    using const_reference = const T&;
    using pointer = T*;
    using const_pointer = const T*;
    using iterator = T*;
    using const_iterator = const T*;
    using reverse_iterator = std::reverse_iterator<iterator>;
    using const_reverse_iterator = std::reverse_iterator<const_iterator>;

    JsonEntries() = default;
    JsonEntries(std::initializer_list<T> values) : JsonEntries(values.begin(), values.end()) {}
    template <std::input_iterator It>
    JsonEntries(It first, It last) {
        // Only a forward range can be counted without using it up. A single-pass range is read
        // once and grows by doubling instead.
        if constexpr (std::forward_iterator<It>) reserve(static_cast<size_t>(std::distance(first, last)));
        for (; first != last; ++first) emplace_back(*first);
    }
    // The copy reserves for the other's size, not its capacity, so spare room is not copied.
    JsonEntries(const JsonEntries& other) : JsonEntries(other.begin(), other.end()) {}
    JsonEntries(JsonEntries&& other) noexcept
        : data_(other.data_), size_(other.size_), capacity_(other.capacity_) {
        // The source is left empty with no block, so its destructor has nothing to destroy or free
        // and the block keeps one owner.
        other.data_ = nullptr;
        other.size_ = other.capacity_ = 0;
    }
    JsonEntries& operator=(const JsonEntries& other) {
        // The copy is complete before the old entries go, so an exception while copying leaves
        // this container as it was, and `other` may lie inside one of its entries.
        if (this != &other) *this = JsonEntries(other);
        return *this;
    }
    JsonEntries& operator=(JsonEntries&& other) noexcept {
        if (this != &other) {
            // `other` may be an entry's container: taken out before this one dies.
            JsonEntries taken(std::move(other));
            clear();
            release();
            // After clear and release this container is empty, so the swap leaves `taken` with
            // nothing to free.
            swap(taken);
        }
        return *this;
    }
    JsonEntries& operator=(std::initializer_list<T> values) { return *this = JsonEntries(values); }
    ~JsonEntries() {
        clear();
        release();
    }

    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    size_t capacity() const { return capacity_; }
    // The counts are 32 bits wide, so grown refuses to go past this.
    size_t max_size() const { return std::numeric_limits<uint32_t>::max(); }
    T* data() { return data_; }
    const T* data() const { return data_; }

    iterator begin() { return data_; }
    iterator end() { return data_ + size_; }
    const_iterator begin() const { return data_; }
    const_iterator end() const { return data_ + size_; }
    const_iterator cbegin() const { return begin(); }
    const_iterator cend() const { return end(); }
    reverse_iterator rbegin() { return reverse_iterator(end()); }
    reverse_iterator rend() { return reverse_iterator(begin()); }
    const_reverse_iterator rbegin() const { return const_reverse_iterator(end()); }
    const_reverse_iterator rend() const { return const_reverse_iterator(begin()); }

    T& operator[](size_t index) { return data_[index]; }
    const T& operator[](size_t index) const { return data_[index]; }
    T& at(size_t index) { return data_[checked(index)]; }
    const T& at(size_t index) const { return data_[checked(index)]; }
    T& front() { return data_[0]; }
    const T& front() const { return data_[0]; }
    // Needs at least one entry, as front and pop_back do: with size_ at 0 the index would wrap.
    T& back() { return data_[size_ - 1]; }
    const T& back() const { return data_[size_ - 1]; }

    void reserve(size_t count) {
        if (count > capacity_) move_to(count);
    }
    void shrink_to_fit() {
        // With no entries this gives the block back and leaves data_ null.
        if (capacity_ > size_) move_to(size_);
    }
    template <typename... Args>
    T& emplace_back(Args&&... args) {
        if (size_ == capacity_) {
            // The new entry is made first: `args` may name an entry of this container.
            T made = make(std::forward<Args>(args)...);
            move_to(grown(size_ + 1));
            return *::new (static_cast<void*>(data_ + size_++)) T(std::move(made));
        }
        T* place = data_ + size_;
        construct(place, std::forward<Args>(args)...);
        // Counted only once constructed, so a constructor that throws leaves no dead entry for
        // clear to destroy.
        ++size_;
        return *place;
    }
    void push_back(const T& value) { emplace_back(value); }
    void push_back(T&& value) { emplace_back(std::move(value)); }
    void pop_back() noexcept { data_[--size_].~T(); }
    // Entries die last first, as the store wants its blocks back (json_storage.cpp).
    void clear() noexcept {
        while (size_ > 0) pop_back();
    }
    void resize(size_t count) {
        // Takes exactly `count` places, without the doubling of emplace_back. When shrinking it
        // does nothing and the capacity stays.
        reserve(count);
        while (size_ > count) pop_back();
        while (size_ < count) emplace_back();
    }

    template <typename... Args>
    iterator emplace(const_iterator position, Args&&... args) {
        // Kept as an index because emplace_back may change the block, after which `position` would
        // dangle.
        const size_t index = static_cast<size_t>(position - data_);
        emplace_back(std::forward<Args>(args)...);
        // Appending x to a, b, c for index 1 gives a, b, c, x; rotating from index 1 gives a, x,
        // b, c.
        std::rotate(data_ + index, data_ + size_ - 1, data_ + size_);
        return data_ + index;
    }
    iterator insert(const_iterator position, const T& value) { return emplace(position, value); }
    iterator insert(const_iterator position, T&& value) { return emplace(position, std::move(value)); }
    template <std::input_iterator It>
    iterator insert(const_iterator position, It first, It last) {
        const size_t index = static_cast<size_t>(position - data_);
        JsonEntries added(first, last);  // before this block moves: the range may lie in it
        reserve(size_ + added.size_);
        for (T& entry : added) emplace_back(std::move(entry));
        // The added entries sit at the end in their order and rotate as a group: a, b, c with x, y
        // added at index 1 becomes a, x, y, b, c.
        std::rotate(data_ + index, data_ + size_ - added.size_, data_ + size_);
        return data_ + index;
    }
    iterator erase(const_iterator position) { return erase(position, position + 1); }
    iterator erase(const_iterator first, const_iterator last) {
        // Going through data_ turns the const iterators into writable pointers.
        T* from = data_ + (first - data_);
        T* to = data_ + (last - data_);
        // Closes the gap by moving the tail down, then destroys what is left over. Erasing indexes
        // 1 and 2 of five entries moves 3 and 4 to 1 and 2, and the last two places are popped.
        T* kept_end = std::move(to, end(), from);
        while (end() != kept_end) pop_back();
        return from;
    }

    void swap(JsonEntries& other) noexcept {
        std::swap(data_, other.data_);
        std::swap(size_, other.size_);
        std::swap(capacity_, other.capacity_);
    }

    friend bool operator==(const JsonEntries& a, const JsonEntries& b) {
        // Ranges of different length compare unequal; capacity plays no part.
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }

private:
    size_t checked(size_t index) const {
        if (index >= size_) throw std::out_of_range("JSON entry index out of range");
        return index;
    }
    size_t grown(size_t needed) const {
        if (needed > max_size()) throw std::length_error("JSON container too long");
        // Doubling keeps repeated appends cheap: a full block of 4 that needs 5 grows to 8, and an
        // empty container starts at 1. The doubling is done in size_t, so it cannot wrap before
        // the cap applies.
        return std::min<size_t>(std::max<size_t>(needed, size_t{capacity_} * 2), max_size());
    }
    // Members are made from their key alone, and aggregates need braces.
    template <typename... Args>
    static T make(Args&&... args) {
        if constexpr (std::is_constructible_v<T, Args...>)
            return T(std::forward<Args>(args)...);
        else
            return T{std::forward<Args>(args)...};
    }
    template <typename... Args>
    static void construct(T* place, Args&&... args) {
        if constexpr (std::is_constructible_v<T, Args...>)
            ::new (static_cast<void*>(place)) T(std::forward<Args>(args)...);
        else
            ::new (static_cast<void*>(place)) T{std::forward<Args>(args)...};
    }
    // `capacity` must be at least size_, since all live entries are copied.
    void move_to(size_t capacity) {
        T* block =
            capacity == 0 ? nullptr : static_cast<T*>(json_storage::allocate(capacity * sizeof(T), kStream));
        if (size_ != 0)
            std::memcpy(static_cast<void*>(block), static_cast<const void*>(data_), size_ * sizeof(T));
        // Frees the old block without running destructors: its entries now live in the new one,
        // and destroying them here would end what they own.
        release();
        data_ = block;
        capacity_ = static_cast<uint32_t>(capacity);
    }
    void release() noexcept {
        // The store gets the same byte count that move_to asked for, so capacity_ must match the
        // block exactly.
        if (data_ != nullptr) json_storage::deallocate(data_, size_t{capacity_} * sizeof(T));
        data_ = nullptr;
        capacity_ = 0;
    }

    // The first size_ places hold live entries and the rest, up to capacity_, is raw memory.
    T* data_ = nullptr;
    uint32_t size_ = 0;
    uint32_t capacity_ = 0;
};

}  // namespace zerel
