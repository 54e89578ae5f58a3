#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

namespace qbtest {

// A named pipe that nobody writes to. A reader still waiting on it after the grace time is let
// go (the write side is opened and closed, which gives it an end of file), so that code which
// should never have waited fails its test instead of hanging it.
class StuckFifo {
public:
    explicit StuckFifo(std::filesystem::path path, std::chrono::milliseconds grace = std::chrono::seconds(3));
    ~StuckFifo();
    StuckFifo(const StuckFifo&) = delete;
    StuckFifo& operator=(const StuckFifo&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string str() const { return path_.string(); }
    // Whether a reader waited on the pipe and had to be let go.
    bool readerWaited() const { return readerWaited_.load(); }

private:
    void releaseReaders();

    std::filesystem::path path_;
    std::atomic<bool> readerWaited_{false};
    std::mutex mutex_;
    std::condition_variable wake_;
    bool ending_ = false;
    std::thread watcher_;
};

}  // namespace qbtest
