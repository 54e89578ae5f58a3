#pragma once
#include <string>
#include <vector>

#include "core/device.h"

namespace qb::net {

// What the user sees of a failed transfer.
struct FailureHints {
    std::string title;                // one line, no full stop
    std::vector<std::string> detail;  // what happened; never empty
    std::vector<std::string> hints;   // what the user can do; never empty
};

// A pure function of the error's kind and message.
FailureHints explainTransferError(const TransferError& error);

}  // namespace qb::net
