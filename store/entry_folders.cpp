/*
 * Holds the folder, id and transfer record steps that the library store and the pack store share.
 */
#include "store/entry_folders.h"

#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "core/helpers.h"
#include "core/ids.h"
#include "core/utf8_path.h"

namespace fs = std::filesystem;

namespace qb::store::detail {

std::string imagesDir(const std::string& itemDir) { return joinPath(itemDir, "images"); }

std::vector<std::string> subfolderNames(const std::string& dir) {
    std::vector<std::string> names;
    const fs::path path = qb::detail::utf8Path(dir);
    std::error_code ec;
    if (!fs::is_directory(path, ec)) return names;

    fs::directory_iterator it(path, ec);
    if (ec) return names;
    for (; it != fs::directory_iterator(); ++it) {
        std::error_code typeEc;
        // An entry whose type cannot be read is skipped and does not end the scan. A symbolic link
        // to a folder counts as a folder.
        if (it->is_directory(typeEc)) names.push_back(it->path().filename().string());
    }
    return names;
}

void requireValidId(const std::string& id, const char* whenMissing, const char* idName) {
    // The empty id is tested first so that it gets the caller's own message.
    if (id.empty()) throw std::runtime_error(whenMissing);
    if (!isValidId(id)) throw std::runtime_error(std::string(idName) + " contains characters that are not allowed: " + id);
}

TransferRecord stampedTransfer(TransferRecord record, const std::string& ownerId) {
    // The owner replaces any articleId in the record. For a pack, this field therefore holds the
    // pack's id.
    record.articleId = ownerId;
    if (record.id.empty()) record.id = newUuid();
    if (record.at.empty()) record.at = nowIso8601();
    return record;
}

}  // namespace qb::store::detail
