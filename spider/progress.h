#pragma once
#include "core/pack.h"

#include <functional>

namespace qb::spider {

// Receives the reports of a scan or fetch run on the run's thread; may be empty.
using ProgressCallback = std::function<void(const qb::PackProgress&)>;

namespace detail {

// Hands the report to the callback, when there is one; whatever the callback throws is
// swallowed, so a failing listener never stops the run.
inline void sendProgress(const ProgressCallback& progress, const qb::PackProgress& report) {
    if (!progress) return;
    try {
        progress(report);
    } catch (...) {
    }
}

}  // namespace detail

}  // namespace qb::spider
