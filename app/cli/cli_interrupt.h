#pragma once
// Ctrl+C (SIGINT) and SIGTERM on the command line. A command that checks for them catches
// them: the first asks its work to stop, a second ends the program at once. Files are written
// with both held back, so that neither leaves a partial file or a temporary one behind.
#include <signal.h>

namespace qb::app {

// From now on the first SIGINT or SIGTERM is only recorded; the next one ends the program.
void catchCliInterrupts();

// True once a caught signal arrived.
bool cliInterrupted();

// Prints that the command stopped and ends the program by the signal that stopped it.
[[noreturn]] void endCliByInterrupt();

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
