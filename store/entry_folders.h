#pragma once
#include <algorithm>
#include <string>
#include <vector>

#include "core/device.h"

namespace qb::store::detail {

// The names of the folders directly inside dir, in no set order; empty when dir is missing or
// cannot be read. Other files are skipped.
std::vector<std::string> subfolderNames(const std::string& dir);

// The folder of the images inside a stored item's folder.
std::string imagesDir(const std::string& itemDir);

// Newest first: the later updatedAt first, on equal ones the later `made` time.
template <class Item>
void sortNewestFirst(std::vector<Item>& list, std::string Item::*made) {
    std::sort(list.begin(), list.end(), [made](const Item& a, const Item& b) {
        if (a.updatedAt != b.updatedAt) return a.updatedAt > b.updatedAt;
        return a.*made > b.*made;
    });
}

// Throws std::runtime_error whenMissing for an empty id, and idName + " contains characters that
// are not allowed: " + id for one that cannot name a folder.
void requireValidId(const std::string& id, const char* whenMissing, const char* idName);

// The record as it is stored for the item ownerId: a new id and the current time where they are
// empty.
TransferRecord stampedTransfer(TransferRecord record, const std::string& ownerId);

}  // namespace qb::store::detail
