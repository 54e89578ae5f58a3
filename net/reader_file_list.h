#pragma once
#include <nlohmann/json.hpp>

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "net/transfer.h"

namespace qb::net::detail {

// One object of a reader's file list (GET /api/files), as far as it is read.
struct ListedFile {
    std::string name;
    bool hasName = false;          // "name" is present and a string
    bool nameNotText = false;      // "name" is present but no string
    bool isDirectory = false;      // "isDirectory" when it is true or false
    bool directoryNotFlag = false; // "isDirectory" is present but neither true nor false
    nlohmann::json size;           // "size" when it is a number; null otherwise
};

enum class FileListShape { notJson, notArray, array };

// Reads a file list in one pass, without holding it in memory: onEntry sees each object of
// the top-level array in order until it returns false; other members are skipped. The
// whole text is still checked, so a reply that is not JSON (or nests deeper than
// kMaxDeviceJsonDepth) is told apart however many entries came before the fault.
FileListShape readFileList(std::string_view text, const std::function<bool(const ListedFile&)>& onEntry);

// {device, "The device's reply was not understood: ..."} for a file list entry of the
// wrong kind; what names the fault ("a name that is not text").
NetError fileListNotUnderstood(const std::string& what);

}  // namespace qb::net::detail
