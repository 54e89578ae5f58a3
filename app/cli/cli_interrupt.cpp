#include "app/cli/cli_interrupt.h"

#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <stdio_ext.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <ctime>

#include "app/cli/terminal_text.h"

namespace qb::app {

namespace {

// The caught signal's number, 0 before one arrived; written only by the handler.
volatile std::sig_atomic_t caughtSignal = 0;

void recordSignal(int number) { caughtSignal = number; }

sigset_t interruptSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}

// The interrupt held back on this thread, waiting to arrive; 0 for none.
int heldInterrupt() {
    sigset_t pending;
    sigemptyset(&pending);
    if (sigpending(&pending) != 0) return 0;
    for (const int number : {SIGINT, SIGTERM})
        if (sigismember(&pending, number) == 1) return number;
    return 0;
}

// True when a write to the descriptor would not wait: a file, or a stream with room.
bool takesBytesNow(int fd) {
    pollfd room{fd, POLLOUT, 0};
    return ::poll(&room, 1, 0) == 1 && (room.revents & POLLOUT) && !(room.revents & (POLLERR | POLLNVAL));
}

// Writes what the descriptor takes at once, in pieces that a pipe with room takes whole.
void writeWithoutWaiting(int fd, const std::string& text) {
    for (std::size_t done = 0; done < text.size();) {
        if (!takesBytesNow(fd)) return;
        const ssize_t n = ::write(fd, text.data() + done, std::min<std::size_t>(PIPE_BUF, text.size() - done));
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

// The stream's buffered text written out when that needs no wait, else dropped.
void flushWithoutWaiting(std::FILE* out) {
    if (__fpending(out) == 0) return;
    const int fd = fileno(out);
    if (!writesMayWait(fd) || (__fpending(out) <= PIPE_BUF && takesBytesNow(fd)))
        std::fflush(out);
    else
        __fpurge(out);
}

std::string stopText(CliOutputAtStop output, const std::string& path) {
    const std::string named = path.empty() ? "" : " to " + path;
    switch (output) {
        case CliOutputAtStop::part:
            return "Error: Stopped; the output" + named + " is incomplete.\n";
        case CliOutputAtStop::whole:
            return "Error: Stopped after the output was written" + named + ".\n";
        case CliOutputAtStop::unknown:
            return "Error: Stopped.\n";
        case CliOutputAtStop::nothing:
            break;
    }
    return "Error: Stopped; nothing was written.\n";
}

}  // namespace

void catchCliInterrupts() {
    struct sigaction action {};
    action.sa_handler = recordSignal;
    sigemptyset(&action.sa_mask);
    // The handler runs once; the next signal has the default effect again. Without
    // SA_RESTART a wait the signal meets ends with EINTR.
    action.sa_flags = SA_RESETHAND;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

bool cliInterrupted() { return caughtSignal != 0; }

bool cliInterruptArrived() { return caughtSignal != 0 || heldInterrupt() != 0; }

bool writesMayWait(int fd) {
    struct stat st {};
    return fd >= 0 && ::fstat(fd, &st) == 0 && !S_ISREG(st.st_mode) && !S_ISBLK(st.st_mode);
}

bool waitForCliOutput(int fd, int timeoutMs) {
    // Held outside the wait, so that one arriving between the check and the wait is not
    // missed: ppoll lets it in and returns at once. A wait without a time limit still looks
    // at the flag every second, in case another thread of the process took the signal.
    constexpr int kLookMs = 1000;
    const sigset_t interrupts = interruptSignals();
    sigset_t outside;
    pthread_sigmask(SIG_BLOCK, &interrupts, &outside);
    sigset_t during = outside;
    sigdelset(&during, SIGINT);
    sigdelset(&during, SIGTERM);
    bool go = !cliInterruptArrived();
    for (bool waited = false; go && !waited;) {
        const int ms = timeoutMs >= 0 ? timeoutMs : kLookMs;
        const timespec limit{ms / 1000, (ms % 1000) * 1000000L};
        pollfd room{fd, POLLOUT, 0};
        const int ready = ::ppoll(fd >= 0 ? &room : nullptr, fd >= 0 ? 1 : 0, &limit, &during);
        go = !cliInterruptArrived();
        waited = timeoutMs >= 0 || ready != 0;
    }
    pthread_sigmask(SIG_SETMASK, &outside, nullptr);
    return go;
}

void endCliByInterrupt(CliOutputAtStop output, const std::string& path) {
    flushWithoutWaiting(stdout);
    writeWithoutWaiting(STDERR_FILENO, terminalText(stopText(output, path)));
    int number = caughtSignal != 0 ? static_cast<int>(caughtSignal) : heldInterrupt();
    if (number == 0) number = SIGINT;
    ::signal(number, SIG_DFL);
    const sigset_t set = interruptSignals();
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    ::raise(number);
    ::_exit(128 + number);
}

CliInterruptsHeld::CliInterruptsHeld() {
    const sigset_t set = interruptSignals();
    pthread_sigmask(SIG_BLOCK, &set, &previous_);
}

CliInterruptsHeld::~CliInterruptsHeld() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

}  // namespace qb::app
