#pragma once
// Loopback servers that are slow on purpose: a line of so many bytes a second that replies
// share, a reply that stalls after its first bytes, and a port that never answers.
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace qbtest {

// A line of so many bytes a second: one reply's own pace, or a slow line that the replies of a
// page share. Each piece waits for its turn, as on the wire; time the line stood idle is not
// saved up.
class PacedLine {
public:
    explicit PacedLine(std::uint64_t bytesPerSecond) : rate_(bytesPerSecond == 0 ? 1 : bytesPerSecond) {}
    PacedLine(const PacedLine&) = delete;
    PacedLine& operator=(const PacedLine&) = delete;

    // Waits until `bytes` more have passed the line; false when stop is set first.
    bool pass(std::size_t bytes, const std::atomic<bool>& stop);

private:
    const std::uint64_t rate_;
    std::mutex mutex_;
    std::chrono::steady_clock::time_point free_{};  // when the line has passed what it took
};

// Sends body as the reply in pieces of at most `piece` bytes, each once it passed the line. The
// reply ends early when stop is set or the client goes. stop must outlive the server.
void sendPaced(httplib::Response& res, std::shared_ptr<const std::string> body, const std::string& type,
               std::shared_ptr<PacedLine> line, const std::atomic<bool>& stop, std::size_t piece = 1024);

// Sends the head and `first`, announcing `length` bytes, then nothing until stop is set.
void sendThenStall(httplib::Response& res, std::string first, std::size_t length, const std::string& type,
                   const std::atomic<bool>& stop);

// A port on 127.0.0.1 that takes connections into its queue and never answers them.
class SilentPort {
public:
    SilentPort();
    ~SilentPort();
    SilentPort(const SilentPort&) = delete;
    SilentPort& operator=(const SilentPort&) = delete;
    int port() const { return port_; }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

private:
    int fd_ = -1;
    int port_ = 0;
};

}  // namespace qbtest
