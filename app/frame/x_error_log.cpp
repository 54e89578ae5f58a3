#include "app/frame/x_error_log.h"

#include <X11/Xlib.h>

#include <atomic>
#include <cstdio>
#include <utility>

namespace qb::app {

namespace {

// Xlib hands its error handler no context of ours: the one living log is reached from here.
std::atomic<XErrorLog*> current{nullptr};

int onXError(Display* display, XErrorEvent* error) {
    // Local text only: a handler must not talk to the X server.
    char text[160] = "";
    XGetErrorText(display, error->error_code, text, sizeof text);
    char line[320];
    std::snprintf(line, sizeof line, "X error: %s (request %u.%u, resource 0x%lx); the program goes on.", text,
                  static_cast<unsigned>(error->request_code), static_cast<unsigned>(error->minor_code),
                  static_cast<unsigned long>(error->resourceid));
    std::fprintf(stderr, "%s\n", line);
    if (XErrorLog* log = current.load()) log->keep(line);
    return 0;
}

}  // namespace

XErrorLog::XErrorLog() {
    current.store(this);
    previous_ = reinterpret_cast<AnyFunction>(XSetErrorHandler(&onXError));
}

XErrorLog::~XErrorLog() {
    XSetErrorHandler(reinterpret_cast<XErrorHandler>(previous_));
    current.store(nullptr);
}

std::vector<std::string> XErrorLog::take() {
    std::lock_guard lock(mutex_);
    std::vector<std::string> lines;
    lines.swap(lines_);
    return lines;
}

void XErrorLog::keep(std::string line) {
    std::lock_guard lock(mutex_);
    lines_.push_back(std::move(line));
}

}  // namespace qb::app
