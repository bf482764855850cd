// Channels between threads: many senders, one receiver, first in first out.
// Bounded channels make `send` wait while full; unbounded ones never wait.
// Each end learns when the other is gone: `send` fails once the receiver is
// dropped, and `receive` reports Disconnected once every sender is dropped
// and the queue is drained.
#pragma once

#include <cassert>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace zerel {

enum class SendStatus {
    Sent,
    Full,          // try_send on a full bounded channel
    Disconnected,  // the receiver is gone; the value was not taken
};

enum class ReceiveError {
    Empty,         // try_receive found nothing
    Timeout,       // nothing arrived before the deadline
    Disconnected,  // every sender is gone and nothing is left
};

// A received value or the reason there is none.
template <typename T>
class Received {
public:
    Received(T value) : value_(std::move(value)) {}
    Received(ReceiveError error) : error_(error) {}

    bool ok() const { return value_.has_value(); }
    explicit operator bool() const { return ok(); }
    T& operator*() { return *value_; }
    T* operator->() { return &*value_; }
    // Meaningful only when !ok().
    ReceiveError error() const { return error_; }

private:
    std::optional<T> value_;
    ReceiveError error_ = ReceiveError::Empty;
};

namespace detail {

template <typename T>
struct ChannelState {
    explicit ChannelState(size_t capacity) : capacity(capacity) {}

    std::mutex mutex;
    std::condition_variable not_empty;
    std::condition_variable not_full;
    std::deque<T> queue;  // guarded by mutex
    const size_t capacity;
    size_t senders = 1;          // guarded by mutex
    bool receiver_alive = true;  // guarded by mutex
};

}  // namespace detail

template <typename T>
class Sender;
template <typename T>
class Receiver;
template <typename T>
std::pair<Sender<T>, Receiver<T>> make_channel_with_capacity(size_t capacity);

template <typename T>
class Sender {
public:
    Sender(const Sender& other) : state_(other.state_) {
        if (state_) {
            std::lock_guard lock(state_->mutex);
            ++state_->senders;
        }
    }
    Sender(Sender&&) noexcept = default;
    Sender& operator=(Sender other) noexcept {
        std::swap(state_, other.state_);
        return *this;
    }
    ~Sender() { release(); }

    // Queues `value`, waiting while a bounded channel is full. `value` is
    // moved from only when it is sent.
    SendStatus send(T&& value) {
        std::unique_lock lock(state_->mutex);
        state_->not_full.wait(lock, [&] { return !state_->receiver_alive || has_room(); });
        return push(lock, std::move(value));
    }
    SendStatus send(const T& value) { return send(T(value)); }

    SendStatus try_send(T&& value) {
        std::unique_lock lock(state_->mutex);
        if (state_->receiver_alive && !has_room()) return SendStatus::Full;
        return push(lock, std::move(value));
    }
    SendStatus try_send(const T& value) { return try_send(T(value)); }

    // Closes this end now rather than when dropped.
    void close() { release(); }

private:
    friend std::pair<Sender<T>, Receiver<T>> make_channel_with_capacity<T>(size_t);

    explicit Sender(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}

    bool has_room() const { return state_->queue.size() < state_->capacity; }

    SendStatus push(std::unique_lock<std::mutex>& lock, T&& value) {
        if (!state_->receiver_alive) return SendStatus::Disconnected;
        state_->queue.push_back(std::move(value));
        lock.unlock();
        state_->not_empty.notify_one();
        return SendStatus::Sent;
    }

    void release() {
        if (!state_) return;
        bool last;
        {
            std::lock_guard lock(state_->mutex);
            last = --state_->senders == 0;
        }
        if (last) state_->not_empty.notify_all();
        state_.reset();
    }

    std::shared_ptr<detail::ChannelState<T>> state_;
};

template <typename T>
class Receiver {
public:
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver other) noexcept {
        std::swap(state_, other.state_);
        return *this;
    }
    Receiver(const Receiver&) = delete;
    ~Receiver() { close(); }

    // Waits for a value; Disconnected once all senders are gone and the queue is empty.
    Received<T> receive() {
        std::unique_lock lock(state_->mutex);
        state_->not_empty.wait(lock, [&] { return !state_->queue.empty() || state_->senders == 0; });
        return pop(lock);
    }

    // True when a receive would not wait: a value is queued or every sender is gone.
    bool ready() const {
        std::lock_guard lock(state_->mutex);
        return !state_->queue.empty() || state_->senders == 0;
    }

    Received<T> try_receive() {
        std::unique_lock lock(state_->mutex);
        if (state_->queue.empty() && state_->senders > 0) return ReceiveError::Empty;
        return pop(lock);
    }

    template <typename Clock, typename Duration>
    Received<T> receive_until(std::chrono::time_point<Clock, Duration> deadline) {
        std::unique_lock lock(state_->mutex);
        bool ready = state_->not_empty.wait_until(
            lock, deadline, [&] { return !state_->queue.empty() || state_->senders == 0; });
        if (!ready) return ReceiveError::Timeout;
        return pop(lock);
    }

    template <typename Rep, typename Period>
    Received<T> receive_for(std::chrono::duration<Rep, Period> timeout) {
        return receive_until(std::chrono::steady_clock::now() + timeout);
    }

    // Closes this end now: later sends fail and queued values are dropped.
    void close() {
        if (!state_) return;
        std::deque<T> dropped;
        {
            std::lock_guard lock(state_->mutex);
            state_->receiver_alive = false;
            // Destroyed outside the lock: a value may own a sender of this channel.
            dropped.swap(state_->queue);
        }
        state_->not_full.notify_all();
        state_.reset();
    }

private:
    friend std::pair<Sender<T>, Receiver<T>> make_channel_with_capacity<T>(size_t);

    explicit Receiver(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}

    Received<T> pop(std::unique_lock<std::mutex>& lock) {
        if (state_->queue.empty()) return ReceiveError::Disconnected;
        T value = std::move(state_->queue.front());
        state_->queue.pop_front();
        lock.unlock();
        state_->not_full.notify_one();
        return value;
    }

    std::shared_ptr<detail::ChannelState<T>> state_;
};

// Prefer the two makers below; the capacity is the largest queue length.
template <typename T>
std::pair<Sender<T>, Receiver<T>> make_channel_with_capacity(size_t capacity) {
    auto state = std::make_shared<detail::ChannelState<T>>(capacity);
    return {Sender<T>(state), Receiver<T>(state)};
}

// A channel whose senders never wait.
template <typename T>
std::pair<Sender<T>, Receiver<T>> make_unbounded_channel() {
    return make_channel_with_capacity<T>(std::numeric_limits<size_t>::max());
}

// A channel holding at most `capacity` (at least 1) values.
template <typename T>
std::pair<Sender<T>, Receiver<T>> make_bounded_channel(size_t capacity) {
    assert(capacity >= 1);
    return make_channel_with_capacity<T>(capacity);
}

}  // namespace zerel
