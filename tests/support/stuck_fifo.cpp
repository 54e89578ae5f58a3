/*
 * Makes a named pipe and runs a thread that, once the grace time is over, tries every 50 ms to let
 * waiting readers go, until the destructor stops it.
 */
#include "support/stuck_fifo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stdexcept>

namespace qbtest {

StuckFifo::StuckFifo(std::filesystem::path path, std::chrono::milliseconds grace) : path_(std::move(path)) {
    if (::mkfifo(path_.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed: " + path_.string());
    watcher_ = std::thread([this, grace] {
        std::unique_lock<std::mutex> lock(mutex_);
        if (wake_.wait_for(lock, grace, [this] { return ending_; })) return;
        while (!wake_.wait_for(lock, std::chrono::milliseconds(50), [this] { return ending_; })) releaseReaders();
    });
}

StuckFifo::~StuckFifo() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ending_ = true;
    }
    wake_.notify_all();
    watcher_.join();
    // Frees a reader that came after the watcher's last round, while the pipe still has its name.
    releaseReaders();
    std::error_code ec;
    std::filesystem::remove(path_, ec);
}

void StuckFifo::releaseReaders() {
    // Without a reader the open fails at once (ENXIO).
    const int fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return;
    // The open succeeded, which proves that a reader was there.
    readerWaited_ = true;
    ::close(fd);
}

}  // namespace qbtest
