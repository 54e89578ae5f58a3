#pragma once
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/device.h"

namespace qb::store {

// Paths below the data folder; the id is not tested here, every operation below tests it first.
std::string libraryDir();
std::string entryDir(const std::string& id);
std::string entryFile(const std::string& id);

// Unlocked: reads library/<id>/entry.json. Empty for an id that is not valid or a file that
// holds no JSON object. The article's id is always the folder's name.
std::optional<LibraryEntry> readLibraryEntry(const std::string& id);
// The entry.json object. No file access.
nlohmann::json entryToJson(const LibraryEntry& entry);

// Operations that hold the store mutex.
std::optional<LibraryEntry> loadLibraryEntry(const std::string& id);
// Image URL -> bytes; empty for an id that is not valid or an entry without images.
std::map<std::string, std::string> loadEntryImages(const std::string& id);
// Every readable entry, newest first.
std::vector<LibraryEntry> listLibraryEntries();
// Stores the entry under its article's id; with images, they replace the stored ones.
// Transfer records already stored are kept. Throws std::runtime_error on a bad id or a
// failed write.
void saveLibraryEntry(const LibraryEntry& entry, const std::map<std::string, std::string>* images = nullptr);
// Appends a record to a stored entry; throws when there is no such entry or the write fails.
void addTransferRecord(const std::string& entryId, const TransferRecord& record);
// Removes the entry's folder; never fails on the file system.
void deleteLibraryEntry(const std::string& id);
// Removes the whole library and every stored pack; never fails on the file system.
void clearLibrary();

}  // namespace qb::store
