/*
 * Speaks HTTP over a bare loopback socket, so that a test decides each byte of its request. One
 * thread writes the request while the caller's thread collects the reply, which lets a server
 * answer before it has read everything. The two share the descriptor and an atomic byte count, and
 * the reply is parsed once the writer has been joined. The builders below make the heads and
 * multipart bodies to send, either whole or as a stream of pieces.
 */
#include "support/raw_http.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

#include "core/helpers.h"
#include "support/http_server.h"

namespace qbtest {

namespace {

// Adds to sent as it goes, so after a failure the caller still knows how much of the bytes went
// out.
bool sendAll(int fd, std::string_view bytes, uint64_t& sent) {
    size_t done = 0;
    while (done < bytes.size()) {
        // Without MSG_NOSIGNAL, a server that closed the connection would end the test process
        // with SIGPIPE.
        const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
        sent += static_cast<uint64_t>(n);
    }
    return true;
}

// Leaves the status at 0 when the head is malformed or was cut off before its empty line. Chunked
// bodies are not decoded and keep their framing.
void parseReply(const std::string& raw, RawReply& reply) {
    const auto headEnd = raw.find("\r\n\r\n");
    if (raw.rfind("HTTP/", 0) != 0 || headEnd == std::string::npos) return;
    const auto lines = qb::splitAt(raw.substr(0, headEnd), '\n');
    const auto space = lines[0].find(' ');
    if (space == std::string::npos) return;
    // atoi stops at the first character that is no digit: "HTTP/1.1 404 Not Found" gives 404.
    reply.status = std::atoi(lines[0].c_str() + space + 1);
    for (size_t i = 1; i < lines.size(); ++i) {
        const auto colon = lines[i].find(':');
        if (colon == std::string::npos) continue;
        reply.headers.emplace_back(lines[i].substr(0, colon), qb::trim(lines[i].substr(colon + 1)));
    }
    reply.body = raw.substr(headEnd + 4);
    const std::string length = reply.header("Content-Length");
    // Drops bytes past the announced length; a body that came up short stays short, because of the
    // min.
    if (!length.empty()) reply.body.resize(std::min<size_t>(reply.body.size(), std::stoull(length)));
}

}  // namespace

std::string RawReply::header(const std::string& name) const {
    for (const auto& [key, value] : headers)
        if (qb::toLowerAscii(key) == qb::toLowerAscii(name)) return value;
    return {};
}

bool RawReply::hasHeader(const std::string& name) const {
    for (const auto& entry : headers)
        if (qb::toLowerAscii(entry.first) == qb::toLowerAscii(name)) return true;
    return false;
}

nlohmann::json RawReply::json() const { return nlohmann::json::parse(body, nullptr, false); }

RawReply rawHttp(int port, const std::string& head, const std::function<bool(std::string_view&)>& next, int timeoutMs) {
    RawReply reply;
    const int fd = connectLoopback(port);
    if (fd < 0) return reply;

    std::atomic<uint64_t> sent{0};
    std::thread sender([&] {
        uint64_t count = 0;
        if (sendAll(fd, head, count) && next) {
            std::string_view piece;
            bool more = true;
            while (more) {
                piece = {};
                more = next(piece);
                // The piece is sent even when next returned false, since that marks it as the last
                // one.
                if (!sendAll(fd, piece, count)) break;
                sent.store(count);
            }
        }
        // Also covers a request without pieces, and the part of a piece that went out before its
        // send failed.
        sent.store(count);
    });

    std::string raw;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    char buffer[65536];
    while (std::chrono::steady_clock::now() < deadline) {
        // Waits 100 ms at most, so that the deadline is checked even while the server is silent.
        // What arrived by then is still parsed.
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        raw.append(buffer, static_cast<size_t>(n));
    }
    // A sender still writing into a server that stopped reading ends when the socket goes.
    ::shutdown(fd, SHUT_RDWR);
    // Joined before the close, because the sender still uses the descriptor.
    sender.join();
    ::close(fd);
    reply.bytesSent = sent.load();
    parseReply(raw, reply);
    return reply;
}

RawReply rawHttp(int port, const std::string& head, const std::string& body) {
    // Holding body by reference is enough, as the call joins its sender before it returns.
    return rawHttp(port, head, [&body](std::string_view& piece) {
        piece = body;
        return false;
    });
}

std::string requestHead(const std::string& method, const std::string& target, const std::vector<std::string>& lines) {
    std::string head = method + " " + target + " HTTP/1.1\r\n";
    for (const auto& line : lines) head += line + "\r\n";
    return head + "\r\n";
}

std::string multipartBody(const std::string& boundary, const std::vector<FormPart>& parts) {
    std::string body;
    for (const auto& part : parts) {
        body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + part.name + "\"";
        if (part.fileName) body += "; filename=\"" + *part.fileName + "\"\r\nContent-Type: application/octet-stream";
        body += "\r\n\r\n" + part.content + "\r\n";
    }
    return body + "--" + boundary + "--\r\n";
}

namespace {

// One empty field named by its number in eight hexadecimal digits.
std::string emptyField(const std::string& boundary, uint64_t number) {
    char name[17];
    std::snprintf(name, sizeof name, "%08llx", static_cast<unsigned long long>(number));
    return "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n\r\n";
}

}  // namespace

std::function<bool(std::string_view&)> emptyFields(const std::string& boundary, uint64_t count) {
    // Kept behind shared pointers so that copies of the function go on from the same place, and so
    // that the view handed out stays valid until the next call.
    auto piece = std::make_shared<std::string>();
    auto next = std::make_shared<uint64_t>(0);
    return [boundary, count, piece, next](std::string_view& out) {
        piece->clear();
        while (*next < count && piece->size() < 65536) *piece += emptyField(boundary, (*next)++);
        // Stepping past count marks the closing boundary as written. With count 2, one call writes
        // fields 0 and 1 and the boundary, sets next to 3 and returns false.
        if (*next == count) {
            *piece += "--" + boundary + "--\r\n";
            ++*next;
        }
        out = *piece;
        return *next <= count;
    };
}

uint64_t emptyFieldsSize(const std::string& boundary, uint64_t count) {
    // The 6 is the two dashes before the closing boundary and the "--\r\n" after it. Field sizes
    // are equal only while numbers fit in eight digits, so count may be at most 2^32.
    return count * emptyField(boundary, 0).size() + boundary.size() + 6;
}

}  // namespace qbtest
