#pragma once
#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace qb::output {

// One member of an archive. data is read only while zipFiles runs.
struct ZipEntry {
    std::string name;  // path inside the archive, "/" between folders
    const std::string* data = nullptr;
    bool stored = false;  // true: no compression; false: Deflate at level 6
};

// A complete ZIP archive in memory, members in list order. Members carry the modification
// time given (now when none). Throws std::runtime_error: "zip: init failed",
// "zip: cannot add " + name, "zip: finalize failed".
std::string zipFiles(const std::vector<ZipEntry>& entries, std::optional<std::time_t> modified = std::nullopt);

}  // namespace qb::output
