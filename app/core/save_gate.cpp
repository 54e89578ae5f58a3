/*
 * Runs the write under the lock, so that tickets are compared and files written in one order.
 */
#include "app/core/save_gate.h"

namespace qb::app {

bool SaveGate::writeIfNewest(std::uint64_t ticket, const std::function<bool()>& write) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (ticket < written_) return false;
    if (!write()) return false;
    written_ = ticket;
    return true;
}

}  // namespace qb::app
