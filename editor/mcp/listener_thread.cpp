// The listener thread: accepting, reading request lines until their token is
// proved, and handing proved requests to request threads.
#include "editor/mcp/listener_thread.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <deque>
#include <thread>
#include <vector>

#include "core/os_error.h"
#include "editor/mcp/request_thread.h"

namespace zerel::editor {

namespace {

using Clock = std::chrono::steady_clock;

// A connection whose request line is still arriving.
struct Pending {
    Socket socket;
    std::string line;
    Clock::time_point deadline;  // the receive time-out counts from the accept, for the whole line
    bool done = false;           // answered or handed to a request thread
};

// An answered connection whose client may still be sending: what arrives is read and dropped until
// the client ends its side, so that closing does not reset the connection and lose the answer.
struct Draining {
    Socket socket;
    Clock::time_point deadline;
    size_t budget = kDrainBytes;
};

class Reception {
public:
    explicit Reception(std::shared_ptr<EndpointShared> shared) : shared_(shared), request_threads_(shared) {}

    // Fails when accepting fails for good.
    Status serve(const Socket& listener) {
        std::vector<pollfd> polled;
        while (shared_->running.load()) {
            polled.assign(1, pollfd{listener.fd(), POLLIN, 0});
            for (const Pending& pending : pending_) polled.push_back({pending.socket.fd(), POLLIN, 0});
            for (const Draining& draining : draining_) polled.push_back({draining.socket.fd(), POLLIN, 0});
            if (::poll(polled.data(), polled.size(), wait_ms()) < 0 && errno != EINTR) return last_os_error();
            if (!shared_->running.load()) return {};
            const size_t pending_count = pending_.size();
            for (size_t i = 0; i < draining_.size(); ++i)
                if (polled[1 + pending_count + i].revents != 0 &&
                    discard_arrived(draining_[i].socket, draining_[i].budget))
                    draining_[i].socket.close();
            for (size_t i = 0; i < pending_count; ++i)
                if (polled[i + 1].revents != 0) receive(pending_[i]);
            const Clock::time_point now = Clock::now();
            for (Pending& pending : pending_)
                if (!pending.done && now >= pending.deadline)
                    hand_over(pending, os_error(EAGAIN).context(kLineTimedOut));
            if (polled[0].revents != 0) ZEREL_TRY(accept_some(listener));
            std::erase_if(pending_, [](const Pending& pending) { return pending.done; });
            std::erase_if(draining_, [now](const Draining& draining) {
                return !draining.socket.valid() || now >= draining.deadline;
            });
        }
        return {};
    }

private:
    // Until the nearest deadline; without waiting lines, until the next connection.
    int wait_ms() const {
        if (pending_.empty() && draining_.empty()) return -1;
        Clock::time_point nearest = Clock::time_point::max();
        for (const Pending& pending : pending_) nearest = std::min(nearest, pending.deadline);
        for (const Draining& draining : draining_) nearest = std::min(nearest, draining.deadline);
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(nearest - Clock::now());
        return static_cast<int>(std::clamp<int64_t>(left.count(), 0, kReceiveTimeout.count()));
    }

    Status accept_some(const Socket& listener) {
        for (size_t taken = 0; taken < kAcceptsPerRound; ++taken) {
            bool transient = false;
            Result<Socket> accepted = accept_connection(listener, &transient);
            if (!accepted.ok()) {
                if (!transient) return std::move(accepted).error();
                // Out of descriptors, or the queue is empty: wait a moment when nothing came.
                if (taken == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
                return {};
            }
            // The stop's wake-up connection.
            if (!shared_->running.load()) return {};
            if (!accepted->set_nonblocking(true).ok()) continue;  // dropped
            if (waiting() >= kMaxPendingConnections) turn_away_oldest(nullptr);
            pending_.push_back(Pending{std::move(*accepted), {}, Clock::now() + kReceiveTimeout});
            // A client usually sends its line as it connects: it is served before more arrive.
            receive(pending_.back());
        }
        return {};
    }

    void receive(Pending& pending) {
        if (pending.done) return;
        Result<bool> finished = read_line_arrived(pending.socket, pending.line, kRequestLineLimit + 1);
        if (!finished.ok()) return hand_over(pending, std::move(finished).error());
        if (*finished) return hand_over(pending, std::move(pending.line));
        while (waiting_bytes() > kPendingLineBytes && turn_away_oldest(&pending)) {
        }
    }

    // The checks up to the token; a proved request gets a request thread when one is free.
    void hand_over(Pending& pending, Result<std::string> read) {
        pending.done = true;
        Result<JsonValue> message = check_request_line(read, shared_->token);
        if (!message.ok()) return answer(pending.socket, std::move(message).error());
        if (shared_->in_flight.load() >= kMaxRequestThreads)
            return answer(pending.socket, Error(kEditorBusy));
        shared_->in_flight.fetch_add(1);
        Status started = request_threads_.serve(std::move(pending.socket), std::move(message).value());
        if (!started.ok()) {
            shared_->in_flight.fetch_sub(1);
            std::string line = "MCP client: " + started.error().one_line() + "\n";
            std::fputs(line.c_str(), stderr);
        }
    }

    // The reply line, written without waiting: it fits in a new connection's send buffer, and a
    // client that does not read it loses only its own answer. The connection then drains.
    void answer(Socket& socket, const Error& error) {
        (void)socket.write_all(tool_reply_line(error));
        socket.shutdown_write();
        Draining draining{std::move(socket), Clock::now() + kReceiveTimeout};
        if (discard_arrived(draining.socket, draining.budget)) return;
        if (draining_.size() >= kMaxPendingConnections) draining_.pop_front();
        draining_.push_back(std::move(draining));
    }

    // Tells the connection that has waited longest (other than `keep`) that the editor is busy.
    bool turn_away_oldest(const Pending* keep) {
        for (Pending& pending : pending_) {
            if (pending.done || &pending == keep) continue;
            pending.done = true;
            answer(pending.socket, Error(kEditorBusy));
            return true;
        }
        return false;
    }

    size_t waiting() const {
        return std::count_if(pending_.begin(), pending_.end(), [](const Pending& p) { return !p.done; });
    }
    size_t waiting_bytes() const {
        size_t bytes = 0;
        for (const Pending& pending : pending_)
            if (!pending.done) bytes += pending.line.size();
        return bytes;
    }

    std::shared_ptr<EndpointShared> shared_;
    RequestThreads request_threads_;
    std::deque<Pending> pending_;    // oldest first
    std::deque<Draining> draining_;  // oldest first
};

}  // namespace

void mcp_listener_thread(Socket listener, std::shared_ptr<EndpointShared> shared) {
    Status served = listener.set_nonblocking(true);
    if (served.ok()) served = Reception(std::move(shared)).serve(listener);
    if (!served.ok()) {
        std::string line = "MCP listener: " + served.error().one_line() + "\n";
        std::fputs(line.c_str(), stderr);
    }
}

}  // namespace zerel::editor
