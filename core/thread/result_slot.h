// A one-shot result slot: one thread sets the value once, another waits for
// it (without limit or with a time-out) or takes it if it is there.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <utility>

namespace zerel {

template <typename T>
class ResultSlot {
public:
    // Stores the value and wakes the waiter; false when a value was set before.
    bool set(T value) {
        {
            std::lock_guard lock(mutex_);
            if (was_set_) return false;
            was_set_ = true;
            value_.emplace(std::move(value));
        }
        ready_.notify_all();
        return true;
    }

    // Waits until the value is set, then takes it.
    T wait() {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [&] { return value_.has_value(); });
        return take(lock);
    }

    // Takes the value once it is set, or gives nothing after `timeout`.
    template <typename Rep, typename Period>
    std::optional<T> wait_for(std::chrono::duration<Rep, Period> timeout) {
        std::unique_lock lock(mutex_);
        if (!ready_.wait_for(lock, timeout, [&] { return value_.has_value(); })) return std::nullopt;
        return take(lock);
    }

    // Takes the value if it is there.
    std::optional<T> try_take() {
        std::unique_lock lock(mutex_);
        if (!value_.has_value()) return std::nullopt;
        return take(lock);
    }

    // True once set, also after the value was taken.
    bool is_set() const {
        std::lock_guard lock(mutex_);
        return was_set_;
    }

private:
    T take(std::unique_lock<std::mutex>&) {
        T value = std::move(*value_);
        value_.reset();
        return value;
    }

    mutable std::mutex mutex_;
    std::condition_variable ready_;
    std::optional<T> value_;  // guarded by mutex_
    bool was_set_ = false;    // guarded by mutex_
};

}  // namespace zerel
