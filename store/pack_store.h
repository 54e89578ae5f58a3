#pragma once
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/device.h"
#include "core/pack.h"

namespace qb::store {

// The book file name and the transfers recorded for a stored pack.
struct PackTransfers {
    std::string fileName;
    std::vector<TransferRecord> transfers;
};

// Paths below the data folder; the id is not tested here, every operation below tests it first.
std::string packsDir();
std::string packDir(const std::string& id);
std::string packFile(const std::string& id);

// Unlocked: the whole pack.json when the id is valid and the file is an object with a "pack"
// object; null otherwise.
nlohmann::json readPackFile(const std::string& id);
// The pack object of pack.json as a record. No file access.
Pack packFromJson(const nlohmann::json& j);
nlohmann::json candidateToJson(const PackCandidate& candidate);

// Operations that hold the store mutex.
// Stores the pack under its id; with images, they replace the stored ones. The stored book
// file name and transfers are kept. Throws std::runtime_error on a bad id or a failed write.
void savePack(const Pack& pack, const std::map<std::string, std::string>* images = nullptr);
// Records the book's file name (when not empty) and a transfer (when given) for a stored pack;
// does nothing for a pack that is not stored. Throws on a failed write.
void addPackTransfer(const std::string& id, const std::string& fileName,
                     const std::optional<TransferRecord>& record);
PackTransfers listPackTransfers(const std::string& id);
// A stored pack; its id is always the folder's name.
std::optional<Pack> loadPack(const std::string& id);
std::map<std::string, std::string> loadPackImages(const std::string& id);
// Every readable pack, newest first.
std::vector<Pack> listPacks();
void deletePack(const std::string& id);
void deleteAllPacks();

}  // namespace qb::store
