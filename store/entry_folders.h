#pragma once
#include <string>
#include <vector>

#include "core/device.h"

namespace qb::store::detail {

// The names of the folders directly inside dir, in no set order; empty when dir is missing or
// cannot be read. Other files are skipped.
std::vector<std::string> subfolderNames(const std::string& dir);

// Throws std::runtime_error whenMissing for an empty id, and idName + " contains characters that
// are not allowed: " + id for one that cannot name a folder.
void requireValidId(const std::string& id, const char* whenMissing, const char* idName);

// The record as it is stored for the item ownerId: a new id and the current time where they are
// empty.
TransferRecord stampedTransfer(TransferRecord record, const std::string& ownerId);

}  // namespace qb::store::detail
