#pragma once

namespace qb::net::detail {

// Owns one POSIX file descriptor (a socket) and closes it when it goes.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void reset(int fd = -1);

private:
    int fd_ = -1;
};

// A write to a socket whose peer has gone must fail with EPIPE, not end the process.
void ignoreSigpipeOnce();

// Waits up to timeoutMs for the socket to become readable (or writable); false on time-out
// or error.
bool waitReadable(int fd, int timeoutMs);
bool waitWritable(int fd, int timeoutMs);

}  // namespace qb::net::detail
