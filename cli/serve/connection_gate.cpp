#include "serve/connection_gate.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>
#include <optional>
#include <string_view>

namespace frysetunnel {
namespace {

using Clock = std::chrono::steady_clock;

// How often a worker waiting on a socket looks whether the server is stopping, and
// how often the event thread looks for connections past their deadline.
constexpr std::chrono::milliseconds pollSlice{100};
// How long a timed-out write or read of a worker waits before it gives up on the client.
constexpr std::chrono::seconds socketTimeout{5};
// How long a refused connection is drained before it is closed, so that the client
// reads the refusal instead of a reset.
constexpr std::chrono::seconds lingerTime{1};
constexpr const char* headersTooLong = "the request line and headers are longer than the server reads";
// The longest line of a chunk's size, extensions included.
constexpr std::size_t maxChunkLine = 1024;
// The header that says a request has no body.
constexpr std::string_view noBody = "Content-Length: 0\r\n";

std::string lowered(std::string_view text)
{
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// "127.0.0.1", "::1": the client's address of a connected socket, "" when unknown.
std::string peerAddress(int fd)
{
    sockaddr_storage peer{};
    socklen_t size = sizeof peer;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &size) != 0) return "";
    char text[INET6_ADDRSTRLEN] = {};
    const void* address = peer.ss_family == AF_INET6
                              ? static_cast<const void*>(&reinterpret_cast<const sockaddr_in6*>(&peer)->sin6_addr)
                              : static_cast<const void*>(&reinterpret_cast<const sockaddr_in*>(&peer)->sin_addr);
    return inet_ntop(peer.ss_family, address, text, sizeof text) ? text : "";
}

void sendAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent <= 0) return;
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
}

// What the headers of a request say about its body.
struct BodyFraming {
    std::optional<std::size_t> length; // Content-Length
    bool chunked = false;
    bool expectContinue = false;
    bool malformed = false;
};

BodyFraming framingOf(std::string_view head)
{
    BodyFraming framing;
    std::size_t at = head.find("\r\n");
    while (at != std::string_view::npos && at + 2 < head.size()) {
        const std::size_t end = head.find("\r\n", at + 2);
        const std::string_view line = head.substr(at + 2, end - at - 2);
        at = end;
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        const std::string name = lowered(trimmed(line.substr(0, colon)));
        const std::string value = lowered(trimmed(line.substr(colon + 1)));
        if (name == "content-length") {
            std::size_t length = 0;
            const auto [last, ec] = std::from_chars(value.data(), value.data() + value.size(), length);
            if (ec != std::errc() || last != value.data() + value.size() || value.empty()) framing.malformed = true;
            else framing.length = length;
        } else if (name == "transfer-encoding") {
            framing.chunked = value.find("chunked") != std::string::npos;
        } else if (name == "expect") {
            framing.expectContinue = value == "100-continue";
        }
    }
    return framing;
}

// Whether the request line names a method whose body the HTTP library reads.
bool takesBody(std::string_view head)
{
    return head.starts_with("POST ") || head.starts_with("PUT ") || head.starts_with("PATCH ");
}

} // namespace

// Where a connection's request has got to, kept between reads so that each byte is
// looked at about once.
struct ConnectionGate::Request {
    std::size_t headEnd = 0;  // one past the blank line; 0 while the headers come
    std::size_t scanned = 0;  // bytes searched for the blank line
    std::size_t end = 0;      // one past the body once known (Content-Length)
    bool chunked = false;
    std::size_t chunkAt = 0;  // start of the next chunk's size line
    std::size_t decoded = 0;  // body bytes of the chunks read
    bool complete = false;
};

struct ConnectionGate::Connection {
    int fd = -1;
    std::string address;
    std::string received;
    Clock::time_point deadline;
    bool refused = false; // answered already, drained until closed
    Request request;
};

GateStream::GateStream(int fd, std::string received, const std::atomic<bool>& stopping)
    : fd_(fd), received_(std::move(received)), stopping_(stopping)
{
}

bool GateStream::waitFor(short events, std::chrono::milliseconds timeout) const
{
    for (auto waited = std::chrono::milliseconds(0); waited < timeout && !stopping_; waited += pollSlice) {
        pollfd entry{fd_, events, 0};
        const int ready = ::poll(&entry, 1, static_cast<int>(pollSlice.count()));
        if (ready > 0) return (entry.revents & (events | POLLHUP | POLLERR)) != 0;
        if (ready < 0 && errno != EINTR) return false;
    }
    return false;
}

