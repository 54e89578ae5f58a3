#pragma once
// Loopback servers that are slow on purpose: a line of so many bytes a second that replies
// share, a reply that stalls or trickles after its first bytes, one that answers late, and a
// port that never answers.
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

// What a paced reply has handed to the client's connection, and whether it has ended (sent in
// full, stopped, or the client went).
struct PacedCount {
    std::atomic<std::uint64_t> bytes{0};
    std::atomic<bool> ended{false};
};

// Sends body as the reply in pieces of at most `piece` bytes, each once it passed the line. The
// reply ends early when stop is set or the client goes. stop must outlive the server; count, when
// given, is kept up to date.
void sendPaced(httplib::Response& res, std::shared_ptr<const std::string> body, const std::string& type,
               std::shared_ptr<PacedLine> line, const std::atomic<bool>& stop, std::size_t piece = 1024,
               std::shared_ptr<PacedCount> count = nullptr);

// Sends the head and `first`, announcing `length` bytes, then nothing until stop is set.
void sendThenStall(httplib::Response& res, std::string first, std::size_t length, const std::string& type,
                   const std::atomic<bool>& stop);

// Sends the head and `first` at once, announcing `length` bytes, then one byte of the rest each
// `every`, until stop is set.
void sendThenTrickle(httplib::Response& res, std::string first, std::size_t length, const std::string& type,
                     std::chrono::milliseconds every, const std::atomic<bool>& stop);

// Waits `time` before a handler answers, as a server slow to start; false when stop is set first.
bool answerAfter(std::chrono::milliseconds time, const std::atomic<bool>& stop);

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
