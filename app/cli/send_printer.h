#pragma once
#include <cstdio>

#include "core/device.h"

namespace qb::app {

// The send command's progress lines: one on every change of phase and, within a phase,
// one each time the whole percent has grown by ten or more; a phase without a known total
// prints once. Each line is flushed at once.
class SendPrinter {
public:
    explicit SendPrinter(std::FILE* out = stdout) : out_(out) {}
    void operator()(const TransferProgress& p);

private:
    std::FILE* out_;
    TransferPhase lastPhase_ = TransferPhase::idle;
    int lastPercent_ = -10;
};

}  // namespace qb::app
