#pragma once
#include <chrono>
#include <functional>
#include <stdexcept>

// Stopping long conversion work from outside: the caller opens a WorkCancelScope with its cancel
// test on the thread that does the work, and the long loops of parsing, extraction and rendering
// call checkWorkCancel at points where stopping leaves nothing half changed.
namespace qb {

// How often a thread that waits for other work (a thread, a worker process) asks its cancel test.
inline constexpr std::chrono::milliseconds kStopPoll{20};

// Thrown by checkWorkCancel once the innermost scope's test says yes.
class WorkCancelled : public std::runtime_error {
public:
    WorkCancelled() : std::runtime_error("Cancelled.") {}
};

// Sets the cancel test of this thread for its lifetime; scopes nest, the innermost counts.
// The test must outlive the scope.
class WorkCancelScope {
public:
    explicit WorkCancelScope(const std::function<bool()>& test);
    explicit WorkCancelScope(std::function<bool()>&&) = delete;
    ~WorkCancelScope();
    WorkCancelScope(const WorkCancelScope&) = delete;
    WorkCancelScope& operator=(const WorkCancelScope&) = delete;

private:
    const std::function<bool()>* outer_;
};

// Throws WorkCancelled when this thread's scope says the work is to stop; nothing without a scope.
void checkWorkCancel();

// True when this thread's scope says the work is to stop; for code that must not throw, such as
// callbacks from C libraries, which stop their library and throw once it has returned.
bool workCancelRequested();

// The cancel test of this thread's innermost scope, or null without one: threads that work for
// this one open their own scope with it, and it outlives them as long as they end inside the scope.
const std::function<bool()>* workCancelTest();

// checkWorkCancel on every kEvery-th call only, for loops over single nodes.
class WorkCancelPoll {
public:
    static constexpr unsigned kEvery = 4096;
    void operator()() {
        if (++count_ % kEvery == 0) checkWorkCancel();
    }

private:
    unsigned count_ = 0;
};

}  // namespace qb
