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

// A pure function of the error (its kind, message and cause) and the method that failed: the
// headline names what happened, and only hints that fit the method are given (a folder on a
// drive gets none about the network). No line is given twice.
FailureHints explainTransferError(const TransferError& error, TransportMethod method);
// The same for a reader reached over the network (CrossPoint HTTP).
FailureHints explainTransferError(const TransferError& error);

// The error's own words where the explanation does not already carry them (in its detail, or
// as its title); empty otherwise. Shown under the title, they appear once.
std::string unexplainedMessage(const TransferError& error, const FailureHints& explained);

}  // namespace qb::net