bool GateStream::is_readable() const
{
    return offset_ < received_.size() || waitFor(POLLIN, socketTimeout);
}

bool GateStream::is_writable() const
{
    return !stopping_ && waitFor(POLLOUT, socketTimeout);
}

ssize_t GateStream::read(char* ptr, std::size_t size)
{
    if (offset_ < received_.size()) {
        const std::size_t n = std::min(size, received_.size() - offset_);
        std::memcpy(ptr, received_.data() + offset_, n);
        offset_ += n;
        return static_cast<ssize_t>(n);
    }
    if (!waitFor(POLLIN, socketTimeout)) return -1;
    return ::recv(fd_, ptr, size, 0);
}

ssize_t GateStream::write(const char* ptr, std::size_t size)
{
    std::size_t written = 0;
    while (written < size) {
        if (stopping_ || !waitFor(POLLOUT, socketTimeout)) return -1;
        const ssize_t sent = ::send(fd_, ptr + written, size - written, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        if (sent <= 0) return -1;
        written += static_cast<std::size_t>(sent);
    }
    return static_cast<ssize_t>(written);
}

namespace {

void ipAndPort(const sockaddr_storage& address, std::string& ip, int& port)
{
    char text[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET6) {
        const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
        inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
        port = ntohs(v6.sin6_port);
    } else {
        const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
        inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
        port = ntohs(v4.sin_port);
    }
    ip = text;
}

} // namespace

void GateStream::get_remote_ip_and_port(std::string& ip, int& port) const
{
    sockaddr_storage address{};
    socklen_t size = sizeof address;
    if (getpeername(fd_, reinterpret_cast<sockaddr*>(&address), &size) == 0) ipAndPort(address, ip, port);
}

void GateStream::get_local_ip_and_port(std::string& ip, int& port) const
{
    sockaddr_storage address{};
    socklen_t size = sizeof address;
    if (getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) == 0) ipAndPort(address, ip, port);
}

ConnectionGate::ConnectionGate(const GateLimits& limits, Answer answer, Refusal refusal)
    : limits_(limits), answer_(std::move(answer)), refusal_(std::move(refusal)),
      epoll_(epoll_create1(EPOLL_CLOEXEC)), wakeup_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
    if (epoll_ < 0 || wakeup_ < 0) throw std::runtime_error("cannot watch connections");
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = wakeup_;
    epoll_ctl(epoll_, EPOLL_CTL_ADD, wakeup_, &event);
    watcher_ = std::thread([this] { watch(); });
    for (std::size_t i = 0; i < limits_.workers; ++i) workers_.emplace_back([this] { work(); });
}

ConnectionGate::~ConnectionGate()
{
    stop();
    ::close(epoll_);
    ::close(wakeup_);
}

void ConnectionGate::wake()
{
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(wakeup_, &one, sizeof one);
}

void ConnectionGate::admit(int fd)
{
    Connection connection;
    connection.fd = fd;
    connection.address = peerAddress(fd);
    connection.deadline = Clock::now() + limits_.headerDeadline;
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    {
        std::lock_guard lock(mutex_);
        if (stopping_) {
            ::close(fd);
            return;
        }
        std::size_t& fromAddress = openPerAddress_[connection.address];
        ++fromAddress;
        ++open_;
        if (fromAddress > limits_.perAddress) {
            refuse(connection, 429, "this client address has as many connections open as the server allows");
        } else if (open_ > limits_.maxConnections) {
            refuse(connection, 503, "the server has as many connections open as it allows; try again shortly");
        }
        inbox_.push_back(std::move(connection));
    }
    wake();
}

void ConnectionGate::refuse(Connection& connection, int status, const std::string& text)
{
    sendAll(connection.fd, refusal_(status, text));
    ::shutdown(connection.fd, SHUT_WR);
    connection.refused = true;
    connection.deadline = Clock::now() + lingerTime;
}

void ConnectionGate::release(int fd, const std::string& address)
{
    ::close(fd);
    std::lock_guard lock(mutex_);
    --open_;
    const auto at = openPerAddress_.find(address);
    if (at != openPerAddress_.end() && --at->second == 0) openPerAddress_.erase(at);
}

