/*
 * Serves the hello datagrams and, when configured, the HTTP status route from one thread. The
 * sockets are opened first, then readiness is reported, then a poll loop handles one event at a
 * time. An HTTP client is therefore answered and closed before the next hello is read.
 */
#include "support/fake_hello_reader.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "support/netns.h"

namespace qbtest {

namespace {

// Returns a bound socket, already listening if it is a stream, or -1 with nothing left open.
int bound(int type, int port) {
    const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_port = htons(static_cast<uint16_t>(port));
    any.sin_addr.s_addr = htonl(INADDR_ANY);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&any), sizeof any) != 0 ||
        (type == SOCK_STREAM && ::listen(fd, 64) != 0)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

void answerStatus(int client, const HelloReaderConfig& config) {
    std::string request;
    char buffer[2048];
    // Reads up to the blank line that ends the head. The size limit and the one-second wait keep a
    // silent client from holding up the loop for good.
    while (request.find("\r\n\r\n") == std::string::npos && request.size() < 16384) {
        pollfd p{client, POLLIN, 0};
        if (::poll(&p, 1, 1000) <= 0) break;
        const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        request.append(buffer, static_cast<size_t>(n));
    }
    // The space after the path makes the match exact; other requests are closed without a reply.
    if (request.rfind("GET /api/status ", 0) != 0) return;
    const std::string reply = "HTTP/1.0 " + std::to_string(config.statusCode) +
                              " OK\r\nContent-Type: application/json\r\nContent-Length: " +
                              std::to_string(config.statusBody.size()) + "\r\n\r\n" + config.statusBody;
    (void)::send(client, reply.data(), reply.size(), MSG_NOSIGNAL);
}

}  // namespace

int serveHelloReader(const HelloReaderConfig& config, int readyFd) {
    const int udp = bound(SOCK_DGRAM, 8134);
    if (udp < 0) return 1;
    const int tcp = config.statusBody.empty() ? -1 : bound(SOCK_STREAM, 80);
    if (!config.statusBody.empty() && tcp < 0) return 1;
    // Written after both sockets are bound, so whoever waits for this line can connect at once.
    writeFd(readyFd, "ready\n");

    for (;;) {
        pollfd fds[2] = {{udp, POLLIN, 0}, {tcp, POLLIN, 0}};
        // Without HTTP, tcp is -1 and only the first entry is polled. An interrupted poll is
        // simply tried again.
        if (::poll(fds, tcp >= 0 ? 2 : 1, -1) <= 0) continue;
        if (fds[0].revents & POLLIN) {
            char buffer[512];
            sockaddr_in from{};
            socklen_t length = sizeof from;
            const ssize_t n = ::recvfrom(udp, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &length);
            if (n == 5 && std::string(buffer, 5) == "hello") {
                for (const auto& reply : config.helloReplies)
                    (void)::sendto(udp, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from), length);
            }
        }
        if (tcp >= 0 && (fds[1].revents & POLLIN)) {
            const int client = ::accept4(tcp, nullptr, nullptr, SOCK_CLOEXEC);
            if (client >= 0) {
                answerStatus(client, config);
                ::close(client);
            }
        }
    }
}

}  // namespace qbtest
