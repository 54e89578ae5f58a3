#pragma once
// X protocol errors kept as log lines: Xlib's default handler would end the program on the
// first one (a reply to a window that is gone, say).
#include <mutex>
#include <string>
#include <vector>

namespace qb::app {

// While it lives, every X protocol error is written to standard error and kept for the log,
// and the program goes on. Made after SDL has opened its window (SDL sets handlers of its own
// while it starts); the handler before it comes back when it goes. One at a time.
class XErrorLog {
public:
    XErrorLog();
    ~XErrorLog();
    XErrorLog(const XErrorLog&) = delete;
    XErrorLog& operator=(const XErrorLog&) = delete;

    // The lines of the errors since the last call, oldest first.
    std::vector<std::string> take();
    // Keeps the line of one error (the handler's).
    void keep(std::string line);

private:
    // Xlib's handler type, kept opaque here.
    using AnyFunction = void (*)();
    AnyFunction previous_ = nullptr;
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

}  // namespace qb::app
