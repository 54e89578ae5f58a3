#pragma once
// Ctrl+C (SIGINT) and SIGTERM on the command line. A command that checks for them catches
// them: the first asks its work to stop, a second ends the program at once. A regular file is
// written with both held back, so that neither leaves a partial file or a temporary one
// behind; every wait for a stream (a pipe without a reader or without room) lets them in.
#include <signal.h>

#include <string>

namespace qb::app {

// From now on the first SIGINT or SIGTERM is only recorded; the next one ends the program.
void catchCliInterrupts();

// True once a caught signal arrived.
bool cliInterrupted();

// True once a caught signal arrived or while one waits, held back, to arrive.
bool cliInterruptArrived();

// True when a write to the descriptor may wait: a pipe, socket or terminal, not a file.
bool writesMayWait(int fd);

// Waits until the descriptor takes bytes (poll's POLLOUT), or only for timeoutMs when fd is -1
// (-1 ms: no time limit), with SIGINT and SIGTERM let in during the wait alone, so that one
// that comes before or while it waits ends it at once. False once a caught signal arrived.
bool waitForCliOutput(int fd, int timeoutMs);

// What the command's output holds when a signal ends the command.
enum class CliOutputAtStop { nothing, part, whole, unknown };

// Prints that the command stopped and what its output (path; "" when unknown) holds, and
// ends the program by the signal that stopped it. It waits for neither standard output nor
// standard error: what they cannot take at once is left out.
[[noreturn]] void endCliByInterrupt(CliOutputAtStop output = CliOutputAtStop::nothing, const std::string& path = {});

// Holds SIGINT and SIGTERM back on this thread while it lives; they arrive when it ends.
class CliInterruptsHeld {
public:
    CliInterruptsHeld();
    ~CliInterruptsHeld();
    CliInterruptsHeld(const CliInterruptsHeld&) = delete;
    CliInterruptsHeld& operator=(const CliInterruptsHeld&) = delete;

private:
    sigset_t previous_;
};

}  // namespace qb::app
