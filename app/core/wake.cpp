#include "app/core/wake.h"

#include <mutex>

namespace qb::app {

namespace {

// Both are constant-initialised and trivially destroyed, so a job thread that outlives main
// still finds them usable.
constinit std::mutex hookMutex;
constinit WakeHook installedHook = nullptr;

}  // namespace

void setWakeHook(WakeHook hook) {
    std::lock_guard<std::mutex> lock(hookMutex);
    installedHook = hook;
}

void pushWakeEvent() {
    std::lock_guard<std::mutex> lock(hookMutex);
    if (installedHook != nullptr) installedHook();
}

}  // namespace qb::app
