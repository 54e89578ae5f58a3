#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace qbtest {

// What the fake reader saw on one connection.
struct WsReaderLog {
    std::string target;     // the request target of the upgrade ("/")
    std::string hostHeader;
    std::string userAgent;
    std::vector<std::string> texts;           // text messages from the client, in order
    std::vector<std::size_t> binaryFrames;    // sizes of the binary messages, in order
    std::string data;                         // the binary bytes, joined
    bool closeReceived = false;               // the client sent a close frame
    std::string closePayload;                 // its reason text (empty for an empty payload)
    int closeCode = -1;                       // its code; -1 when it carried none
};

class FakeWsReader;

// One connection as the reader's behaviour sees it. Every call runs on the reader's thread;
// a broken connection throws, which ends the behaviour.
class WsReaderSession {
public:
    // The next text message from the client; binary messages met on the way are stored.
    // None when the client closed (its close frame is recorded) or the connection ended.
    std::optional<std::string> readText();
    // Reads until `bytes` binary bytes in all have come; false when the connection ended.
    bool receiveBytes(uint64_t bytes);
    // Reads `bytes` more binary bytes in pieces, which may end inside a message (frame sizes
    // are then not recorded); false when the connection ended.
    bool receivePart(uint64_t bytes);
    // Reads until the client closes; true when it sent a close frame.
    bool waitForClose();

    void sendText(const std::string& text);
    void sendBinary(const std::string& bytes);
    // One text message in several fragments.
    void sendFragments(const std::vector<std::string>& parts);
    // A close frame (empty payload); waits for the client's answer.
    void sendClose();
    // A chatty reader: sends the text every everyMs for forMs, or until the connection breaks
    // or the reader is stopped. Nothing is read meanwhile.
    void chat(const std::string& text, int everyMs, int forMs);
    // Writes `first` once, then `repeated` over and over for forMs, or until the connection
    // breaks or the reader is stopped: raw frames as the reader sends them (unmasked). What
    // the client sends meanwhile (pongs, the file) is read and dropped.
    void flood(const std::string& first, const std::string& repeated, int forMs);
    // Ends the TCP connection at once with a reset, without a close frame.
    void drop();
    // Stops reading until the reader is stopped.
    void stall();
    // Sleeps, but wakes when the reader is stopped.
    void pause(int ms);

    // The START message's parts (after readStart).
    std::optional<std::string> readStart();
    std::string startName;
    uint64_t startSize = 0;
    std::string startFolder;

    uint64_t received() const;

private:
    friend class FakeWsReader;
    struct Impl;
    WsReaderSession(FakeWsReader& owner, std::shared_ptr<Impl> impl, std::size_t index);
    FakeWsReader& owner_;
    std::shared_ptr<Impl> impl_;
    std::size_t index_;
};

// A CrossPoint reader's WebSocket upload service on 127.0.0.1 and a free port (or a chosen one). Each
// connection runs the behaviour on the reader's thread, one connection after the other.
class FakeWsReader {
public:
    using Behaviour = std::function<void(WsReaderSession&)>;
    struct Options {
        int receiveBufferBytes = 0;  // > 0: a small socket buffer, so a stalled reader stalls the client soon
        bool keepData = true;        // false: binary bytes are counted, not kept (long runs of big files)
        int port = 0;                // 0: a free port; else this one (inside a test's own network namespace)
    };

    explicit FakeWsReader(Behaviour behaviour) : FakeWsReader(std::move(behaviour), Options{}) {}
    FakeWsReader(Behaviour behaviour, Options options);
    ~FakeWsReader();
    FakeWsReader(const FakeWsReader&) = delete;
    FakeWsReader& operator=(const FakeWsReader&) = delete;

    int port() const { return port_; }

    // The protocol as a well-behaved reader speaks it: READY, all bytes, DONE, then the close.
    static Behaviour standard();

    // Waits until `count` connections have ended (at most timeoutMs); true when they have.
    bool waitSessions(std::size_t count, int timeoutMs = 10000);
    std::vector<WsReaderLog> logs() const;
    std::size_t connections() const;

    void stop();
    bool stopping() const { return stopping_.load(); }

private:
    friend class WsReaderSession;
    void acceptLoop();
    void record(std::size_t index, const std::function<void(WsReaderLog&)>& change);

    Behaviour behaviour_;
    Options options_;
    int listenFd_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<int> currentFd_{-1};
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<WsReaderLog> logs_;
    std::size_t ended_ = 0;
    std::thread thread_;
};

}  // namespace qbtest
