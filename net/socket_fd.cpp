/*
 * Closes owned descriptors, turns SIGPIPE off and waits for sockets with poll.
 */
#include "net/socket_fd.h"

#include <poll.h>
#include <unistd.h>

#include <csignal>
#include <mutex>

namespace qb::net::detail {

void UniqueFd::reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
}

void ignoreSigpipeOnce() {
    static std::once_flag once;
    std::call_once(once, [] { std::signal(SIGPIPE, SIG_IGN); });
}

namespace {

bool waitFor(int fd, short events, int timeoutMs) {
    if (fd < 0) return false;
    pollfd p{};
    p.fd = fd;
    p.events = events;
    // A negative time would make poll wait without end, so it becomes an immediate check.
    const int n = ::poll(&p, 1, timeoutMs < 0 ? 0 : timeoutMs);
    // An error or hang-up also counts as ready, leaving the next read or write to report it.
    return n > 0 && (p.revents & (events | POLLERR | POLLHUP)) != 0;
}

}  // namespace

bool waitReadable(int fd, int timeoutMs) { return waitFor(fd, POLLIN, timeoutMs); }
bool waitWritable(int fd, int timeoutMs) { return waitFor(fd, POLLOUT, timeoutMs); }

}  // namespace qb::net::detail
