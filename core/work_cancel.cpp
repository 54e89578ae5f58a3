#include "core/work_cancel.h"

namespace qb {

namespace {

// The cancel test of the innermost scope open on this thread, or null.
thread_local const std::function<bool()>* currentTest = nullptr;

}  // namespace

WorkCancelScope::WorkCancelScope(const std::function<bool()>& test) : outer_(currentTest) { currentTest = &test; }

WorkCancelScope::~WorkCancelScope() { currentTest = outer_; }

bool workCancelRequested() { return currentTest != nullptr && *currentTest && (*currentTest)(); }

void checkWorkCancel() {
    if (workCancelRequested()) throw WorkCancelled();
}

const std::function<bool()>* workCancelTest() { return currentTest != nullptr && *currentTest ? currentTest : nullptr; }

}  // namespace qb
