// A TCP connection to a server on loopback from any address of 127.0.0.0/8, for the
// clients an HTTP library cannot be: slow ones, and ones that send what they like.
#ifndef TOVRIK_TESTS_RAW_CLIENT_H
#define TOVRIK_TESTS_RAW_CLIENT_H

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>

class RawClient {
  public:
    RawClient(int port, const std::string& from = "127.0.0.1") : fd_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
    {
        sockaddr_in local{};
        local.sin_family = AF_INET;
        inet_pton(AF_INET, from.c_str(), &local.sin_addr);
        sockaddr_in server{};
        server.sin_family = AF_INET;
        server.sin_port = htons(static_cast<std::uint16_t>(port));
        inet_pton(AF_INET, "127.0.0.1", &server.sin_addr);
        if (bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
            connect(fd_, reinterpret_cast<sockaddr*>(&server), sizeof server) != 0) {
            close(fd_);
            throw std::runtime_error("cannot connect from " + from);
        }
    }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;
    ~RawClient() { close(fd_); }

    bool send(const std::string& bytes) const
    {
        return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
    }

    // What the server sent until it closed the connection or `timeout` passed;
    // `closed`, if given, is set when the server closed it.
    std::string receive(std::chrono::milliseconds timeout, bool* closed = nullptr) const
    {
        std::string got;
        const auto end = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            pollfd entry{fd_, POLLIN, 0};
            if (left.count() <= 0 || poll(&entry, 1, static_cast<int>(left.count())) <= 0) return got;
            char chunk[4096];
            const ssize_t n = recv(fd_, chunk, sizeof chunk, 0);
            if (n <= 0) {
                if (closed) *closed = true;
                return got;
            }
            got.append(chunk, static_cast<std::size_t>(n));
        }
    }

  private:
    int fd_;
};

// The status of an HTTP response's first line, or 0.
inline int statusOf(const std::string& response)
{
    return response.starts_with("HTTP/1.1 ") ? std::atoi(response.c_str() + 9) : 0;
}

#endif
