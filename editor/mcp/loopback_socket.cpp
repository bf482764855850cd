// POSIX loopback sockets for the MCP endpoint and its clients.
#include "editor/mcp/loopback_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "core/os_error.h"

namespace zerel {

namespace {

// Port and address are stored in network byte order, as the socket calls require. Port 0 asks the
// system to pick a free port when binding.
sockaddr_in loopback_address(uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// 1500 ms becomes 1 s and 500,000 µs. Zero gives a zero timeval, which the socket time-out options
// read as no limit.
timeval to_timeval(std::chrono::milliseconds duration) {
    timeval value{};
    value.tv_sec = static_cast<time_t>(duration.count() / 1000);
    value.tv_usec = static_cast<suseconds_t>((duration.count() % 1000) * 1000);
    return value;
}

// Sends short lines at once instead of holding them back to be merged. The result is ignored
// because the connection works without it.
void set_no_delay(int fd) {
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
}

}  // namespace

// The descriptor held so far is closed first, and the source is left at -1 so that two sockets do
// not own one descriptor. Without the self check, assigning a socket to itself would close it.
Socket& Socket::operator=(Socket&& other) noexcept {
    if (this != &other) {
        close();
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

// May be called repeatedly. Resetting to -1 matters because the system reuses descriptor numbers,
// and a second close could hit another file.
void Socket::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

// Applies to single receive and send calls on a blocking socket; one that runs out fails with
// EAGAIN. If the second option fails, the first stays set.
Status Socket::set_timeouts(std::chrono::milliseconds receive, std::chrono::milliseconds send) {
    timeval receive_time = to_timeval(receive);
    timeval send_time = to_timeval(send);
    if (::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &receive_time, sizeof(receive_time)) != 0)
        return last_os_error();
    if (::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &send_time, sizeof(send_time)) != 0)
        return last_os_error();
    return {};
}

Status Socket::set_nonblocking(bool nonblocking) {
    const int flags = ::fcntl(fd_, F_GETFL);
    if (flags < 0) return last_os_error();
    // Changes this one flag and keeps the others as they were read.
    if (::fcntl(fd_, F_SETFL, nonblocking ? flags | O_NONBLOCK : flags & ~O_NONBLOCK) != 0)
        return last_os_error();
    return {};
}

// send() may take part of the bytes, so the rest is offered again until none is left. On a
// non-blocking socket a full buffer ends this with EAGAIN, possibly after part was sent.
Status Socket::write_all(std::string_view bytes) {
    while (!bytes.empty()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error; otherwise SIGPIPE would
        // by default end the process.
        ssize_t written = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (written < 0) {
            if (errno == EINTR) continue;
            return last_os_error();
        }
        bytes.remove_prefix(static_cast<size_t>(written));
    }
    return {};
}

// The peer sees the end of the stream after the last bytes, while this side can still receive,
// which the listener needs for draining.
void Socket::shutdown_write() { ::shutdown(fd_, SHUT_WR); }

Result<LoopbackListener> listen_loopback() {
    Socket socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!socket.valid()) return last_os_error();
    sockaddr_in address = loopback_address(0);
    if (::bind(socket.fd(), reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0)
        return last_os_error();
    // Room for many clients at once: the listener takes them from the queue quickly, and a client
    // that finds the queue full waits a second before its connection is tried again.
    if (::listen(socket.fd(), 512) != 0) return last_os_error();
    // Reads back the port the system picked, since binding was done with port 0.
    socklen_t length = sizeof(address);
    if (::getsockname(socket.fd(), reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return last_os_error();
    return LoopbackListener{std::move(socket), ntohs(address.sin_port)};
}

// `transient` is written on failure only, so the caller must initialise it; null is allowed.
Result<Socket> accept_connection(const Socket& listener, bool* transient) {
    int fd = ::accept4(listener.fd(), nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) {
        set_no_delay(fd);
        return Socket(fd);
    }
    int error = errno;
    // EAGAIN is the empty queue of a non-blocking listener. The others are an interruption, a
    // connection that failed before it was taken, or a passing shortage of descriptors or memory.
    // With any other error the listener thread stops.
    if (transient)
        *transient = error == EINTR || error == ECONNABORTED || error == EMFILE || error == ENFILE ||
                     error == ENOBUFS || error == ENOMEM || error == EPROTO || error == EAGAIN;
    return os_error(error);
}

Result<Socket> connect_loopback(uint16_t port, std::chrono::milliseconds timeout) {
    // Non-blocking so that connect() returns at once and poll() below can bound the wait.
    Socket socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!socket.valid()) return last_os_error();
    sockaddr_in address = loopback_address(port);
    if (::connect(socket.fd(), reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        if (errno != EINPROGRESS) return last_os_error();
        pollfd waiting{socket.fd(), POLLOUT, 0};
        int ready;
        do {
            ready = ::poll(&waiting, 1, static_cast<int>(timeout.count()));
        } while (ready < 0 && errno == EINTR);
        if (ready < 0) return last_os_error();
        if (ready == 0) return os_error(ETIMEDOUT);
        // poll() also reports a failed connection as ready, so SO_ERROR has to tell whether it was
        // made.
        int failure = 0;
        socklen_t length = sizeof(failure);
        ::getsockopt(socket.fd(), SOL_SOCKET, SO_ERROR, &failure, &length);
        if (failure != 0) return os_error(failure);
    }
    // Back to blocking, so that read_line() waits for data and the limits of set_timeouts() take
    // effect.
    int flags = ::fcntl(socket.fd(), F_GETFL);
    ::fcntl(socket.fd(), F_SETFL, flags & ~O_NONBLOCK);
    set_no_delay(socket.fd());
    return socket;
}

namespace {

// One read of at most `room` bytes; waits at most until `deadline` when given.
Result<size_t> read_some(const Socket& socket, char* buffer, size_t room,
                         const std::chrono::steady_clock::time_point* deadline) {
    while (true) {
        // Without a deadline the wait is bounded only by the socket's own receive time-out, if one
        // is set.
        if (deadline) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                *deadline - std::chrono::steady_clock::now());
            // The same error a receive time-out gives, so callers see both kinds alike.
            if (left.count() <= 0) return os_error(EAGAIN);
            pollfd waiting{socket.fd(), POLLIN, 0};
            // The cast rounds down, so one is added: with 2.7 ms left, `left` is 2 and poll()
            // waits up to 3 ms, after which the check above ends the loop instead of polling again
            // in tiny steps.
            int ready = ::poll(&waiting, 1, static_cast<int>(left.count()) + 1);
            if (ready < 0 && errno == EINTR) continue;
            if (ready < 0) return last_os_error();
            if (ready == 0) continue;  // the deadline check above ends it
        }
        ssize_t got = ::recv(socket.fd(), buffer, room, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return last_os_error();
        return static_cast<size_t>(got);
    }
}

// The line keeps its newline. Without one, the stream ended or `limit` was reached, and the caller
// tells these apart by the size.
Result<std::string> read_line_impl(const Socket& socket, size_t limit,
                                   const std::chrono::steady_clock::time_point* deadline) {
    std::string line;
    char buffer[8192];
    while (line.size() < limit) {
        size_t room = std::min(sizeof(buffer), limit - line.size());
        size_t got = ZEREL_TRY(read_some(socket, buffer, room, deadline));
        if (got == 0) break;
        std::string_view chunk(buffer, got);
        size_t feed = chunk.find('\n');
        if (feed != std::string_view::npos) {
            // Bytes behind the newline in the same chunk are dropped, so this suits connections
            // that carry one line in each direction.
            line.append(chunk.substr(0, feed + 1));
            break;
        }
        line.append(chunk);
    }
    return line;
}

}  // namespace

// Needs a non-blocking socket, or recv() would hold up the caller. `line` collects the bytes
// across calls: false means more is to come, true that reading is over through a newline, the end
// of the stream or the limit.
Result<bool> read_line_arrived(const Socket& socket, std::string& line, size_t limit) {
    char buffer[8192];
    while (line.size() < limit) {
        const size_t room = std::min(sizeof(buffer), limit - line.size());
        const ssize_t got = ::recv(socket.fd(), buffer, room, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return false;
        if (got < 0) return last_os_error();
        // The peer ended its side; `line` may be empty or incomplete, and judging it is left to
        // the caller.
        if (got == 0) return true;
        const std::string_view chunk(buffer, static_cast<size_t>(got));
        const size_t feed = chunk.find('\n');
        if (feed != std::string_view::npos) {
            line.append(chunk.substr(0, feed + 1));
            return true;
        }
        line.append(chunk);
    }
    return true;
}

// True means the connection can be closed: the peer ended, an error came, or the budget is used
// up. False means it is still open with nothing waiting. The budget shrinks across calls, which
// limits what one client can make the listener read.
bool discard_arrived(const Socket& socket, size_t& budget) {
    char buffer[65536];
    while (budget > 0) {
        // MSG_DONTWAIT makes this one call non-blocking whatever the socket's own mode is.
        const ssize_t got = ::recv(socket.fd(), buffer, std::min(sizeof(buffer), budget), MSG_DONTWAIT);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return errno != EAGAIN && errno != EWOULDBLOCK;
        if (got == 0) return true;
        budget -= static_cast<size_t>(got);
    }
    return true;
}

// The deadline covers the whole line, so a peer that sends byte by byte cannot extend it.
Result<std::string> read_line_until(const Socket& socket, size_t limit,
                                    std::chrono::steady_clock::time_point deadline) {
    return read_line_impl(socket, limit, &deadline);
}

// Has no overall deadline; a receive time-out set on the socket starts anew with each recv().
Result<std::string> read_line(const Socket& socket, size_t limit) {
    return read_line_impl(socket, limit, nullptr);
}

}  // namespace zerel
