#pragma once
#include <mutex>

namespace qb::store {

// The one process-wide lock of the data folder's files. Recursive, usable from program
// start and never destroyed.
std::recursive_mutex& storeMutex();

}  // namespace qb::store
