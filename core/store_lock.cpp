#include "core/store_lock.h"

namespace qb::store {

namespace {

// Constant-initialised storage whose destructor never runs, so the lock outlives every
// static object that may still take it at exit.
union NeverDestroyed {
    std::recursive_mutex mutex;
    constexpr NeverDestroyed() : mutex() {}
    ~NeverDestroyed() {}
};

constinit NeverDestroyed lockStorage;

}  // namespace

std::recursive_mutex& storeMutex() { return lockStorage.mutex; }

}  // namespace qb::store