void ConnectionGate::watch()
{
    std::vector<epoll_event> events(64);
    while (!stopping_) {
        const int n = epoll_wait(epoll_, events.data(), static_cast<int>(events.size()),
                                 static_cast<int>(pollSlice.count()));
        for (int i = 0; i < n; ++i) {
            if (events[i].data.fd == wakeup_) {
                std::uint64_t count = 0;
                [[maybe_unused]] const ssize_t got = ::read(wakeup_, &count, sizeof count);
            } else {
                readFrom(events[i].data.fd);
            }
        }
        takeInbox();
        closeExpired();
    }
    for (auto& [fd, connection] : waiting_) release(fd, connection.address);
    waiting_.clear();
}

void ConnectionGate::takeInbox()
{
    std::deque<Connection> arrived;
    {
        std::lock_guard lock(mutex_);
        arrived.swap(inbox_);
    }
    for (Connection& connection : arrived) enter(std::move(connection));
}

void ConnectionGate::enter(Connection connection)
{
    const int fd = connection.fd;
    epoll_event event{};
    event.events = EPOLLIN | EPOLLRDHUP;
    event.data.fd = fd;
    epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &event);
    Connection& kept = waiting_.emplace(fd, std::move(connection)).first->second;
    // A pipelined request may have come whole with the one before it.
    if (!kept.refused && !kept.received.empty()) advance(kept);
}

void ConnectionGate::readFrom(int fd)
{
    const auto at = waiting_.find(fd);
    if (at == waiting_.end()) return;
    Connection& connection = at->second;
    char chunk[16 * 1024];
    for (;;) {
        const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
        if (got > 0) {
            if (connection.refused) continue;
            connection.received.append(chunk, static_cast<std::size_t>(got));
            // More than one request may bring: a client that floods is refused.
            if (connection.received.size() > limits_.maxHeaderBytes + 2 * limits_.maxBodyBytes) {
                if (connection.request.headEnd == 0) {
                    return refuse(connection, 431, headersTooLong);
                }
                return refuse(connection, 413, "the request is larger than the server reads");
            }
            continue;
        }
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        if (got < 0 && errno == EINTR) continue;
        // The client has closed its side (or the connection failed): nothing more will come.
        epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
        const std::string address = connection.address;
        waiting_.erase(at);
        release(fd, address);
        return;
    }
    if (!connection.refused) advance(connection);
}

void ConnectionGate::advance(Connection& connection)
{
    Request& request = connection.request;
    const std::string& bytes = connection.received;
    if (request.headEnd == 0) {
        const std::size_t from = request.scanned >= 3 ? request.scanned - 3 : 0;
        const std::size_t blank = bytes.find("\r\n\r\n", from);
        request.scanned = bytes.size();
        if (blank == std::string::npos) {
            if (bytes.size() > limits_.maxHeaderBytes) {
                refuse(connection, 431, headersTooLong);
            }
            return;
        }
        request.headEnd = blank + 4;
        if (request.headEnd > limits_.maxHeaderBytes) {
            return refuse(connection, 431, headersTooLong);
        }
        const BodyFraming framing = framingOf(std::string_view(bytes).substr(0, blank + 2));
        if (framing.malformed) return refuse(connection, 400, "the Content-Length is not a whole number");
        if (framing.length && *framing.length > limits_.maxBodyBytes) {
            return refuse(connection, 413, "the body is larger than " + std::to_string(limits_.maxBodyBytes) +
                                               " bytes");
        }
        if (!framing.length && !framing.chunked && takesBody(bytes)) {
            // A request without Content-Length or chunks has no body (RFC 9112, 6.3), but
            // the HTTP library answers a POST so framed with 400: it is told the length.
            connection.received.insert(blank + 2, noBody);
            request.headEnd += noBody.size();
            request.scanned += noBody.size();
        }
        request.chunked = framing.chunked;
        request.chunkAt = request.headEnd;
        request.end = request.headEnd + (framing.chunked ? 0 : framing.length.value_or(0));
        connection.deadline = Clock::now() + limits_.bodyDeadline;
        const bool bodyToCome = framing.chunked || request.end > bytes.size();
        if (framing.expectContinue && bodyToCome) sendAll(connection.fd, "HTTP/1.1 100 Continue\r\n\r\n");
    }
    while (request.chunked && !request.complete) {
        const std::size_t lineEnd = bytes.find("\r\n", request.chunkAt);
        if (lineEnd == std::string::npos) {
            if (bytes.size() - request.chunkAt > maxChunkLine) refuse(connection, 400, "a chunk's size line is too long");
            return;
        }
        std::size_t size = 0;
        const auto [last, ec] = std::from_chars(bytes.data() + request.chunkAt, bytes.data() + lineEnd, size, 16);
        if (ec != std::errc() || last == bytes.data() + request.chunkAt) {
            return refuse(connection, 400, "a chunk's size is not a hexadecimal number");
        }
        if (size == 0) {
            // The last chunk, then trailer lines up to a blank one.
            const std::size_t after = lineEnd + 2;
            if (bytes.size() - std::min(after, bytes.size()) > limits_.maxHeaderBytes) {
                return refuse(connection, 431, "the trailer of the body is longer than the server reads");
            }
            if (bytes.size() < after + 2) return;
            if (bytes.compare(after, 2, "\r\n") == 0) {
                request.end = after + 2;
            } else {
                const std::size_t blank = bytes.find("\r\n\r\n", after);
                if (blank == std::string::npos) return;
                request.end = blank + 4;
            }
            request.complete = true;
            break;
        }
        if (size > limits_.maxBodyBytes - request.decoded) {
            return refuse(connection, 413, "the body is larger than " + std::to_string(limits_.maxBodyBytes) +
                                               " bytes");
        }
        if (bytes.size() < lineEnd + 2 + size + 2) return;
        request.decoded += size;
        request.chunkAt = lineEnd + 2 + size + 2;
    }
    if (!request.chunked && bytes.size() < request.end) return;
    // Whole: a worker answers it, and the event thread no longer watches the socket.
    epoll_ctl(epoll_, EPOLL_CTL_DEL, connection.fd, nullptr);
    const int fd = connection.fd;
    {
        std::lock_guard lock(mutex_);
        ready_.push_back(std::move(connection));
    }
    waiting_.erase(fd);
    readyChanged_.notify_one();
}

