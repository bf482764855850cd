// The loopback TCP sockets of the MCP endpoint and its clients: a thin layer
// over POSIX sockets. Writes never raise SIGPIPE; every read is bounded.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "core/result.h"

namespace zerel {

// One owned socket descriptor; closed when dropped.
class Socket {
public:
    Socket() = default;
    explicit Socket(int fd) : fd_(fd) {}
    Socket(Socket&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Socket& operator=(Socket&& other) noexcept;
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    ~Socket() { close(); }

    int fd() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    void close();

    Status set_timeouts(std::chrono::milliseconds receive, std::chrono::milliseconds send);
    // Reads and writes that would wait fail with EAGAIN instead.
    Status set_nonblocking(bool nonblocking);
    // Writes every byte; a closed peer is an error, never a signal.
    Status write_all(std::string_view bytes);
    // Ends the sending side so the peer reads the end of data.
    void shutdown_write();

private:
    int fd_ = -1;
};

// A listener bound to 127.0.0.1 on a port the system picks.
struct LoopbackListener {
    Socket socket;
    uint16_t port = 0;
};
Result<LoopbackListener> listen_loopback();

// Waits for one connection. `transient` tells a failure the listener
// survives (EINTR, ECONNABORTED, EMFILE and the like) from a fatal one.
Result<Socket> accept_connection(const Socket& listener, bool* transient);

// Connects to 127.0.0.1:port within `timeout`.
Result<Socket> connect_loopback(uint16_t port, std::chrono::milliseconds timeout);

// Reads up to and including the first line feed, at most `limit` bytes, all
// before `deadline` (the whole line, not each read, must arrive in time).
// The end of data ends the reading; what was read is returned.
Result<std::string> read_line_until(const Socket& socket, size_t limit,
                                    std::chrono::steady_clock::time_point deadline);

// Appends to `line` what has arrived on a non-blocking socket, up to and
// including the first line feed, until `line` holds `limit` bytes. True when
// the line is finished: a line feed arrived, the peer ended its sending side
// or the limit was reached; false while more may come.
Result<bool> read_line_arrived(const Socket& socket, std::string& line, size_t limit);

// Reads and drops what has arrived, without waiting, at most `budget` bytes
// (lowered by what was read). True when nothing more will come: the peer ended
// its sending side, the connection failed or the budget is spent.
bool discard_arrived(const Socket& socket, size_t& budget);

// As read_line_until, waiting on the socket's own receive time-out per read.
Result<std::string> read_line(const Socket& socket, size_t limit);

}  // namespace zerel
