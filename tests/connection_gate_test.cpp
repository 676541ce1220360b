// The gate in front of frysetunnel serve's workers, with deadlines of a second so that
// their ends come quickly: what it hands on whole, and what it refuses at once.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "serve/connection_gate.h"
#include "support/raw_client.h"

namespace {

using frysetunnel::ConnectionGate;
using frysetunnel::GateLimits;
using frysetunnel::GateStream;
using namespace std::chrono_literals;

GateLimits shortLimits()
{
    GateLimits limits;
    limits.headerDeadline = 1s;
    limits.bodyDeadline = 1s;
    limits.idleDeadline = 1s;
    limits.maxHeaderBytes = 1024;
    limits.maxBodyBytes = 100;
    limits.perAddress = 3;
    limits.workers = 2;
    return limits;
}

// A gate on a loopback port of its own: every accepted connection is admitted, and a
// worker answers each request with "ok", keeping what it was handed.
class Gate {
  public:
    explicit Gate(const GateLimits& limits = shortLimits())
        : listener_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)),
          gate_(limits, [this](GateStream& stream) { return answer(stream); },
                [](int status, const std::string& text) {
                    return "HTTP/1.1 " + std::to_string(status) + " No\r\nContent-Length: " +
                           std::to_string(text.size()) + "\r\nConnection: close\r\n\r\n" + text;
                })
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
        socklen_t size = sizeof address;
        if (bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(listener_, 64) != 0 ||
            getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
            throw std::runtime_error("cannot listen");
        }
        port_ = ntohs(address.sin_port);
        acceptor_ = std::thread([this] {
            for (;;) {
                const int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
                if (fd < 0) return;
                gate_.admit(fd);
            }
        });
    }
    ~Gate()
    {
        shutdown(listener_, SHUT_RDWR);
        close(listener_);
        acceptor_.join();
    }

    int port() const { return port_; }
    ConnectionGate& gate() { return gate_; }
    std::vector<std::string> handed() const
    {
        std::lock_guard lock(mutex_);
        return handed_;
    }

  private:
    bool answer(GateStream& stream)
    {
        std::string request = stream.unread();
        std::vector<char> sink(request.size());
        stream.read(sink.data(), sink.size());
        {
            std::lock_guard lock(mutex_);
            handed_.push_back(std::move(request));
        }
        const std::string ok = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
        stream.write(ok.data(), ok.size());
        return true;
    }

    int listener_;
    int port_ = 0;
    mutable std::mutex mutex_;
    std::vector<std::string> handed_;
    ConnectionGate gate_;
    std::thread acceptor_;
};

TEST(ConnectionGate, HandsOnARequestOnlyOnceItHasArrivedWhole)
{
    Gate gate;
    const std::vector<std::string> requests = {
        "GET / HTTP/1.1\r\nHost: x\r\n\r\n",
        "POST / HTTP/1.1\r\ncontent-length: 5\r\n\r\nhello",
        "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n2;ext=1\r\nde\r\n0\r\n\r\n",
        "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n1\r\nz\r\n0\r\nTrailer: yes\r\n\r\n",
    };
    for (const std::string& request : requests) {
        RawClient client(gate.port());
        // In pieces, each short of the whole: nothing is answered before the last.
        for (std::size_t at = 0; at < request.size(); at += 7) {
            EXPECT_EQ(client.receive(10ms), "") << "answered before it was whole: " << request;
            client.send(request.substr(at, 7));
        }
        EXPECT_EQ(statusOf(client.receive(2s)), 200) << request;
    }
    EXPECT_EQ(gate.handed(), requests);
}

TEST(ConnectionGate, SaysThatAPostWithoutFramingHasNoBody)
{
    Gate gate;
    RawClient client(gate.port());
    client.send("POST /stop HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_EQ(statusOf(client.receive(2s)), 200);
    EXPECT_EQ(gate.handed(), std::vector<std::string>{"POST /stop HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n"});
}

TEST(ConnectionGate, KeepsAConnectionForItsNextRequest)
{
    Gate gate;
    RawClient client(gate.port());
    client.send("GET /a HTTP/1.1\r\n\r\n");
    EXPECT_EQ(statusOf(client.receive(500ms)), 200);
    client.send("GET /b HTTP/1.1\r\n\r\n");
    EXPECT_EQ(statusOf(client.receive(500ms)), 200);
    // Then, with nothing more to come, it is closed without a word after its idle time.
    bool closed = false;
    EXPECT_EQ(client.receive(3s, &closed), "");
    EXPECT_TRUE(closed);
}

TEST(ConnectionGate, RefusesWhatItWillNotWaitForOrRead)
{
    Gate gate;
    const struct {
        const char* name;
        std::string bytes;
        int status;
    } cases[] = {
        {"headers that stall", "GET / HTTP/1.1\r\nHost: x", 408},
        {"a body that stalls", "POST / HTTP/1.1\r\nContent-Length: 50\r\n\r\nabc", 408},
        {"a chunked body that stalls", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nab", 408},
        {"a length over the limit", "POST / HTTP/1.1\r\nContent-Length: 101\r\n\r\n", 413},
        {"chunks over the limit", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n40\r\n" + std::string(64, 'a') +
                                      "\r\n40\r\n", 413},
        {"a length that is no number", "POST / HTTP/1.1\r\nContent-Length: 1x\r\n\r\n", 400},
        {"a chunk size that is no number", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", 400},
        {"headers too long", "GET / HTTP/1.1\r\nX: " + std::string(2000, 'x'), 431},
    };
    for (const auto& c : cases) {
        RawClient client(gate.port());
        client.send(c.bytes);
        bool closed = false;
        const std::string response = client.receive(5s, &closed);
        EXPECT_EQ(statusOf(response), c.status) << c.name << ": " << response;
        EXPECT_TRUE(closed) << c.name;
    }
    EXPECT_TRUE(gate.handed().empty()) << "no refused request reached a worker";
}

TEST(ConnectionGate, LimitsTheConnectionsOfOneAddressAndStopsAtOnce)
{
    Gate gate;
    std::vector<std::unique_ptr<RawClient>> held;
    for (int k = 0; k < 3; ++k) held.push_back(std::make_unique<RawClient>(gate.port(), "127.0.0.40"));
    RawClient beyond(gate.port(), "127.0.0.40");
    EXPECT_EQ(statusOf(beyond.receive(2s)), 429);
    RawClient other(gate.port(), "127.0.0.41");
    other.send("GET / HTTP/1.1\r\n\r\n");
    EXPECT_EQ(statusOf(other.receive(2s)), 200) << "another address is served meanwhile";
    // Stopping closes the connections that wait, sending their clients nothing.
    gate.gate().stop();
    for (const auto& client : held) {
        bool closed = false;
        EXPECT_EQ(client->receive(2s, &closed), "");
        EXPECT_TRUE(closed);
    }
}

} // namespace