void ConnectionGate::closeExpired()
{
    const Clock::time_point now = Clock::now();
    for (auto at = waiting_.begin(); at != waiting_.end();) {
        Connection& connection = at->second;
        if (connection.deadline > now) {
            ++at;
            continue;
        }
        // A connection that has sent nothing is one kept open by its client: it just closes.
        if (!connection.refused && !connection.received.empty()) {
            const bool inHeaders = connection.request.headEnd == 0;
            refuse(connection, 408,
                   inHeaders ? "the request line and headers did not arrive within " +
                                   std::to_string(limits_.headerDeadline.count()) + " s"
                             : "the body did not arrive within " + std::to_string(limits_.bodyDeadline.count()) + " s");
            ++at;
            continue;
        }
        epoll_ctl(epoll_, EPOLL_CTL_DEL, at->first, nullptr);
        release(at->first, connection.address);
        at = waiting_.erase(at);
    }
}

void ConnectionGate::work()
{
    for (;;) {
        Connection connection;
        {
            std::unique_lock lock(mutex_);
            readyChanged_.wait(lock, [this] { return stopping_ || !ready_.empty(); });
            if (stopping_) return;
            connection = std::move(ready_.front());
            ready_.pop_front();
        }
        GateStream stream(connection.fd, std::move(connection.received), stopping_);
        const bool keepOpen = answer_(stream);
        if (!keepOpen || stopping_) {
            release(connection.fd, connection.address);
            continue;
        }
        Connection next;
        next.fd = connection.fd;
        next.address = std::move(connection.address);
        next.received = stream.unread();
        next.deadline = Clock::now() + (next.received.empty() ? limits_.idleDeadline : limits_.headerDeadline);
        {
            std::lock_guard lock(mutex_);
            inbox_.push_back(std::move(next));
        }
        wake();
    }
}

void ConnectionGate::stop()
{
    {
        std::lock_guard lock(mutex_);
        if (stopping_ && !watcher_.joinable()) return;
        stopping_ = true;
    }
    wake();
    readyChanged_.notify_all();
    if (watcher_.joinable()) watcher_.join();
    for (std::thread& worker : workers_) {
        if (worker.joinable()) worker.join();
    }
    workers_.clear();
    // What neither thread took any more.
    for (std::deque<Connection>* left : {&inbox_, &ready_}) {
        for (Connection& connection : *left) release(connection.fd, connection.address);
        left->clear();
    }
}

} // namespace frysetunnel
