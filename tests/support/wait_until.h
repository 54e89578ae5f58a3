#pragma once
#include <chrono>
#include <thread>

namespace qbtest {

// Checks the condition every 50 ms until it holds, for at most timeoutMs; its last value.
template <class Pred>
bool waitUntil(Pred pred, int timeoutMs = 30000) {
    for (int waited = 0; waited < timeoutMs; waited += 50) {
        if (pred()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return pred();
}

}  // namespace qbtest
