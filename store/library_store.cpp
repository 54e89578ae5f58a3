/*
 * Keeps each library entry in a folder named by its article id, with entry.json next to a folder
 * of images. The public operations take the store mutex and then call the unlocked
 * readLibraryEntry, so a save can read, merge and write without another change in between. An
 * entry that cannot be read back counts as absent: listing skips it, and saving moves its file
 * aside before writing a new one. Clearing the library also removes the packs, which have their
 * own folder tree.
 */
#include "store/library_store.h"

#include <algorithm>
#include <mutex>
#include <stdexcept>

#include "core/helpers.h"
#include "core/ids.h"
#include "core/image_folder.h"
#include "core/json_file.h"
#include "core/json_forms.h"
#include "core/store_lock.h"
#include "store/damaged_file.h"
#include "store/entry_folders.h"
#include "store/remove_folder.h"
#include "store/pack_store.h"

namespace qb::store {

namespace {

using nlohmann::json;
using qb::net::detail::jsonGet;

// As soon as one record has an id, the ids alone decide, so a record with an id never equals one
// without. Only two records that both lack an id are compared field by field.
bool sameRecord(const TransferRecord& a, const TransferRecord& b) {
    if (!a.id.empty() || !b.id.empty()) return a.id == b.id;
    return a.articleId == b.articleId && a.deviceId == b.deviceId && a.deviceName == b.deviceName &&
           a.method == b.method && a.format == b.format && a.fileName == b.fileName && a.bytes == b.bytes &&
           a.ok == b.ok && a.error == b.error && a.at == b.at;
}

// The stored records in their order, then those of the caller that are not stored yet. Two
// jobs that saved the same article from their own copies thus keep each other's records.
std::vector<TransferRecord> mergeTransfers(const std::vector<TransferRecord>& stored,
                                           const std::vector<TransferRecord>& given) {
    std::vector<TransferRecord> out = stored;
    for (const auto& rec : given) {
        // The search covers out, not just stored, so a record that the caller gives twice is added
        // once. Stored A, B and given A, C make A, B, C. When both sides hold the same id, the
        // stored version stays.
        const bool known = std::any_of(out.begin(), out.end(), [&](const TransferRecord& r) { return sameRecord(r, rec); });
        if (!known) out.push_back(rec);
    }
    return out;
}

}  // namespace

std::string libraryDir() { return joinPath(dataDir(), "library"); }
std::string entryDir(const std::string& id) { return joinPath(libraryDir(), id); }
std::string entryFile(const std::string& id) { return joinPath(entryDir(id), "entry.json"); }

std::optional<LibraryEntry> readLibraryEntry(const std::string& id) {
    // The id becomes part of a path, so it is tested before any path is built from it.
    if (!isValidId(id)) return std::nullopt;
    const json doc = readJsonFile(entryFile(id));
    if (!doc.is_object()) return std::nullopt;

    LibraryEntry e;
    // A document without an article still gives an entry, with a default article that carries only
    // the id.
    if (auto it = doc.find("article"); it != doc.end()) e.article = articleFromJson(*it);
    // The folder names the entry; an id inside the file is not trusted.
    e.article.id = id;
    e.fileName = jsonGet(doc, "fileName", std::string());
    // A missing or unknown format name reads as epub, so it does not cost the user the entry.
    e.lastFormat = parseOutputFormat(jsonGet(doc, "lastFormat", std::string())).value_or(OutputFormat::epub);
    if (auto it = doc.find("transfers"); it != doc.end() && it->is_array())
        for (const auto& t : *it) e.transfers.push_back(transferFromJson(t));
    e.savedAt = jsonGet(doc, "savedAt", std::string());
    e.updatedAt = jsonGet(doc, "updatedAt", std::string());
    return e;
}

json entryToJson(const LibraryEntry& entry) {
    json transfers = json::array();
    for (const auto& t : entry.transfers) transfers.push_back(transferToJson(t));
    return json{
        {"article", articleToJson(entry.article)},
        {"fileName", entry.fileName},
        {"lastFormat", outputFormatName(entry.lastFormat)},
        {"transfers", std::move(transfers)},
        {"savedAt", entry.savedAt},
        {"updatedAt", entry.updatedAt},
    };
}

std::optional<LibraryEntry> loadLibraryEntry(const std::string& id) {
    std::lock_guard lock(storeMutex());
    return readLibraryEntry(id);
}

std::map<std::string, std::string> loadEntryImages(const std::string& id) {
    std::lock_guard lock(storeMutex());
    if (!isValidId(id)) return {};
    // Only the image folder is read here, so images can come back even when entry.json is missing
    // or damaged.
    return readImageFolder(detail::imagesDir(entryDir(id)));
}

std::vector<LibraryEntry> listLibraryEntries() {
    std::lock_guard lock(storeMutex());
    std::vector<LibraryEntry> list;
    // Folders without a usable entry.json are left out without an error.
    for (const auto& id : detail::subfolderNames(libraryDir()))
        if (auto entry = readLibraryEntry(id)) list.push_back(std::move(*entry));
    detail::sortNewestFirst(list, &LibraryEntry::savedAt);
    return list;
}

void saveLibraryEntry(const LibraryEntry& entry, const std::map<std::string, std::string>* images) {
    std::lock_guard lock(storeMutex());
    const std::string id = entry.article.id;
    detail::requireValidId(id, "The library entry has no article id.", "The article id");

    LibraryEntry copy = entry;
    const std::string now = nowIso8601();
    const auto stored = readLibraryEntry(id);

    // The caller's savedAt comes first, then the stored one, then now, so saving an entry again
    // keeps its first save time.
    if (copy.savedAt.empty()) copy.savedAt = stored && !stored->savedAt.empty() ? stored->savedAt : now;
    // A time set by the caller is kept, so a caller that wants the entry to move up in the list
    // must clear updatedAt or set a new one.
    if (copy.updatedAt.empty()) copy.updatedAt = now;
    // Because of this merge, leaving a transfer out of the given entry does not delete it from the
    // file.
    if (stored) copy.transfers = mergeTransfers(stored->transfers, copy.transfers);

    ensureDir(entryDir(id));
    // A null pointer leaves the stored images as they are. The images go first, so if writing them
    // throws, entry.json has not been touched.
    if (images) writeImageFolder(detail::imagesDir(entryDir(id)), *images);
    const json doc = entryToJson(copy);
    // No stored entry read back: a file that is there but unusable is kept aside.
    if (!stored) detail::setAsideIfDamaged(entryFile(id), [](const json& j) { return j.is_object(); });
    writeJsonFile(entryFile(id), doc);
}

void addTransferRecord(const std::string& entryId, const TransferRecord& record) {
    std::lock_guard lock(storeMutex());
    auto entry = readLibraryEntry(entryId);
    // This also catches an invalid id, for which readLibraryEntry returns nothing.
    if (!entry) throw std::runtime_error("No library entry with id " + entryId + ".");

    entry->transfers.push_back(detail::stampedTransfer(record, entryId));
    entry->updatedAt = nowIso8601();
    // No check for damage is needed here, since the file has just been read back as an object.
    writeJsonFile(entryFile(entryId), entryToJson(*entry));
}

void deleteLibraryEntry(const std::string& id) {
    std::lock_guard lock(storeMutex());
    // An id that is not valid must not reach the removal, where the joined path could name some
    // other folder.
    if (!isValidId(id)) return;
    detail::removeFolderQuietly(entryDir(id));
}

void clearLibrary() {
    std::lock_guard lock(storeMutex());
    detail::removeFolderQuietly(libraryDir());
    // Packs lie beside the library folder, not inside it, so they need their own removal.
    // deleteAllPacks locks the store mutex again on this thread, so this relies on a mutex that
    // its holder may lock twice.
    deleteAllPacks();
}

}  // namespace qb::store
