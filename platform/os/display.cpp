/*
 * Parses a DISPLAY value into a host and a display number, connects to that X server's socket,
 * sends an X connection setup, and waits for the first byte of any reply. One deadline, fixed at
 * entry, bounds the connect, the send and the wait. Local displays try the abstract Unix name and
 * then the socket file; other hosts try each address getaddrinfo returns on TCP port 6000 + N. The
 * result is "" once a byte arrives, or else a short reason.
 */
#include "platform/os/display.h"

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <utility>

namespace os {

namespace {

using Clock = std::chrono::steady_clock;

// Rounds down and never goes below 0: 2.7 ms left gives 2, and a passed deadline gives 0, so poll
// returns at once instead of waiting forever as it would for -1.
int MillisecondsLeft(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// Waits for events on fd until the deadline; false on timeout or error.
bool Wait(int fd, short events, Clock::time_point deadline) {
    pollfd p{fd, events, 0};
    for (;;) {
        // After EINTR the loop recomputes the time left, so the retries still end at the same
        // deadline.
        const int n = ::poll(&p, 1, MillisecondsLeft(deadline));
        if (n > 0) return true;
        if (n == 0 || errno != EINTR) return false;
    }
}

// Owns the descriptor and closes it when the Socket goes out of scope, on every return path.
struct Socket {
    int Fd = -1;
    ~Socket() {
        if (Fd >= 0) ::close(Fd);
    }
};

// Connects without blocking past the deadline; "" or why not.
std::string Connect(Socket& s, int family, const sockaddr* address, socklen_t length,
                    Clock::time_point deadline) {
    // Non-blocking, so connect returns EINPROGRESS at once instead of waiting past the deadline.
    s.Fd = ::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (s.Fd < 0) return std::strerror(errno);
    if (::connect(s.Fd, address, length) == 0) return {};
    if (errno != EINPROGRESS) return std::string("nothing listens there (") + std::strerror(errno) + ")";
    if (!Wait(s.Fd, POLLOUT, deadline)) return "no answer to a connection";
    int error = 0;
    socklen_t size = sizeof error;
    // Once POLLOUT fires, SO_ERROR holds the outcome of the pending connect.
    if (::getsockopt(s.Fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) error = errno;
    if (error != 0) return std::string("nothing listens there (") + std::strerror(error) + ")";
    return {};
}

// A connection to the display's socket: the local one (Linux's abstract
// name first, then the file) or TCP port 6000 + N on the host.
std::string ConnectToDisplay(Socket& s, const std::string& host, int number, Clock::time_point deadline) {
    if (host.empty() || host == "unix") {
        const std::string path = "/tmp/.X11-unix/X" + std::to_string(number);
        std::string why;
        for (const bool abstract : {true, false}) {
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            const size_t offset = abstract ? 1 : 0; // an abstract name starts with a zero byte
            std::memcpy(address.sun_path + offset, path.data(), path.size());
            // The abstract form counts its leading zero byte but no terminator; the file form
            // counts the terminating zero, which is there because address was zeroed.
            const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset +
                                                       path.size() + (abstract ? 0 : 1));
            Socket attempt;
            why = Connect(attempt, AF_UNIX, reinterpret_cast<const sockaddr*>(&address), length, deadline);
            if (why.empty()) {
                // Passes the connected descriptor to the caller and leaves attempt holding s's old
                // -1, so attempt's destructor closes nothing.
                std::swap(s.Fd, attempt.Fd);
                return {};
            }
        }
        // Here why holds the reason from the socket file, the last form tried.
        return why;
    }
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const std::string port = std::to_string(6000 + number);
    if (const int e = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &found); e != 0)
        return "the host " + host + " is not known (" + ::gai_strerror(e) + ")";
    // Reported as it stands only when getaddrinfo lists no address.
    std::string why = "the host " + host + " has no address";
    for (const addrinfo* a = found; a; a = a->ai_next) {
        Socket attempt;
        why = Connect(attempt, a->ai_family, a->ai_addr, a->ai_addrlen, deadline);
        if (why.empty()) {
            std::swap(s.Fd, attempt.Fd);
            break;
        }
    }
    ::freeaddrinfo(found);
    return why;
}

} // namespace

std::string XServerSilence(const std::string& display, int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    // Uses the last colon, so ".S" after the number is left over and the digit loop stops at it.
    const size_t colon = display.rfind(':');
    if (colon == std::string::npos) return "it names no display (expected host:N or :N)";
    std::string host = display.substr(0, colon);
    // A path form (launchd's sockets) or IPv6 in brackets is left to SDL.
    if (host.find('/') != std::string::npos || host.find('[') != std::string::npos) return {};
    int number = 0;
    size_t i = colon + 1;
    if (i >= display.size() || display[i] < '0' || display[i] > '9')
        return "it names no display (expected host:N or :N)";
    for (; i < display.size() && display[i] >= '0' && display[i] <= '9'; ++i) {
        number = number * 10 + (display[i] - '0');
        // Keeps the TCP port at or below 65535: 59535 + 6000 = 65535.
        if (number > 59535) return "it names no display (the number is too large)";
    }

    Socket s;
    if (std::string why = ConnectToDisplay(s, host, number, deadline); !why.empty()) return why;
    // The connection setup of the X protocol, little-endian, version 11.0,
    // without authorisation: any server answers it, if only to refuse.
    const unsigned char setup[12] = {'l', 0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    size_t sent = 0;
    while (sent < sizeof setup) {
        if (!Wait(s.Fd, POLLOUT, deadline))
            return "no answer within " + std::to_string(timeoutMs / 1000) + " s";
        // MSG_NOSIGNAL turns a peer that has closed into EPIPE instead of a SIGPIPE.
        const ssize_t n = ::send(s.Fd, setup + sent, sizeof setup - sent, MSG_NOSIGNAL);
        if (n < 0 && errno != EINTR && errno != EAGAIN)
            return std::string("the connection broke (") + std::strerror(errno) + ")";
        // Nothing sent (EINTR or EAGAIN) goes back to Wait, still bound by the same deadline.
        if (n > 0) sent += static_cast<size_t>(n);
    }
    for (;;) {
        if (!Wait(s.Fd, POLLIN, deadline))
            return "no answer within " + std::to_string(timeoutMs / 1000) + " s";
        unsigned char reply = 0;
        const ssize_t n = ::recv(s.Fd, &reply, 1, 0);
        // Any first byte counts as an answer, a refusal included.
        if (n == 1) return {};
        if (n == 0) return "the connection was closed without an answer";
        if (errno != EINTR && errno != EAGAIN)
            return std::string("the connection broke (") + std::strerror(errno) + ")";
    }
}

} // namespace os
