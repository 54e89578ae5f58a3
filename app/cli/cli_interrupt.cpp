#include "app/cli/cli_interrupt.h"

#include <signal.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>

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

}  // namespace

void catchCliInterrupts() {
    struct sigaction action {};
    action.sa_handler = recordSignal;
    sigemptyset(&action.sa_mask);
    // The handler runs once; the next signal has the default effect again.
    action.sa_flags = SA_RESETHAND;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

bool cliInterrupted() { return caughtSignal != 0; }

void endCliByInterrupt() {
    std::fflush(stdout);
    std::fputs("Error: Stopped; nothing was written.\n", stderr);
    std::fflush(stderr);
    const int number = caughtSignal != 0 ? static_cast<int>(caughtSignal) : SIGINT;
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
