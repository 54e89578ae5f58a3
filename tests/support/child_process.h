#pragma once
#include <functional>

namespace qbtest {

// Runs body in a forked child and returns its exit code (body's result), or 128 plus the
// signal number when the child was killed. Use it for limits that must not touch the test
// process (rlimits, signals). The child ends with _exit, so nothing of the parent is flushed twice.
int runInChild(const std::function<int()>& body);

}  // namespace qbtest
