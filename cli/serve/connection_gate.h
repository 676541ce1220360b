// The door of frysetunnel serve's HTTP server: every accepted connection waits here,
// on one event thread and without a worker, until its request has arrived whole
// within two deadlines (line and headers, then body); only then does a worker answer
// it, from memory. So slow or silent clients cost a socket each and never a thread.
#ifndef FRYSETUNNEL_CONNECTION_GATE_H
#define FRYSETUNNEL_CONNECTION_GATE_H

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

namespace frysetunnel {

struct GateLimits {
    std::chrono::seconds headerDeadline{10}; // from the first byte awaited to the blank line after the headers
    std::chrono::seconds bodyDeadline{30};   // from the end of the headers to the last byte of the body
    std::chrono::seconds idleDeadline{5};    // a kept-alive connection waiting for its next request
    std::size_t maxHeaderBytes = 16 * 1024;  // request line and headers
    std::size_t maxBodyBytes = 0;
    std::size_t maxConnections = 512;        // open at once, over all clients
    std::size_t perAddress = 64;             // open at once from one client address
    std::size_t workers = 8;                 // threads that answer complete requests
};

// A connection's bytes as a worker reads them: first the request the gate has read,
// then the socket, with deadlines; writes go to the socket.
class GateStream : public httplib::Stream {
  public:
    GateStream(int fd, std::string received, const std::atomic<bool>& stopping);

    bool is_readable() const override;
    bool is_writable() const override;
    ssize_t read(char* ptr, std::size_t size) override;
    ssize_t write(const char* ptr, std::size_t size) override;
    void get_remote_ip_and_port(std::string& ip, int& port) const override;
    void get_local_ip_and_port(std::string& ip, int& port) const override;
    socket_t socket() const override { return fd_; }

    // The bytes received but not yet read: the start of a pipelined next request.
    std::string unread() const { return received_.substr(offset_); }

  private:
    bool waitFor(short events, std::chrono::milliseconds timeout) const;

    int fd_;
    std::string received_;
    std::size_t offset_ = 0;
    const std::atomic<bool>& stopping_;
};

class ConnectionGate {
  public:
    // Answers the one request a stream holds; whether the connection may stay open.
    using Answer = std::function<bool(GateStream&)>;
    // The whole HTTP response, headers and body, of a refusal with `status`.
    using Refusal = std::function<std::string(int status, const std::string& text)>;

    ConnectionGate(const GateLimits& limits, Answer answer, Refusal refusal);
    ConnectionGate(const ConnectionGate&) = delete;
    ConnectionGate& operator=(const ConnectionGate&) = delete;
    ~ConnectionGate();

    // Takes an accepted connection: it waits for its request, or is refused at once
    // when its client address or the server has as many open as allowed.
    void admit(int fd);
    // Closes every waiting connection and waits for the workers' current answers.
    void stop();

  private:
    struct Connection;
    struct Request;

    void watch();
    void work();
    void takeInbox();
    void enter(Connection connection);
    void readFrom(int fd);
    void advance(Connection& connection);
    void closeExpired();
    void refuse(Connection& connection, int status, const std::string& text);
    void release(int fd, const std::string& address);
    void wake();

    const GateLimits limits_;
    const Answer answer_;
    const Refusal refusal_;
    std::atomic<bool> stopping_ = false;
    int epoll_ = -1;
    int wakeup_ = -1;

    std::mutex mutex_; // guards what follows up to the threads
    std::condition_variable readyChanged_;
    std::deque<Connection> inbox_; // admitted or answered, for the event thread to watch
    std::deque<Connection> ready_; // whole requests, for a worker
    std::map<std::string, std::size_t> openPerAddress_;
    std::size_t open_ = 0;

    std::map<int, Connection> waiting_; // event thread only
    std::thread watcher_;
    std::vector<std::thread> workers_;
};

} // namespace frysetunnel

#endif
