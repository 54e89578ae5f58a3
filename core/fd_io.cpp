/*
 * Repeats read and write until the whole size has moved, since one call may transfer less. After
 * false, some bytes may already have moved, and the caller is not told how many.
 */
#include "core/fd_io.h"

#include <unistd.h>

#include <cerrno>

namespace qb {

bool readExactly(int fd, void* into, std::size_t size) {
    auto* at = static_cast<char*>(into);
    while (size > 0) {
        const ssize_t got = ::read(fd, at, size);
        if (got < 0 && errno == EINTR) continue;
        // Zero means the input ended early; errno counts only after a negative result.
        if (got <= 0) return false;
        at += got;
        size -= static_cast<std::size_t>(got);
    }
    return true;
}

bool writeExactly(int fd, const void* from, std::size_t size) {
    const auto* at = static_cast<const char*>(from);
    while (size > 0) {
        const ssize_t put = ::write(fd, at, size);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        at += put;
        size -= static_cast<std::size_t>(put);
    }
    return true;
}

}  // namespace qb
